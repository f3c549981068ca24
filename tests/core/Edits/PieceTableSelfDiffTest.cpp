/*
 * Checks the comparison of an edited piece table with its saved file, in two views: regions of the
 * current text within a window, and hunks over the whole document that also name the saved bytes
 * they replaced. Most inputs are real buffers edited through insert and deleteRange; piece orders
 * made by hand come from PieceListSource. hunksOf reads the saved bytes of each hunk so that whole
 * hunks can be compared, and the random test at the end uses them to restore the saved text.
 * Buffers are edited first and the diff is made afterwards.
 */
#include "Edits/PieceTableSelfDiff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::openIndexed;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

using Region = SelfDiff::ChangeRegion;
using Kind = SelfDiff::ChangeRegion::Kind;

// A hunk together with the saved bytes it replaced, as the changes review reads them.
struct Hunk {
  ByteRange currentRange;
  Bytes savedBytes;
  int64_t startLine = 0;
  int64_t endLine = 0;
  // Counted in the saved file, so it differs from startLine once earlier changes have added or
  // removed lines.
  int64_t savedStartLine = 0;
  friend bool operator==(const Hunk&, const Hunk&) = default;
};

void PrintTo(const Hunk& hunk, std::ostream* out) {
  *out << "current " << hunk.currentRange.lower << ".." << hunk.currentRange.upper << " saved '"
       << toString(hunk.savedBytes) << "' lines " << hunk.startLine << "-" << hunk.endLine << " saved line "
       << hunk.savedStartLine;
}

// A failed read is reported here and replaced by empty bytes, so the caller's comparison still
// runs and prints the hunk. The length check ties the bytes read to the range the hunk claims.
std::vector<Hunk> hunksOf(const PieceTableSelfDiff& diff) {
  std::vector<Hunk> out;
  for (const SelfDiff::Hunk& hunk : diff.hunks()) {
    std::optional<Bytes> saved = diff.savedBytes(hunk);
    EXPECT_TRUE(saved) << hunk.savedRange.lower << ".." << hunk.savedRange.upper;
    EXPECT_EQ(int64_t(saved.value_or(Bytes{}).size()), hunk.savedRange.count());
    out.push_back(Hunk{hunk.currentRange, saved.value_or(Bytes{}), hunk.startLine, hunk.endLine, hunk.savedStartLine});
  }
  return out;
}

Region modified(int64_t lower, int64_t upper) { return Region{Kind::modified, {lower, upper}}; }
// A deletion covers no current bytes, so it is an empty range at the place where the saved bytes
// were.
Region deletion(int64_t at) { return Region{Kind::deletion, {at, at}}; }

// Ten numbered lines of eight bytes: "line 00\n" ... "line 09\n".
std::string tenLines() {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line 0" + std::to_string(i) + "\n";
  return text;
}

// Pieces made up by hand over a saved file of the given bytes (no byte-order mark), for what a
// real document cannot be made to hold.
class PieceListSource final : public SelfDiffSource {
 public:
  // The provenance of a piece decides which text its source offsets count in: saved for original
  // pieces, added for added ones.
  PieceListSource(std::string saved, std::vector<ChangeSpan> pieces, std::string added = "")
      : saved_(std::move(saved)), pieces_(std::move(pieces)), added_(std::move(added)) {}

  std::vector<ChangeSpan> spans() const override { return pieces_; }
  Bytes spanBytes(const ChangeSpan& span) const override {
    const std::string& from = span.provenance == ChangeSpan::Provenance::added ? added_ : saved_;
    return toBytes(std::string_view(from).substr(size_t(span.sourceStart), size_t(span.length)));
  }
  Bytes savedBytes(ByteRange in) const override {
    return toBytes(std::string_view(saved_).substr(size_t(in.lower), size_t(in.count())));
  }
  int64_t savedStart() const override { return 0; }
  int64_t savedEnd() const override { return int64_t(saved_.size()); }
  // Both line lookups give 0, so hunks built over this source are expected with zero in all their
  // line fields.
  int64_t currentLine(int64_t) const override { return 0; }
  int64_t savedLine(int64_t) const override { return 0; }
  bool isEdited() const override { return true; }
  int64_t pieceCount() const override { return int64_t(pieces_.size()); }
  ChangeSpan piece(int64_t at) const override { return pieces_[size_t(at)]; }
  // Sums the lengths of the pieces before this one, so passing pieceCount() gives the length of
  // the whole current text.
  int64_t pieceStart(int64_t at) const override {
    int64_t start = 0;
    for (int64_t i = 0; i < at; ++i) start += pieces_[size_t(i)].length;
    return start;
  }

