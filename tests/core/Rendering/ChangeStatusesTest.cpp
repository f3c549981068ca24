/*
 * Checks which lines of an edited buffer are marked as modified or as the place of a deletion. Two
 * tests open the same text, edit it and hand changeStatuses the line numbers, the buffer, an
 * on/off flag and a provider that returns the changed regions of a byte range. The result maps
 * line numbers to marks and leaves unmarked lines out. The last test needs no buffer: it feeds
 * single regions to lineChangeStatus to settle the boundaries.
 */
#include "Rendering/ChangeStatuses.h"

#include <gtest/gtest.h>

#include "Edits/PieceTableSelfDiff.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::openIndexed;
using Status = SelfDiff::LineStatus;
using Statuses = std::map<int64_t, Status>;

namespace {

constexpr Status kModified{true, false};
constexpr Status kDeletion{false, true};

// "a\nbb\nccc\n\ndddd\neeeee\n": lines 0..5 start at 0, 2, 5, 9, 10, 15; line 6 is the empty last.
const char* const kText = "a\nbb\nccc\n\ndddd\neeeee\n";

// Both ends are included; a last line below the first gives an empty list.
std::vector<int64_t> lines(int64_t first, int64_t last) {
  std::vector<int64_t> out;
  for (int64_t line = first; line <= last; ++line) out.push_back(line);
  return out;
}

}  // namespace

TEST(ChangeStatusesTest, LinesTakeTheStateOfTheRegionsInThem) {
  struct Case {
    const char* name;
    std::function<void(PieceTableBuffer&)> edit;
    Statuses statuses;
  };
  const std::vector<Case> cases = {
      {"a letter typed on line 2", [](PieceTableBuffer& b) { b.insert("X", 6); }, {{2, kModified}}},
      {"line 2 deleted: marked on the line that follows it",
       [](PieceTableBuffer& b) {
         b.deleteRange({5, 9});
       },
       {{2, kDeletion}}},
      {"a line feed typed: both lines it touches", [](PieceTableBuffer& b) { b.insert("\n", 4); }, {{1, kModified}}},
      {"text typed on the empty line 3", [](PieceTableBuffer& b) { b.insert("new", 9); }, {{3, kModified}}},
      {"a change spanning three lines",
       [](PieceTableBuffer& b) {
         b.deleteRange({3, 12});
         b.insert("X\nY\nZ", 3);
       },
       {{1, kModified}, {2, kModified}, {3, kModified}}},
      {"the last line deleted: marked on the empty line after the final line feed",
       [](PieceTableBuffer& b) {
         b.deleteRange({15, 21});
       },
       {{5, kDeletion}}},
      {"typed and deleted on one line",
       [](PieceTableBuffer& b) {
         b.deleteRange({16, 17});
         b.insert("E", 15);
       },
       {{5, Status{true, true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = openIndexed(kText);
    c.edit(*buffer);
    // The diff is built anew on each call, after the edit above, so it reflects the edited buffer.
    // Comparing the whole map also shows that no other line got a mark.
    ChangeRegionProvider provider = [&](ByteRange range) { return PieceTableSelfDiff(*buffer).regions(range); };
    EXPECT_EQ(changeStatuses(lines(0, buffer->displayLineCount() - 1), *buffer, true, provider), c.statuses);
  }
}

TEST(ChangeStatusesTest, OnlyTheSpanOfTheVisibleLinesIsAsked) {
  auto buffer = openIndexed(kText);
  buffer->insert("X", 0);
  buffer->insert("Y", 12);
  std::vector<ByteRange> asked;
  ChangeRegionProvider provider = [&](ByteRange range) {
    asked.push_back(range);
    return PieceTableSelfDiff(*buffer).regions(range);
  };
  // Lines 2 to 4 as the view lists them (line 3 folded away): every line between is answered.
  EXPECT_EQ(changeStatuses({2, 4}, *buffer, true, provider), (Statuses{{4, kModified}}));
  EXPECT_EQ(asked, (std::vector<ByteRange>{{6, 17}}));

  EXPECT_TRUE(changeStatuses({0, 1}, *buffer, false, provider).empty());
  EXPECT_TRUE(changeStatuses({0, 1}, *buffer, true, nullptr).empty());
  EXPECT_TRUE(changeStatuses({}, *buffer, true, provider).empty());
  // With marks off or no lines listed, the provider is not called, so the count stays at one.
  EXPECT_EQ(asked.size(), 1u);
}

TEST(ChangeStatusesTest, EmptyLinesAtADeletionOrChange) {
  using Kind = SelfDiff::ChangeRegion::Kind;
  struct Case {
    ByteRange line;
    SelfDiff::ChangeRegion region;
    Status status;
  };
  const Case cases[] = {
      {{5, 5}, {Kind::deletion, {5, 5}}, kDeletion},
      {{5, 5}, {Kind::deletion, {6, 6}}, {}},
      {{5, 5}, {Kind::modified, {4, 7}}, kModified},
      {{5, 5}, {Kind::modified, {5, 7}}, kModified},
      {{5, 5}, {Kind::modified, {6, 7}}, {}},
      {{5, 9}, {Kind::deletion, {9, 9}}, {}},  // belongs to the next line
      {{5, 9}, {Kind::modified, {2, 5}}, {}},
      {{5, 9}, {Kind::modified, {8, 12}}, kModified},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineChangeStatus(c.line, {c.region}), c.status) << c.line.lower << ".." << c.line.upper;
  }
}
