/*
 * Compares a document's unsaved state with its saved bytes, lays the differences out as two
 * aligned panes, and puts chosen ones back. contentOf reads the buffer and yields a kind, a
 * notice, hunks for display and a parallel list of reverts; paneRows turns one hunk into rows, and
 * revert takes the reverts with a set of ticked positions. The tests edit through a
 * ControllerHarness first, since without an edit there is nothing to compare.
 */
#include "Edits/SelfDiffReview.h"

#include <gtest/gtest.h>

#include "Editing/EditController.h"
#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ControllerHarness;
using quarn::test::toBytes;
using Kind = SelfDiffReview::Content::Kind;
using SelfDiffReview::RevertOutcome;

namespace {

HighlightSpan span(int64_t lower, int64_t upper, HighlightKind kind) { return {{lower, upper}, kind}; }

// Searches the text as it is now, so an offset goes stale with the next edit before it. Text that
// is not found gives -1.
int64_t at(const ControllerHarness& h, std::string_view text) { return int64_t(h.text().find(text)); }

// "one" typed over, "new" inserted before "three", "five" deleted: three hunks apart.
struct ThreeHunks {
  // The member h is initialised before this body runs, so the edits already have their document.
  // Each offset is looked up after the edit before it: "three" is at 8, and once "new\n" is in,
  // "five" is at 23.
  ThreeHunks() {
    h.controller->replace({0, 3}, "ONE", "Typing");
    h.controller->replace({at(h, "three"), at(h, "three")}, "new\n", "Typing");
    // The range runs up to "six" and so takes the line feed too, which removes the whole line
    // instead of leaving an empty one.
    h.controller->replace({at(h, "five"), at(h, "six")}, "", "Delete");
  }
  ControllerHarness h{"one\ntwo\nthree\nfour\nfive\nsix\n"};
};

}  // namespace