 private:
  std::string saved_;
  std::vector<ChangeSpan> pieces_;
  std::string added_;
};

// The bounds are offsets in the saved file, not in the current text; the place in the current text
// follows from the order of the pieces.
ChangeSpan original(int64_t lower, int64_t upper) {
  return ChangeSpan{ChangeSpan::Provenance::original, upper - lower, lower, upper};
}
ChangeSpan added(int64_t lower, int64_t upper) {
  return ChangeSpan{ChangeSpan::Provenance::added, upper - lower, lower, upper};
}

PieceTableSelfDiff diffOf(std::string saved, std::vector<ChangeSpan> pieces, std::string addedBytes = "") {
  // The source is owned through a shared pointer and holds its own copies of the texts, so the
  // returned diff does not hang on this call's arguments.
  return PieceTableSelfDiff(
      std::make_shared<PieceListSource>(std::move(saved), std::move(pieces), std::move(addedBytes)));
}

// Puts back the saved bytes of every hunk, last first: the saved document must come out.
std::string reverted(std::string current, const std::vector<Hunk>& hunks) {
  // Going backwards keeps the remaining ranges valid, since a replacement of another length shifts
  // just the offsets behind it.
  for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) {
    current.replace(size_t(hunk->currentRange.lower), size_t(hunk->currentRange.count()), toString(hunk->savedBytes));
  }
  return current;
}

}  // namespace

namespace quarn::SelfDiff {

// Stands in the region's own namespace so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(const ChangeRegion& region, std::ostream* out) {
  *out << (region.kind == ChangeRegion::Kind::modified ? "modified " : "deletion ") << region.range.lower << ".."
       << region.range.upper;
}

}  // namespace quarn::SelfDiff

TEST(PieceTableSelfDiffTest, AnUneditedDocumentHasNoChanges) {
  for (std::string text : {std::string(), tenLines(), "\xEF\xBB\xBFmarked\n" + tenLines()}) {
    SCOPED_TRACE(text);
    auto buffer = openIndexed(text);
    PieceTableSelfDiff diff(*buffer);
    // The window goes one past the end, so a mark at the very end of the document would be caught
    // as well.
    EXPECT_TRUE(diff.regions({0, buffer->byteCount() + 1}).empty());
    EXPECT_TRUE(diff.hunks().empty());
    EXPECT_FALSE(diff.hasChanges());
    EXPECT_EQ(diff.changeByteCount(), 0);
  }
}

