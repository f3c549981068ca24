#include "Edits/ProposalDiff.h"

#include <gtest/gtest.h>

#include <string>

#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::openIndexed;
using quarn::test::toBytes;

namespace {

EditProposal::Op op(int64_t lower, int64_t upper, std::string replacement) {
  return EditProposal::Op{{lower, upper}, std::move(replacement)};
}

}  // namespace

TEST(ProposalDiffTest, OneHunkPerOpSortedStablyByStart) {
  auto buffer = openIndexed("alpha\nbeta\ngamma\n");
  buffer->insert("new ", 6);  // an unsaved edit: old texts come from the document as it is now
  const EditProposal proposal{
      {op(15, 20, "GAMMA"), op(10, 10, "first"), op(6, 14, "b"), op(10, 10, "second"), op(21, 21, "end")}};
  const std::vector<DiffHunk> expected = {
      DiffHunk{2, {6, 14}, "new beta", "b", 2},
      DiffHunk{2, {10, 10}, "", "first", 1},
      DiffHunk{2, {10, 10}, "", "second", 3},
      DiffHunk{3, {15, 20}, "gamma", "GAMMA", 0},
      // At the document's end, after its final line feed: the last line.
      DiffHunk{4, {21, 21}, "", "end", 4},
  };
  EXPECT_EQ(ProposalDiff::hunks(proposal, *buffer), expected);
}

TEST(ProposalDiffTest, OldTextIsCutAtThePreviewLimit) {
  const int64_t limit = ProposalDiff::kOldTextPreviewLimit;
  const std::string note = ProposalDiff::kTruncationNote;
  EXPECT_EQ(note.size(), 56u);
  // A three-byte character straddles the limit.
  std::string text(size_t(limit - 1), 'a');
  text += "\u20AC";
  text += std::string(100, 'z');
  auto buffer = openIndexed(text);

  const std::string head(size_t(limit - 1), 'a');
  struct Case {
    int64_t length;
    std::string oldText;
  };
  const Case cases[] = {
      {limit - 1, head},
      // The character is cut by the range itself: one replacement character, no note.
      {limit, head + "\uFFFD"},
      {limit + 1, head + "\uFFFD" + note},
      {int64_t(text.size()), head + "\uFFFD" + note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const auto hunks = ProposalDiff::hunks(EditProposal{{op(0, c.length, "x")}}, *buffer);
    ASSERT_EQ(hunks.size(), 1u);
    // Compared whole but reported by size and ending: the texts are a quarter of a megabyte.
    const std::string& got = hunks[0].oldText;
    EXPECT_TRUE(got == c.oldText) << got.size() << " bytes ending '"
                                  << got.substr(got.size() - std::min<size_t>(got.size(), 70)) << "'";
    EXPECT_EQ(hunks[0].newText, "x");
  }
}

TEST(ProposalDiffTest, ExactlyTheLimitIsNotCutAndInsertionsReadNothing) {
  const int64_t limit = ProposalDiff::kOldTextPreviewLimit;
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  auto buffer = quarn::test::openProbed(Bytes(size_t(limit + 10), 'q'), probe);

  auto hunks = ProposalDiff::hunks(EditProposal{{op(5, 5, "inserted")}}, *buffer);
  EXPECT_EQ(hunks, (std::vector<DiffHunk>{DiffHunk{1, {5, 5}, "", "inserted", 0}}));
  EXPECT_EQ(probe->bytesRead, 0);

  hunks = ProposalDiff::hunks(EditProposal{{op(0, limit, ""), op(0, limit + 1, "")}}, *buffer);
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_TRUE(hunks[0].oldText == std::string(size_t(limit), 'q'));
  EXPECT_TRUE(hunks[1].oldText == std::string(size_t(limit), 'q') + ProposalDiff::kTruncationNote);
  EXPECT_EQ(probe->bytesRead, 2 * limit);  // never more than the limit per op

  // A range that cannot be read shows as empty old text.
  probe->failFrom = 0;
  hunks = ProposalDiff::hunks(EditProposal{{op(3, 9, "y")}}, *buffer);
  EXPECT_EQ(hunks, (std::vector<DiffHunk>{DiffHunk{1, {3, 9}, "", "y", 0}}));
}
