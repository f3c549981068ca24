#include "Clipboard/SelectionClipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Editing/EditController.h"
#include "support/EditingFixtures.h"
#include "support/InMemoryPasteboard.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ControllerHarness;
using quarn::test::InMemoryPasteboard;
using quarn::test::ScriptedPrompter;
using quarn::test::toBytes;

namespace {

// A document of any size that exists only as a rule: every byte is 'x' but each 4,096th, which is
// a line feed. Counts the bytes it hands out.
class PatternProvider final : public ContentProvider {
 public:
  explicit PatternProvider(uint64_t size) : size_(size) {}
  uint64_t byteCount() const override { return size_; }
  Bytes bytes(UByteRange in) override {
    Bytes out(size_t(std::min(in.upper, size_) - std::min(in.lower, size_)));
    fill(in.lower, out);
    return out;
  }
  size_t read(uint64_t offset, std::span<uint8_t> into) override {
    const size_t n = size_t(std::min<uint64_t>(into.size(), offset < size_ ? size_ - offset : 0));
    fill(offset, into.first(n));
    return n;
  }
  std::string storageDescription() override { return "Pattern"; }

  std::atomic<int64_t> bytesRead{0};

 private:
  void fill(uint64_t offset, std::span<uint8_t> into) {
    std::memset(into.data(), 'x', into.size());
    for (uint64_t at = (offset + 4095) / 4096 * 4096; at < offset + into.size(); at += 4096) into[at - offset] = '\n';
    bytesRead += int64_t(into.size());
  }

  uint64_t size_;
};

struct Copying {
  explicit Copying(std::string_view text) : h(text) {}
  bool copy(int64_t limit = SelectionClipboard::kMaxCopyBytes) {
    return SelectionClipboard{*h.controller, pasteboard, prompter, limit}.copySelection();
  }
  ControllerHarness h;
  InMemoryPasteboard pasteboard;
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
};

}  // namespace