TEST(PieceTableSelfDiffTest, SingleEditsGiveTheirRegionAndHunk) {
  struct Case {
    const char* name;
    std::function<void(PieceTableBuffer&)> edit;
    std::vector<Region> regions;  // over the whole document
    Hunk hunk;
  };
  const std::vector<Case> cases = {
      {"letter typed in the middle of line 5",
       [](PieceTableBuffer& b) { b.insert("X", 4 * 8 + 3); },
       {modified(35, 36)},
       Hunk{{35, 36}, {}, 4, 4, 4}},
      {"whole line 5 deleted",
       [](PieceTableBuffer& b) {
         b.deleteRange({32, 40});
       },
       {deletion(32)},
       Hunk{{32, 32}, toBytes("line 04\n"), 4, 4, 4}},
      {"word replaced on line 3",
       [](PieceTableBuffer& b) {
         b.deleteRange({16, 20});
         // Typed where the word was removed, so both edits give one hunk: three current bytes,
         // 16..19, against four saved ones.
         b.insert("row", 16);
       },
       {modified(16, 19)},
       Hunk{{16, 19}, toBytes("line"), 2, 2, 2}},
      {"first bytes deleted",
       [](PieceTableBuffer& b) {
         b.deleteRange({0, 5});
       },
       {deletion(0)},
       Hunk{{0, 0}, toBytes("line "), 0, 0, 0}},
      {"last bytes deleted",
       [](PieceTableBuffer& b) {
         // The document now ends at 77, and the window below ends there too, yet the deletion mark
         // at 77 is expected.
         b.deleteRange({77, 80});
       },
       {deletion(77)},
       Hunk{{77, 77}, toBytes("09\n"), 9, 9, 9}},
      {"line typed at the end",
       [](PieceTableBuffer& b) { b.insert("more\n", 80); },
       {modified(80, 85)},
       Hunk{{80, 85}, {}, 10, 11, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = openIndexed(tenLines());
    c.edit(*buffer);
    PieceTableSelfDiff diff(*buffer);
    EXPECT_EQ(diff.regions({0, buffer->byteCount()}), c.regions);
    EXPECT_EQ(hunksOf(diff), std::vector<Hunk>{c.hunk});
    EXPECT_TRUE(diff.hasChanges());
    // Typed and removed bytes both count: the replaced word gives 3 + 4 = 7.
    EXPECT_EQ(diff.changeByteCount(), c.hunk.currentRange.count() + int64_t(c.hunk.savedBytes.size()));
  }
}

TEST(PieceTableSelfDiffTest, LinesOfAHunkFollowEarlierChanges) {
  auto buffer = openIndexed(tenLines());
  buffer->insert("new 1\nnew 2\n", 0);
  buffer->deleteRange({12 + 40, 12 + 48});  // saved line 6
  auto hunks = hunksOf(PieceTableSelfDiff(*buffer));
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0], (Hunk{{0, 12}, {}, 0, 2, 0}));
  EXPECT_EQ(hunks[1], (Hunk{{52, 52}, toBytes("line 05\n"), 7, 7, 5}));
}

TEST(PieceTableSelfDiffTest, SavedBytesAreReadOneHunkAtATimeWithinTheLimit) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  auto buffer = quarn::test::openProbed(toBytes(tenLines()), probe);
  buffer->deleteRange({8, 40});   // saved lines 1 to 4
  // With 32 bytes gone, current 16..24 is saved 48..56, which is what the second hunk must report.
  buffer->deleteRange({16, 24});  // saved line 6
  PieceTableSelfDiff diff(*buffer);
  const std::vector<SelfDiff::Hunk> hunks = diff.hunks();
  EXPECT_EQ(probe->bytesRead, 0) << "listing the hunks reads none of what they replaced";
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0].savedRange, (ByteRange{8, 40}));
  EXPECT_EQ(hunks[1].savedRange, (ByteRange{48, 56}));

  EXPECT_EQ(diff.savedBytes(hunks[1]), toBytes("line 06\n"));
  EXPECT_EQ(probe->bytesRead, 8);
  // The hunk replaced 32 bytes, so a limit of 31 refuses it and 32 lets it through. The refusal
  // comes before any reading, as the unchanged count shows.
  EXPECT_EQ(diff.savedBytes(hunks[0], 31), std::nullopt) << "over the limit";
  EXPECT_EQ(probe->bytesRead, 8);
  EXPECT_EQ(diff.savedBytes(hunks[0], 32), toBytes("line 01\nline 02\nline 03\nline 04\n"));
  // The range 8..40 now lies partly where reads fail, so the whole answer must be empty and not
  // just the first bytes.
  probe->failFrom = 20;
  EXPECT_EQ(diff.savedBytes(hunks[0]), std::nullopt) << "never part of them";
}

