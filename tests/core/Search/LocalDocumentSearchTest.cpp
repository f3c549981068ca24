/*
 * Checks LocalDocumentSearch against a plain reference search and against hand-worked positions,
 * over real buffers and over readers that are slow, gated or run out of bytes. The helpers build a
 * search from a chunk size and a callback that supplies the reader, so a test can make matches
 * cross chunk edges or reads fail at a known byte. Results arrive through completions that the
 * await helpers wait for. The cancellation test instead waits until background work has dropped
 * its reader before it concludes that nothing was delivered.
 */
#include "Search/LocalDocumentSearch.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/Gate.h"
#include "support/SearchSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The callback hands out the same reader for each search and keeps a reference to it as long as
// the search lives, which matters to a test that counts references. A small maxRanges reaches the
// limit with a handful of matches.
std::shared_ptr<LocalDocumentSearch> searchOver(std::shared_ptr<DocumentByteReader> reader,
                                                int64_t chunk = BoyerMooreSearcher::kChunkSize,
                                                int64_t maxRanges = DocumentSearch::kMaxRanges) {
  return std::make_shared<LocalDocumentSearch>(
      BoyerMooreSearcher(chunk), [reader] { return reader; }, maxRanges);
}

std::shared_ptr<LocalDocumentSearch> searchOver(const std::shared_ptr<PieceTableBuffer>& buffer,
                                                int64_t chunk = BoyerMooreSearcher::kChunkSize) {
  // The snapshot is taken when the callback runs, not when the search is built, so a later call
  // gets a reader from the buffer as it is then.
  return std::make_shared<LocalDocumentSearch>(BoyerMooreSearcher(chunk),
                                               [buffer] { return buffer->searchSnapshotReader(); });
}

std::shared_ptr<PieceTableBuffer> openFile(const std::filesystem::path& path) {
  return openIndexed(std::make_shared<LocalFileProvider>(path));
}

// Waits until the background work has let go of the object (nothing is posted when it does, so
// this polls), then runs what the work posted before.
template <class T>
void waitUntilReleased(const std::shared_ptr<T>& object, long baseline) {
  // The baseline must be counted after the search object exists, since that holds a reference of
  // its own, and before work starts. The predicate is constantly false, so each turn runs the main
  // queue for about a millisecond and looks again; the deadline turns a leaked reference into a
  // failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (object.use_count() > baseline && std::chrono::steady_clock::now() < deadline) {
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(1));
  }
  ASSERT_LE(object.use_count(), baseline);
  // A completion posted just before the last reference went may still be queued. Without this
  // drain a caller could check its flag too early and miss it.
  MainQueue::drain();
}

std::optional<Match> at(int64_t start, int64_t length = 3) { return Match{{start, start + length}}; }

}  // namespace

// The same random documents and queries against the reference, on an unedited file and on a
// buffer cut into many pieces, with chunks of a few bytes and of the real size.
TEST(LocalDocumentSearchTest, AgreesWithTheReferenceOnRealBuffers) {
  TempDir dir;
  std::mt19937 random(5);
  for (int64_t chunk : {int64_t(7), int64_t(16), BoyerMooreSearcher::kChunkSize}) {
    for (int round = 0; round < 4; ++round) {
      std::string document;
      // The length is 1 to 120 and not zero, because the offsets below are taken modulo it. Two
      // letters in both cases make short patterns match often, and the spaces give whole-word
      // queries boundaries to find.
      for (size_t i = 0, n = random() % 120 + 1; i < n; ++i) document += random() % 8 == 0 ? ' ' : "abAB"[random() % 4];
      writeFile(dir / "doc", document);
      std::vector<int64_t> offsets{-3, 0, int64_t(document.size()), int64_t(document.size()) + 4};
      for (int k = 0; k < 4; ++k) offsets.push_back(int64_t(random() % document.size()));
      for (const auto& buffer : {openFile(dir / "doc"), openFragmented(document)}) {
        auto search = searchOver(buffer, chunk);
        for (bool caseSensitive : {false, true}) {
          for (bool wholeWord : {false, true}) {
            std::string pattern;
            for (size_t k = 0, m = random() % 3 + 1; k < m; ++k) pattern += "abAB"[random() % 4];
            expectSearchAgreesWithReference(*search, document, {pattern, caseSensitive, wholeWord}, offsets);
          }
        }
      }
    }
  }
}