TEST(SelfDiffReviewTest, SplitsTextIntoDisplayLines) {
  // A final line feed ends the last line and does not open another, while empty text still counts
  // as one empty line. Only the line feed splits, so a carriage return stays in its line.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n\n", {"", ""}},
      {"a\r\nb", {"a\r", "b"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SelfDiffReview::splitLines(text), lines) << text;
}

TEST(SelfDiffReviewTest, GutterLabelsArePaddedToFourDigits) {
  // The padding is a minimum width: a number longer than four digits is kept whole.
  EXPECT_EQ(SelfDiffReview::gutterLabel(7, "+"), "   7 +");
  EXPECT_EQ(SelfDiffReview::gutterLabel(1234, "\u2212"), "1234 \u2212");
  EXPECT_EQ(SelfDiffReview::gutterLabel(1234567, "+"), "1234567 +");
}

TEST(SelfDiffReviewTest, PaneRowsAlignBothSidesWithFillersHighlightsAndColours) {
  // Current text "keep\nnew\nadd" at byte 100: keep 100..104, new 105..108, add 109..112.
  SelfDiffReview::Hunk hunk{10,
                            8,
                            "keep\nold",
                            "keep\nnew\nadd\n",
                            {span(100, 104, HighlightKind::keyword), span(105, 108, HighlightKind::string),
                             span(109, 110, HighlightKind::number)},
                            100};
  // Spans arrive in document offsets and leave relative to their row: "new" starts 5 bytes into
  // the hunk at 100, so 105..108 becomes 0..3. The unchanged "keep" borrows the same colours on
  // the saved side, where the bytes themselves have no spans. The final line feed of the new text
  // adds no fourth row.
  const SelfDiffReview::PaneRows rows = SelfDiffReview::paneRows(hunk);
  const std::vector<DiffPaneRow> saved = {
      {"   8 \u2212", "keep", std::nullopt, {span(0, 4, HighlightKind::keyword)}, false},
      // A changed saved line has no syntax colours.
      {"   9 \u2212", "old", CharacterRange{0, 3}, {}, false},
      DiffPaneRow::filler(),
  };
  const std::vector<DiffPaneRow> current = {
      {"  10 +", "keep", std::nullopt, {span(0, 4, HighlightKind::keyword)}, false},
      {"  11 +", "new", CharacterRange{0, 3}, {span(0, 3, HighlightKind::string)}, false},
      {"  12 +", "add", CharacterRange{0, 3}, {span(0, 1, HighlightKind::number)}, false},
  };
  EXPECT_EQ(rows.saved, saved);
  EXPECT_EQ(rows.current, current);

  // A pure deletion: the current side is one empty line facing the first saved line, then fillers.
  const SelfDiffReview::PaneRows deletion = SelfDiffReview::paneRows({3, 3, "a\nb\n", "", {}, 40});
  // Empty text splits into one empty line, so the current side has one real row against two saved
  // ones and needs one filler.
  ASSERT_EQ(deletion.current.size(), 2u);
  EXPECT_EQ(deletion.current[0].gutter, "   3 +");
  EXPECT_EQ(deletion.current[0].text, "");
  EXPECT_TRUE(deletion.current[1].isFiller);
  EXPECT_EQ(deletion.saved[1].gutter, "   4 \u2212");
}

TEST(SelfDiffReviewTest, AnUneditedDocumentHasNothingToReview) {
  ControllerHarness h("abc\n");
  int asked = 0;
  const auto content = SelfDiffReview::contentOf(*h.buffer, [&](ByteRange) {
    ++asked;
    return std::vector<HighlightSpan>{};
  });
  EXPECT_EQ(content.kind, Kind::noChanges);
  EXPECT_EQ(content.notice, "No unsaved changes.");
  EXPECT_TRUE(content.hunks.empty());
  // The highlight lookup may be costly, so it must not run when there is no hunk to colour.
  EXPECT_EQ(asked, 0);
}

TEST(SelfDiffReviewTest, TheLimitIsDecidedBeforeAnySavedByteIsRead) {
  auto probe = std::make_shared<test::ReadProbe>();
  ControllerHarness h(test::openProbed(toBytes("abcdef\n"), probe));
  h.controller->replace({0, 3}, "XY", "Typing");  // 3 saved and 2 current bytes
  // Resets the count so that only reads made by contentOf are measured below.
  probe->bytesRead = 0;

  // Both sides count towards the limit: 3 saved plus 2 current bytes make 5, which is over 4 but
  // not over the 5 passed further down.
  const auto refused = SelfDiffReview::contentOf(*h.buffer, nullptr, 4);
  EXPECT_EQ(refused.kind, Kind::tooLarge);
  EXPECT_EQ(refused.changeByteCount, 5);
  EXPECT_EQ(refused.notice,
            "This document's changes are too large to review here (5 bytes). Use Undo or the gutter change bars "
            "instead.");
  EXPECT_TRUE(refused.hunks.empty());
  EXPECT_EQ(probe->bytesRead, 0);

  const auto reviewed = SelfDiffReview::contentOf(*h.buffer, nullptr, 5);
  EXPECT_EQ(reviewed.kind, Kind::review);
  ASSERT_EQ(reviewed.hunks.size(), 1u);
  EXPECT_EQ(reviewed.hunks[0].oldText, "abc");
  EXPECT_EQ(reviewed.hunks[0].newText, "XY");
  // Only the saved "abc" comes from the file; the typed "XY" was never in it.
  EXPECT_EQ(probe->bytesRead, 3);

  // Saved bytes that cannot be read: nothing is shown rather than part of it.
  probe->failFrom = 0;
  // With reads failing from offset 0, the reverts are empty as well, so a caller has nothing it
  // could revert by mistake.
  const auto unreadable = SelfDiffReview::contentOf(*h.buffer, nullptr, 5);
  EXPECT_EQ(unreadable.kind, Kind::unreadable);
  EXPECT_EQ(unreadable.notice, SelfDiffReview::kUnreadableMessage);
  EXPECT_TRUE(unreadable.hunks.empty());
  EXPECT_TRUE(unreadable.reverts.empty());
}

TEST(SelfDiffReviewTest, HunksCarryLinesTextsAndTheSpansOfTheirCurrentBytes) {
  ThreeHunks edited;
  std::vector<ByteRange> asked;
  const auto content = SelfDiffReview::contentOf(*edited.h.buffer, [&](ByteRange range) {
    asked.push_back(range);
    return std::vector<HighlightSpan>{span(range.lower, range.upper, HighlightKind::string)};
  });
  ASSERT_EQ(content.kind, Kind::review);
  ASSERT_EQ(content.hunks.size(), 3u);
  const int64_t newAt = at(edited.h, "new");
  const int64_t sixAt = at(edited.h, "six");
  const std::vector<SelfDiffReview::Hunk> expected = {
      {1, 1, "one", "ONE", {span(0, 3, HighlightKind::string)}, 0},
      {3, 3, "", "new\n", {span(newAt, newAt + 4, HighlightKind::string)}, newAt},
      // A deletion has no current bytes, so the lookup is not asked about it.
      {6, 5, "five\n", "", {}, sixAt},
  };
  EXPECT_EQ(content.hunks, expected);
  // The lookup receives document ranges in hunk order, one call for each hunk that has current
  // bytes.
  EXPECT_EQ(asked, (std::vector<ByteRange>{{0, 3}, {newAt, newAt + 4}}));
  EXPECT_EQ(content.reverts.size(), 3u);
}

TEST(SelfDiffReviewTest, RevertingTickedHunksIsOneUndoStep) {
  ThreeHunks edited;
  ControllerHarness& h = edited.h;
  const auto content = SelfDiffReview::contentOf(*h.buffer, nullptr);
  const std::string before = h.text();
  // The edits of the fixture have already left undo steps, so the checks compare with this count
  // and not with zero.
  const size_t steps = h.undoManager().undoCount();

  EXPECT_EQ(SelfDiffReview::revert(content.reverts, {}, *h.controller), RevertOutcome::nothingTicked);
  EXPECT_EQ(h.text(), before);
  EXPECT_EQ(h.undoManager().undoCount(), steps);

  // Positions outside the list are ignored; the deletion puts the saved bytes back.
  EXPECT_EQ(SelfDiffReview::revert(content.reverts, {0, 2, 7}, *h.controller), RevertOutcome::reverted);
  // Hunks 0 and 2 are back to their saved text while the unticked "new" stays. Restoring "ONE" and
  // "five" together adds one step, so a single undo brings both edits back.
  EXPECT_EQ(h.text(), "one\ntwo\nnew\nthree\nfour\nfive\nsix\n");
  EXPECT_EQ(h.undoManager().undoCount(), steps + 1);
  EXPECT_EQ(h.undoManager().undoActionName(), "Revert Changes");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), before);
}