TEST(PieceTableSelfDiffTest, RetypedTextIsHiddenFromRegionsUpToItsLimit) {
  const int64_t limit = PieceTableSelfDiff::kPhantomLimit;
  // Covers a short run, one exactly at the limit, which is still hidden, and one a byte over it,
  // which shows.
  for (int64_t length : {int64_t(4), limit, limit + 1}) {
    SCOPED_TRACE(length);
    std::string text = "head\n" + std::string(size_t(length), 'w') + "\ntail\n";
    auto buffer = openIndexed(text);
    buffer->deleteRange({5, 5 + length});
    // The text is as before, but the run now comes from added bytes. Regions compare the bytes and
    // hide it; hunks go by where the bytes come from and still list it, so four retyped bytes
    // count as 8 changed ones.
    buffer->insert(std::string(size_t(length), 'w'), 5);
    ASSERT_EQ(contentOf(*buffer), text);
    PieceTableSelfDiff diff(*buffer);
    const std::vector<Region> expected =
        length <= limit ? std::vector<Region>{} : std::vector<Region>{modified(5, 5 + length)};
    EXPECT_EQ(diff.regions({0, buffer->byteCount()}), expected);
    EXPECT_EQ(hunksOf(diff), (std::vector<Hunk>{Hunk{{5, 5 + length}, Bytes(size_t(length), 'w'), 1, 1, 1}}));
    EXPECT_TRUE(diff.hasChanges());
    EXPECT_EQ(diff.changeByteCount(), 2 * length);
  }
}

TEST(PieceTableSelfDiffTest, RetypedTextThatDiffersOrFailsToReadStillShows) {
  // Same length, other bytes.
  auto buffer = openIndexed("alpha beta gamma\n");
  buffer->deleteRange({6, 10});
  buffer->insert("BETA", 6);
  EXPECT_EQ(PieceTableSelfDiff(*buffer).regions({0, 17}), std::vector<Region>{modified(6, 10)});

  // The saved bytes cannot be read any more: the comparison must not call the run unchanged.
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  auto probed = quarn::test::openProbed(toBytes("alpha beta gamma\n"), probe);
  probed->deleteRange({6, 10});
  probed->insert("beta", 6);
  // Shows first that the retyped word is hidden while the saved file can be read, so the region
  // below can come just from the failing read.
  EXPECT_TRUE(PieceTableSelfDiff(*probed).regions({0, 17}).empty());
  probe->failFrom = 0;
  EXPECT_EQ(PieceTableSelfDiff(*probed).regions({0, 17}), std::vector<Region>{modified(6, 10)});
}

TEST(PieceTableSelfDiffTest, OriginalSpansOutOfOrder) {
  const std::string saved = "0123456789abcdefghijABCDEFGHIJklmnopqrst";
  // The third piece goes back to saved byte 5 after the second has reached 30, so it cannot count
  // as kept text.
  auto diff = diffOf(saved, {original(0, 10), original(20, 30), original(5, 15)});
  // Saved 10..20 is skipped between the first two pieces. The piece that goes back becomes the
  // current side of a second hunk, 20..30, set against the unused saved tail 30..40.
  EXPECT_EQ(hunksOf(diff), (std::vector<Hunk>{Hunk{{10, 10}, toBytes("abcdefghij"), 0, 0, 0},
                                              Hunk{{20, 30}, toBytes("klmnopqrst"), 0, 0, 0}}));
  // No added bytes exist here, so regions mark just the breaks in the saved order: at 10, at 20
  // and at the end.
  EXPECT_EQ(diff.regions({0, 30}), (std::vector<Region>{deletion(10), deletion(20), deletion(30)}));
  EXPECT_TRUE(diff.hasChanges());
  // Ten bytes removed in the first hunk, then ten current and ten saved ones in the second.
  EXPECT_EQ(diff.changeByteCount(), 30);
}