TEST(SelectionClipboardTest, CopiesTheSelectionsAsPlainText) {
  struct Case {
    std::vector<Selection> selections;
    std::optional<std::string> copied;
  };
  const Case cases[] = {
      {{Selection::caret(2)}, std::nullopt},
      {{Selection::caret(1), Selection::caret(4)}, std::nullopt},
      {{Selection{5, 1}}, "b c\xEF\xBF\xBD"},                     // invalid bytes replaced
      {{Selection{0, 2}, Selection{3, 5}}, "ab\nc\xEF\xBF\xBD"},  // document order, one line feed between
      {{Selection{3, 5}, Selection::caret(1)}, "c\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    Copying copying("ab c\xFF");
    copying.pasteboard.contents = "before";
    copying.h.place(c.selections);
    EXPECT_EQ(copying.copy(), c.copied.has_value());
    EXPECT_EQ(copying.pasteboard.contents, c.copied.value_or("before"));
    EXPECT_TRUE(copying.prompter->alerts.empty());
  }
}

TEST(SelectionClipboardTest, TheLimitCountsBytesAndIsInclusive) {
  struct Case {
    std::vector<Selection> selections;
    int64_t limit;
    bool copied;
    int64_t alertSize;
  };
  const Case cases[] = {
      {{Selection{0, 7}}, 7, true, 0},
      {{Selection{0, 8}}, 7, false, 8},
      {{Selection{0, 3}, Selection{4, 7}}, 7, true, 0},  // 3 + 3 and the separator
      {{Selection{0, 3}, Selection{4, 7}}, 6, false, 7},
      {{Selection{0, 4}}, 3, false, 4},  // four bytes, two characters
  };
  for (const Case& c : cases) {
    Copying copying("\xC3\xA9\xC3\xA9 67890");
    copying.h.place(c.selections);
    EXPECT_EQ(copying.copy(c.limit), c.copied);
    EXPECT_EQ(copying.pasteboard.writes, c.copied ? 1 : 0);
    if (c.copied) {
      EXPECT_TRUE(copying.prompter->alerts.empty());
    } else {
      ASSERT_EQ(copying.prompter->alerts.size(), 1u);
      EXPECT_EQ(copying.prompter->alerts[0], SelectionClipboard::tooLargeAlert(c.alertSize, c.limit));
    }
  }
}

TEST(SelectionClipboardTest, TheSizeAlertNamesTheSelectionAndTheLimit) {
  const AlertRequest alert = SelectionClipboard::tooLargeAlert(1'500'000'000);
  EXPECT_EQ(alert.style, AlertRequest::Style::warning);
  EXPECT_EQ(alert.messageText, "Selection too large to copy");
  EXPECT_EQ(alert.informativeText, "The selection is 1.5 GB. Quarn limits clipboard copies to 268.4 MB.");
}

TEST(SelectionClipboardTest, ASelectionOneByteOverTheLimitIsRefusedUnread) {
  const int64_t size = SelectionClipboard::kMaxCopyBytes + 1;
  auto provider = std::make_shared<PatternProvider>(uint64_t(size));
  ControllerHarness h(quarn::test::openIndexed(provider));
  ASSERT_EQ(h.buffer->byteCount(), size);
  provider->bytesRead = 0;
  h.place({Selection{0, size}});
  InMemoryPasteboard pasteboard;
  pasteboard.contents = "before";
  auto prompter = std::make_shared<ScriptedPrompter>();

  EXPECT_FALSE(h.controller->cut(pasteboard, prompter));
  EXPECT_EQ(pasteboard.contents, "before");
  EXPECT_EQ(provider->bytesRead, 0);
  EXPECT_EQ(h.buffer->byteCount(), size);  // Cut deleted nothing
  EXPECT_FALSE(h.undoManager().canUndo());
  ASSERT_EQ(prompter->alerts.size(), 1u);
  EXPECT_EQ(prompter->alerts[0].informativeText,
            "The selection is 268.4 MB. Quarn limits clipboard copies to 268.4 MB.");

  // Without a window nothing is shown, and still nothing is copied.
  EXPECT_FALSE(h.controller->copy(pasteboard));
  EXPECT_EQ(pasteboard.writes, 0);
}

TEST(SelectionClipboardTest, ASelectionThatCannotBeReadIsNotCopied) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("0123456789"), probe));
  probe->failFrom = 6;
  h.place({Selection{2, 8}});
  InMemoryPasteboard pasteboard;
  auto prompter = std::make_shared<ScriptedPrompter>();
  EXPECT_FALSE(h.controller->cut(pasteboard, prompter));
  EXPECT_EQ(pasteboard.writes, 0);
  EXPECT_EQ(prompter->alerts, (std::vector<AlertRequest>{SelectionClipboard::unreadableAlert()}));
  probe->failFrom = INT64_MAX;
  EXPECT_EQ(quarn::test::contentOf(*h.buffer), "0123456789");
}

TEST(SelectionClipboardTest, CutDeletesOnlyWhatWasCopied) {
  ControllerHarness h("one two three");
  InMemoryPasteboard pasteboard;
  EXPECT_FALSE(h.controller->cut(pasteboard));  // a caret: nothing copied, nothing deleted
  EXPECT_FALSE(h.undoManager().canUndo());

  h.place({Selection{0, 4}, Selection{8, 13}});
  EXPECT_TRUE(h.controller->cut(pasteboard));
  EXPECT_EQ(pasteboard.contents, "one \nthree");
  EXPECT_EQ(h.text(), "two ");
  EXPECT_EQ(h.undoManager().undoActionName(), "Cut");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "one two three");

  h.place({Selection{4, 7}});
  EXPECT_TRUE(h.controller->copy(pasteboard));
  EXPECT_EQ(pasteboard.contents, "two");
  EXPECT_EQ(h.text(), "one two three");
}