TEST(LocalDocumentSearchTest, NavigationWrapsAroundTheDocument) {
  std::string document(40, '.');
  document.replace(5, 3, "abc");
  document.replace(20, 3, "abc");
  auto search = searchOver(openIndexed(document), 7);
  const SearchQuery query{"abc", true, false};
  struct Case {
    bool forward;
    int64_t offset;
    std::optional<Match> expected;
  };
  // A forward search accepts a match that starts at the offset (5 gives 5..8), but from 21 it has
  // passed the start of 20..23 and wraps. A backward search accepts a match that ends at the
  // offset (23 gives 20..23), while 20 goes back to 5..8. Offsets outside the 40 bytes act like
  // the nearer end: -1 going backward has nothing before it and wraps.
  const Case cases[] = {
      {true, 10, at(20)}, {true, 21, at(5)},   {true, 5, at(5)},   {true, -4, at(5)},   {true, 99, at(5)},
      {false, 20, at(5)}, {false, 23, at(20)}, {false, 4, at(20)}, {false, -1, at(20)}, {false, 99, at(20)},
  };
  for (const Case& c : cases) {
    auto result = awaitMatch([&](auto done) {
      return c.forward ? search->firstMatch(query, c.offset, done) : search->lastMatch(query, c.offset, done);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->match, c.expected) << (c.forward ? "first from " : "last before ") << c.offset;
  }
  for (const std::string& pattern : {std::string("zzz"), std::string()}) {
    EXPECT_EQ(awaitMatch([&](auto done) {
                return search->firstMatch({pattern, true, false}, 3, done);
              })->match,
              std::nullopt);
    EXPECT_EQ(awaitMatch([&](auto done) {
                return search->lastMatch({pattern, true, false}, 3, done);
              })->match,
              std::nullopt);
  }
}

TEST(LocalDocumentSearchTest, NavigationFindsTheNearestMatchThoughFartherChunksAreReadFirst) {
  // "abc" at 50, 150, ..., 1950; the reads nearest the place searched from are the slow ones.
  std::string document(2000, '.');
  for (int64_t at = 50; at < 2000; at += 100) document.replace(size_t(at), 3, "abc");
  auto bytes = std::make_shared<ArrayByteReader>(toBytes(document));
  const SearchQuery query{"abc", true, false};
  struct Case {
    bool forward;
    int64_t offset;
    int64_t slowFrom, slowTo;
    std::optional<Match> expected;
  };
  // Each slow range covers the expected match. Forward from 1000 the bytes around 1050 arrive
  // late, so 1150 may be found first and must not win. From 1960 nothing is left ahead, and the
  // wrapped search must still prefer 50 to 150. Backward, 950 must beat 850, and 1950 must beat
  // 1850 when nothing lies before 40.
  const Case cases[] = {
      {true, 1000, 980, 1100, at(1050)},
      {true, 1960, 0, 120, at(50)},  // wrapped around
      {false, 1000, 900, 1000, at(950)},
      {false, 40, 1900, 2000, at(1950)},  // wrapped around
  };
  for (const Case& c : cases) {
    auto search = std::make_shared<LocalDocumentSearch>(
        BoyerMooreSearcher(16, 8), [reader = std::make_shared<SlowReader>(bytes, c.slowFrom, c.slowTo)] {
          return reader;
        });
    auto result = awaitMatch([&](auto done) {
      return c.forward ? search->firstMatch(query, c.offset, done) : search->lastMatch(query, c.offset, done);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->match, c.expected) << (c.forward ? "first from " : "last before ") << c.offset;
    EXPECT_TRUE(result->status.isComplete());
  }
}

TEST(LocalDocumentSearchTest, WindowsShowMatchesThatCrossTheirEdges) {
  auto search = searchOver(openIndexed("..abcd..abcd.."), 4);
  const SearchQuery query{"abcd", true, false};
  struct Case {
    ByteRange window;
    std::vector<int64_t> starts;
  };
  // The matches are 2..6 and 8..12, and windows are half-open: {5, 8} touches the first match but
  // ends before the second, {5, 9} shows both, {6, 8} falls in the gap. A match keeps its own
  // start even when that lies outside the window, and a window may reach past either end of the
  // text.
  const Case cases[] = {
      {{0, 3}, {2}},   {{5, 8}, {2}}, {{5, 9}, {2, 8}}, {{6, 8}, {}},
      {{11, 40}, {8}}, {{-9, 1}, {}}, {{12, 99}, {}},   {{0, 99}, {2, 8}},
  };
  for (const Case& c : cases) {
    auto visible = search->matchesInWindow(query, c.window);
    ASSERT_TRUE(visible);
    std::vector<int64_t> starts;
    for (const Match& match : *visible) starts.push_back(match.range.lower);
    EXPECT_EQ(starts, c.starts) << c.window.lower << ".." << c.window.upper;
  }
  EXPECT_EQ(search->matchesInWindow({"", true, false}, {0, 10}), std::vector<Match>{});
}

TEST(LocalDocumentSearchTest, HighlightAllKeepsAMillionWhileRangesKeepEverything) {
  auto search = searchOver(openIndexed(std::string(2'000'000, 'a')));
  AllMatchesRun run = awaitAllMatches(*search, {"a", true, false});
  // The kept list stops at a million while the count goes on to 2,000,000. The status stays
  // complete, since the cap shortens the list without ending the scan.
  EXPECT_EQ(run.matches.size(), 1'000'000u);
  EXPECT_EQ(run.count, 2'000'000);
  EXPECT_TRUE(run.status.isComplete());
  EXPECT_EQ(run.batchSizes.front(), 512u);
  EXPECT_EQ(run.progress.back(), 2'000'000);
  RangesRun ranges = awaitAllRanges(*search, {"a", true, false});
  EXPECT_EQ(ranges.ranges.size(), 2'000'000u);
  EXPECT_EQ(ranges.ranges.back(), (ByteRange{1'999'999, 2'000'000}));
}

TEST(LocalDocumentSearchTest, TooManyRangesGiveNoneAndSaySo) {
  auto bytes = std::make_shared<ArrayByteReader>(toBytes("a,b,c,d,e"));
  RangesRun fits = awaitAllRanges(*searchOver(bytes, 3, 4), {",", true, false});
  EXPECT_EQ(fits.ranges.size(), 4u);
  EXPECT_TRUE(fits.status.isComplete());
  RangesRun over = awaitAllRanges(*searchOver(bytes, 3, 3), {",", true, false});
  // Over the limit the completion still runs, but with an empty list instead of the first three
  // ranges, so a caller cannot act on part of the matches.
  EXPECT_TRUE(over.delivered);
  EXPECT_TRUE(over.ranges.empty());
  // The number in this text does not follow the limit of 3 passed above; the wording is fixed, and
  // a session test expects the same string.
  EXPECT_EQ(over.status.message(), "Too many matches to replace at once (more than 16,777,216). Narrow the search.");
}

TEST(LocalDocumentSearchTest, WithoutAReaderNothingIsSearched) {
  LocalDocumentSearch search(BoyerMooreSearcher(), [] { return std::shared_ptr<DocumentByteReader>(); });
  // The completions of both scans run inside the call itself, so plain locals can be captured and
  // checked without a wait.
  std::optional<int64_t> count;
  search.allMatches({"a", true, false}, {}, {}, [&](int64_t n, const SearchStatus&) { count = n; });
  EXPECT_EQ(count, 0);  // before allMatches returned
  bool ranged = false;
  search.allRanges({"a", true, false},
                   [&](std::vector<ByteRange> ranges, const SearchStatus&) { ranged = ranges.empty(); });
  EXPECT_TRUE(ranged);
  EXPECT_EQ(search.matchesInWindow({"a", true, false}, {0, 10}), std::vector<Match>{});
  EXPECT_EQ(awaitMatch([&](auto done) { return search.firstMatch({"a", true, false}, 0, done); })->match, std::nullopt);
}

TEST(LocalDocumentSearchTest, CancelledSearchesDeliverNothing) {
  auto bytes = std::make_shared<ArrayByteReader>(toBytes("..abc..abc..abc.."));
  // Each search is caught in its second chunk and cancelled there.
  for (bool ranges : {false, true}) {
    auto gated = std::make_shared<GatedReader>(bytes, 4);
    auto search = searchOver(gated, 4);
    const long held = gated.use_count();
    bool called = false;
    const SearchQuery query{"abc", true, false};
    auto token = ranges ? search->allRanges(query, [&](std::vector<ByteRange>, const SearchStatus&) { called = true; })
                        : search->firstMatch(query, 4, [&](const MatchResult&) { called = true; });
    // The order matters: wait until the scan is inside the gated read, cancel, then open. Opening
    // first could let the search finish before the cancel, and cancelling without the wait might
    // hit a search that has not begun to read.
    ASSERT_TRUE(gated->waitUntilReached());
    token->cancel();
    gated->open();
    // The completion writes to a local of this loop turn, so the work must be gone before the turn
    // ends as well as before the flag is read.
    waitUntilReleased(gated, held);
    EXPECT_FALSE(called) << ranges;
  }
}

TEST(LocalDocumentSearchTest, AFileTruncatedUnderTheSearchGivesAnIncompleteResult) {
  TempDir dir;
  std::string document;
  for (int i = 0; i < 100; ++i) document += "line " + std::to_string(i) + " needle\n";
  writeFile(dir / "log", document);
  auto buffer = openFile(dir / "log");
  ASSERT_TRUE(buffer);
  // The file loses its second half once the first chunk has been read. Chunks are read on
  // several threads, so the later ones wait for the first.
  struct Truncating final : DocumentByteReader {
    std::shared_ptr<DocumentByteReader> base;
    std::string path;
    test::Gate firstRead;
    int64_t byteCount() const override { return base->byteCount(); }
    int64_t read(int64_t from, std::span<uint8_t> into) override {
      if (from == 0) {
        const int64_t got = base->read(from, into);
        firstRead.open();
        return got;
      }
      // Holds later chunks back until the first has been read whole. Each of them truncates again,
      // which changes nothing after the first time, and a failed truncate shows up as a read of no
      // bytes.
      firstRead.pass();
      if (::truncate(path.c_str(), 500) != 0) return 0;
      return base->read(from, into);
    }
  };
  auto truncating = std::make_shared<Truncating>();
  truncating->base = buffer->searchSnapshotReader();
  truncating->path = (dir / "log").string();
  auto search = searchOver(truncating, 64);
  const SearchQuery query{"needle", true, false};

  // Chunks start every 59 bytes; the one at 472 is the first the shorter file cannot fill, and
  // its short read makes the provider refuse every later read. Chunks are read on several
  // threads, so that can happen before an earlier chunk has been read: the search then stops at
  // that earlier chunk, and every match before it is still reported, in order.
  AllMatchesRun run = awaitAllMatches(*search, query);
  int64_t stoppedAt = -1;
  for (int64_t chunk = 59; chunk <= 472; chunk += 59) {
    if (run.status == SearchStatus::failed("Search stopped: the document could not be read (byte " +
                                           std::to_string(chunk) + ").")) {
      stoppedAt = chunk;
    }
  }
  ASSERT_NE(stoppedAt, -1) << run.status.message();
  // The chunk before the stop begins 59 bytes earlier and is 64 long, so the search has covered
  // five bytes past the stopping chunk's start. For a stop at 472 the last chunk read is 413..477,
  // and 477 is the bound given to the reference.
  EXPECT_EQ(run.matches, referenceMatches(document, query, 0, stoppedAt + 5));
  // From now on the provider refuses every read, and nothing claims to be complete.
  const SearchStatus unreadable = SearchStatus::failed("Search stopped: the document could not be read (byte 0).");
  EXPECT_EQ(awaitAllRanges(*search, query).status, unreadable);
  auto first = awaitMatch([&](auto done) { return search->firstMatch(query, 0, done); });
  EXPECT_EQ(first->match, std::nullopt);
  EXPECT_EQ(first->status, unreadable);
  // With nothing before 0 this search wraps to the end of the document, so the byte it fails at
  // need not be 0 and the test asks just for a failure.
  auto last = awaitMatch([&](auto done) { return search->lastMatch(query, 0, done); });
  EXPECT_EQ(last->match, std::nullopt);
  EXPECT_TRUE(last->status.isFailed());
}

TEST(LocalDocumentSearchTest, NavigationPastUnreadableBytesFindsWhatCanBeReadAndSaysSo) {
  std::string document;
  for (int i = 0; i < 100; ++i) document += "line " + std::to_string(i) + " needle\n";
  // Gives the number of bytes readable from an offset: 28 at 472, and 0 from 500 on.
  auto reader = std::make_shared<ScriptedReader>(toBytes(document), INT64_MAX, [](int64_t from) {
    return std::optional<int64_t>(std::max<int64_t>(500 - from, 0));
  });
  auto search = searchOver(reader, 64);
  const SearchQuery query{"needle", true, false};
  const std::vector<Match> readable = referenceMatches(document, query, 0, 500);
  struct Case {
    bool forward;
    int64_t offset;
    std::optional<Match> expected;
    bool complete;
  };
  // A result is complete when no unreadable byte lies between the offset and the match in the
  // direction searched. From 0 the first needle, 7..13, is reached directly. From 600, or backward
  // from the far end, the search crosses the unreadable part, where a nearer match might be, so it
  // returns 7..13 or 493..499 and marks it incomplete.
  const Case cases[] = {
      {true, 0, readable.front(), true},
      {true, 600, readable.front(), false},  // wrapped around past bytes that could not be read
      {false, 300, referenceMatches(document, query, 0, 300).back(), true},
      {false, INT64_MAX, readable.back(), false},
  };
  for (const Case& c : cases) {
    auto result = awaitMatch([&](auto done) {
      return c.forward ? search->firstMatch(query, c.offset, done) : search->lastMatch(query, c.offset, done);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->match, c.expected) << c.forward << " " << c.offset;
    EXPECT_EQ(result->status.isComplete(), c.complete) << c.forward << " " << c.offset;
  }
}