TEST(PieceTableSelfDiffTest, RegionsOfAWindowVisitOnlyWhatReachesIt) {
  // Saved "0123456789"; now "01" "AB" "2345" "CD" "89": an insertion, a replacement of 67.
  auto diff = diffOf("0123456789", {original(0, 2), added(0, 2), original(2, 6), added(2, 4), original(8, 10)}, "ABCD");
  struct Case {
    ByteRange window;
    std::vector<Region> regions;
  };
  // "AB" lies at 2..4 and "CD" at 8..10, so the window 3..9 cuts each to one byte. The removed
  // "67" gets no mark of its own, as the region of "CD" already stands there.
  const std::vector<Case> cases = {
      {{0, 12}, {modified(2, 4), modified(8, 10)}},
      {{3, 9}, {modified(3, 4), modified(8, 9)}},
      // An added span ending exactly at the lower bound is visited but clipped away.
      {{4, 8}, {}},
      {{10, 12}, {}},
      {{5, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.lower) + ".." + std::to_string(c.window.upper));
    EXPECT_EQ(diff.regions(c.window), c.regions);
  }
}

TEST(PieceTableSelfDiffTest, DeletionsAtTheEdgesAreMarkedOnlyInWindowsHoldingThem) {
  auto buffer = openIndexed(tenLines());
  // The end is deleted before the start, so both ranges can be given in saved offsets.
  buffer->deleteRange({77, 80});
  buffer->deleteRange({0, 8});
  PieceTableSelfDiff diff(*buffer);
  ASSERT_EQ(buffer->byteCount(), 69);
  struct Case {
    ByteRange window;
    std::vector<Region> regions;
  };
  // A mark belongs to a window when it is at or after the lower bound and before the upper one,
  // with the end of the document as the exception. An empty window holds no mark, even at 0.
  const std::vector<Case> cases = {
      {{0, 69}, {deletion(0), deletion(69)}},
      {{0, 1}, {deletion(0)}},
      {{1, 69}, {deletion(69)}},  // the end of the document is inside a window ending there
      {{1, 68}, {}},
      {{69, 70}, {deletion(69)}},
      {{0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.lower) + ".." + std::to_string(c.window.upper));
    EXPECT_EQ(diff.regions(c.window), c.regions);
  }
  EXPECT_EQ(hunksOf(diff),
            (std::vector<Hunk>{Hunk{{0, 0}, toBytes("line 00\n"), 0, 0, 0}, Hunk{{69, 69}, toBytes("09\n"), 8, 8, 9}}));
}

TEST(PieceTableSelfDiffTest, TheByteOrderMarkIsNeverAChange) {
  const std::string bom = "\xEF\xBB\xBF";
  auto buffer = openIndexed(bom + "one\ntwo\n");
  // Offsets do not count the byte-order mark, so 0 is the first byte after it.
  buffer->insert("zero\n", 0);
  buffer->deleteRange({5, 9});  // "one\n"
  PieceTableSelfDiff diff(*buffer);
  EXPECT_EQ(diff.regions({0, buffer->byteCount()}), (std::vector<Region>{modified(0, 5)}));
  // One hunk: the typed line at the start absorbs the removal right after it.
  EXPECT_EQ(hunksOf(diff), (std::vector<Hunk>{Hunk{{0, 5}, toBytes("one\n"), 0, 1, 0}}));

  buffer->deleteRange({0, buffer->byteCount()});
  PieceTableSelfDiff emptied(*buffer);
  EXPECT_TRUE(emptied.hasChanges());
  // The mark is not among the bytes to put back, and the count of 8 below leaves it out as well.
  EXPECT_EQ(hunksOf(emptied), (std::vector<Hunk>{Hunk{{0, 0}, toBytes("one\ntwo\n"), 0, 0, 0}}));
  EXPECT_EQ(emptied.regions({0, 1}), std::vector<Region>{deletion(0)});
  EXPECT_TRUE(emptied.regions({1, 5}).empty());
  EXPECT_EQ(emptied.changeByteCount(), 8);
}