TEST(SelfDiffReviewTest, ALockedDocumentIsNotReverted) {
  ThreeHunks edited;
  ControllerHarness& h = edited.h;
  const auto content = SelfDiffReview::contentOf(*h.buffer, nullptr);
  const std::string before = h.text();
  h.buffer->explicitLock = true;
  EXPECT_EQ(SelfDiffReview::revert(content.reverts, {1}, *h.controller), RevertOutcome::notReverted);
  EXPECT_EQ(h.text(), before);
  h.buffer->explicitLock = false;
  // The refused attempt must not use up the reverts: the same list works once the lock is gone.
  EXPECT_EQ(SelfDiffReview::revert(content.reverts, {1}, *h.controller), RevertOutcome::reverted);
}

TEST(SelfDiffReviewTest, InvalidUTF8IsShownReplacedAndRevertedByteForByte) {
  ControllerHarness h("a\xfe\nrest\n");
  // Neither 0xfe nor 0xff can occur in UTF-8, so both sides of the hunk hold a byte that has no
  // text form.
  h.controller->replaceBytes({0, 2}, ByteContent(toBytes("b\xff")), "Typing");
  const auto content = SelfDiffReview::contentOf(*h.buffer, nullptr);
  ASSERT_EQ(content.hunks.size(), 1u);
  EXPECT_EQ(content.hunks[0].oldText, "a\ufffd");
  EXPECT_EQ(content.hunks[0].newText, "b\ufffd");
  EXPECT_EQ(SelfDiffReview::revert(content.reverts, {0}, *h.controller), RevertOutcome::reverted);
  // The shown text has U+FFFD in place of 0xfe, so a revert built from oldText would write three
  // wrong bytes. Getting 0xfe back shows that the saved bytes are used.
  EXPECT_EQ(h.text(), "a\xfe\nrest\n");
}