TEST(PieceTableSelfDiffTest, AnEmptySavedFileEmptiedAgainStillCountsAsChanged) {
  auto buffer = openIndexed("");
  buffer->insert("typed", 0);
  buffer->deleteRange({0, 5});
  PieceTableSelfDiff diff(*buffer);
  EXPECT_TRUE(diff.hasChanges());
  // Neither side has a byte left to list, so there is no hunk, though the document still counts as
  // edited. The random test leaves empty saved files out of one check for this reason.
  EXPECT_TRUE(diff.hunks().empty());
  EXPECT_EQ(diff.regions({0, 1}), std::vector<Region>{deletion(0)});
}

// Random edits of a document against the plain model of its text: putting back every hunk's saved
// bytes gives the saved file, the hunks ascend with unchanged bytes between them, and a change shows in the regions.
TEST(PieceTableSelfDiffTest, RevertingEveryHunkRestoresTheSavedText) {
  // The fixed seed makes each run go through the same edits, so a failure can be repeated.
  std::mt19937 random(7);
  // The saved texts have at most 66 bytes, so the small chunk size splits most of them and the
  // large one holds any of them whole.
  for (int64_t chunk : {int64_t(3), int64_t(4) << 20}) {
    for (int round = 0; round < 40; ++round) {
      std::string saved;
      const int lines = int(random() % 12);
      for (int i = 0; i < lines; ++i) saved += std::string(random() % 6, char('a' + i)) + "\n";
      auto buffer = openIndexed(saved, chunk);
      std::string model = saved;
      const int edits = 1 + int(random() % 6);
      for (int e = 0; e < edits; ++e) {
        // May equal the length, which means typing at the end; the deletion branch is then ruled
        // out by its second condition.
        const int64_t at = model.empty() ? 0 : int64_t(random() % (model.size() + 1));
        if (random() % 2 && at < int64_t(model.size())) {
          // At least one byte is left after at here, so the divisor is not zero and n stays
          // between 1 and 8 without passing the end.
          const int64_t n = 1 + int64_t(random() % std::min<size_t>(8, model.size() - size_t(at)));
          buffer->deleteRange({at, at + n});
          model.erase(size_t(at), size_t(n));
        } else {
          const std::string typed = random() % 3 ? "X" : "Y\nZ";
          buffer->insert(typed, at);
          model.insert(size_t(at), typed);
        }
        // Ends coalescing after some edits and not after others, so that neighbouring edits are
        // tried both ways.
        if (random() % 2) buffer->endCoalescing();
      }
      // Buffer and model must agree before the diff is judged, or the checks below would blame the
      // wrong part.
      ASSERT_EQ(contentOf(*buffer), model);
      PieceTableSelfDiff diff(*buffer);
      const auto hunks = hunksOf(diff);
      SCOPED_TRACE("saved '" + saved + "' now '" + model + "'");
      EXPECT_EQ(reverted(model, hunks), saved);
      int64_t total = 0;
      for (size_t i = 0; i < hunks.size(); ++i) {
        total += hunks[i].currentRange.count() + int64_t(hunks[i].savedBytes.size());
        EXPECT_FALSE(hunks[i].currentRange.isEmpty() && hunks[i].savedBytes.empty());
        if (i > 0) {
          // Strictly less: hunks that touched would have to be one hunk, so at least one unchanged
          // byte lies between them.
          EXPECT_LT(hunks[i - 1].currentRange.upper, hunks[i].currentRange.lower);
        }
        EXPECT_EQ(hunks[i].startLine, buffer->position(hunks[i].currentRange.lower).line);
      }
      EXPECT_EQ(diff.changeByteCount(), total);
      // An empty saved file that was typed into and emptied again has changes but no hunks, so the
      // two need not agree there.
      if (!saved.empty()) {
        EXPECT_EQ(diff.hasChanges(), !hunks.empty());
      }
      // Holds in this direction only: equal texts may still have changes, when the same bytes were
      // removed and typed again.
      if (model != saved) {
        EXPECT_TRUE(diff.hasChanges());
        // Deletions at the end of the text give a mark at byteCount(), which this window also
        // holds when the text is empty.
        EXPECT_FALSE(diff.regions({0, buffer->byteCount() + 1}).empty());
      }
    }
  }
}
