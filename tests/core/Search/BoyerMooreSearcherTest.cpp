/*
 * Exercises the chunked, multi-threaded search against a plain reference search and against
 * hand-worked offsets. Most tests go through scanOf, which runs a blocking scan and gathers its
 * matches, progress and status; starts reduces that to match offsets. Readers that are slow, come
 * up short or block on a gate force particular chunk orders and failures. The allMatches tests run
 * the scan on a background queue and have to pump the main queue until the final callback has set
 * the total.
 */
#include "Search/BoyerMooreSearcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "platform/Dispatch.h"
#include "support/SearchSupport.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The initial status is a placeholder that scanOf overwrites with what the scan returned.
struct Scan {
  std::vector<Match> matches;
  std::vector<int64_t> progress;
  SearchStatus status = SearchStatus::complete();
};

// Never cancels and takes every match. The vectors are filled without a lock, so this counts on
// scan calling its callbacks one at a time, and on no call coming after it returns.
Scan scanOf(const BoyerMooreSearcher& searcher, const SearchQuery& query, DocumentByteReader& reader, int64_t from = 0,
            int64_t to = INT64_MAX) {
  Scan scan;
  scan.status = searcher.scan(
      query, reader, from, to, [] { return false; }, [&](int64_t n) { scan.progress.push_back(n); },
      [&](const Match& match) {
        scan.matches.push_back(match);
        return true;
      });
  return scan;
}

std::vector<int64_t> startsOf(const std::vector<Match>& matches) {
  std::vector<int64_t> starts;
  for (const Match& match : matches) starts.push_back(match.range.lower);
  return starts;
}

// The small chunk sizes and thread counts that tests pass here move the chunk boundaries; the
// result must not depend on either.
std::vector<int64_t> starts(std::string_view document, const SearchQuery& query, int64_t from = 0,
                            int64_t to = INT64_MAX, int64_t chunk = BoyerMooreSearcher::kChunkSize,
                            int threads = defaultScanThreads()) {
  ArrayByteReader reader(toBytes(document));
  return startsOf(scanOf(BoyerMooreSearcher(chunk, threads), query, reader, from, to).matches);
}

// Letters of two kinds in both cases, and now and then a space so that whole words occur.
std::string twoLetterText(std::mt19937& random, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += random() % 8 == 0 ? ' ' : "abAB"[random() % 4];
  return text;
}

}  // namespace

TEST(BoyerMooreSearcherTest, AgreesWithTheReferenceForEveryChunkSizeAndMode) {
  // The fixed seed gives the same documents, patterns and ranges on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  for (int64_t chunk : {int64_t(7), int64_t(16), BoyerMooreSearcher::kChunkSize}) {
    const BoyerMooreSearcher searcher(chunk, 1 + int(random() % 8));
    for (int round = 0; round < 60; ++round) {
      const std::string document = twoLetterText(random, random() % 200);
      ArrayByteReader reader(toBytes(document));
      const int64_t n = int64_t(document.size());
      SearchQuery query{twoLetterText(random, random() % 4 + 1), false, false};
      // Runs from -10 to n + 9, so some ranges start before the document and some after its end.
      const int64_t from = int64_t(random() % (n + 20)) - 10;
      // Every fifth round is open-ended. In the others the end is never below the start, but the
      // range may be empty or reach past the document.
      const int64_t to = round % 5 == 0 ? INT64_MAX : from + int64_t(random() % (n + 10));
      for (bool caseSensitive : {false, true}) {
        for (bool wholeWord : {false, true}) {
          query.caseSensitive = caseSensitive;
          query.wholeWord = wholeWord;
          Scan scan = scanOf(searcher, query, reader, from, to);
          EXPECT_EQ(scan.matches, referenceMatches(document, query, from, to))
              << "chunk " << chunk << ", " << searcher.threads() << " threads, '" << query.pattern << "' in '"
              << document << "' [" << from << ", " << to << ") case " << caseSensitive << " word " << wholeWord;
          EXPECT_TRUE(scan.status.isComplete());
          // Progress grows chunk by chunk to the clamped range's length.
          const int64_t length = std::min(n, to) - std::max<int64_t>(from, 0);
          // For n = 50 and the range [-10, 60) the length is 50. It is negative when the range
          // starts past the end, and then, as for any range shorter than the pattern, no progress
          // is reported at all.
          if (length >= int64_t(query.pattern.size())) {
            ASSERT_FALSE(scan.progress.empty());
            EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
            EXPECT_EQ(scan.progress.back(), length);
          } else {
            EXPECT_TRUE(scan.progress.empty());
          }
        }
      }
    }
  }
}

TEST(BoyerMooreSearcherTest, ReportsEveryMatchOnceWhereverChunksMeet) {
  // Matches may overlap: after one at 0 the search goes on at 1, not at 2.
  EXPECT_EQ(starts("aaaa", {"aa", true, false}), (std::vector<int64_t>{0, 1, 2}));
  // A one-byte chunk cannot hold the two-byte pattern, so the searcher has to read more than the
  // size it was given.
  EXPECT_EQ(starts("aaaa", {"aa", true, false}, 0, INT64_MAX, 1), (std::vector<int64_t>{0, 1, 2}));

  // Straddling the first 1 MiB chunk's end.
  std::string document(2 << 20, '.');
  // 1,048,575 is the last byte of the first MiB: x lies before the boundary, y and z after it.
  document.replace(1'048'575, 3, "xyz");
  EXPECT_EQ(starts(document, {"xyz", true, false}), (std::vector<int64_t>{1'048'575}));

  // A pattern over half a chunk: the buffer becomes 2m - 1 bytes and the step m bytes.
  std::string pattern(600'000, 'p');
  // Only the last byte differs from the run before it, so a match is settled by the pattern's very
  // end.
  pattern.back() = 'q';
  // Both replacements keep the document's size, and the copies do not touch: the first ends at
  // 1,300,000, the second at 2,000,000 of 2,097,152 bytes.
  document.replace(700'000, pattern.size(), pattern);
  document.replace(1'400'000, pattern.size(), pattern);
  EXPECT_EQ(starts(document, {pattern, true, false}), (std::vector<int64_t>{700'000, 1'400'000}));
}

TEST(BoyerMooreSearcherTest, AMatchIsFoundOnceWhereverTheChunksOfTheThreadsMeet) {
  // One occurrence at every offset of a short document, with chunks that overlap by the pattern's
  // length minus one and are scanned on several threads; as a whole word its neighbours may sit
  // in the chunk before or after.
  for (const std::string pattern : {"x", "xy", "xyz", "xyzzy"}) {
    const int64_t m = int64_t(pattern.size());
    for (int64_t chunk : {int64_t(1), int64_t(2), int64_t(3), int64_t(5), int64_t(9)}) {
      for (int threads : {1, 2, 5}) {
        // Goes from the first byte to the last place the pattern fits, so both ends of the
        // document serve as word boundaries too.
        for (int64_t at = 0; at + m <= 24; ++at) {
          SCOPED_TRACE("'" + pattern + "' at " + std::to_string(at) + ", chunk " + std::to_string(chunk) + ", " +
                       std::to_string(threads) + " threads");
          std::string document(24, ' ');
          document.replace(size_t(at), size_t(m), pattern);
          const std::vector<int64_t> once{at};
          EXPECT_EQ(starts(document, {pattern, true, false}, 0, INT64_MAX, chunk, threads), once);
          EXPECT_EQ(starts(document, {pattern, true, true}, 0, INT64_MAX, chunk, threads), once);
          // At the last offset there is no following byte to change. Elsewhere a 'q' right after
          // the pattern makes it part of a longer word, so the whole-word search must find
          // nothing, even if the 'q' is in the next chunk.
          if (at + m < 24) {
            document[size_t(at + m)] = 'q';
            EXPECT_EQ(starts(document, {pattern, true, true}, 0, INT64_MAX, chunk, threads), std::vector<int64_t>{});
          }
        }
      }
    }
  }
  // Overlapping matches across every boundary.
  for (int threads : {2, 5}) {
    EXPECT_EQ(starts("aaaaaaa", {"aaa", true, false}, 0, INT64_MAX, 3, threads), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  }
}

TEST(BoyerMooreSearcherTest, ChunksScannedOutOfOrderAreHandedOnInOrder) {
  std::string document;
  for (int i = 0; i < 200; ++i) document += "line " + std::to_string(i) + " needle\n";
  const SearchQuery query{"needle", true, false};
  const std::vector<Match> all = referenceMatches(document, query);
  // The first chunks are the slow ones: every later chunk is ready before them.
  SlowReader reader(std::make_shared<ArrayByteReader>(toBytes(document)), 0, 300);
  // Chunks of 64 bytes overlap by the pattern's length less one, 5 bytes, so they start 59 apart.
  const BoyerMooreSearcher searcher(64, 8);
  Scan scan = scanOf(searcher, query, reader);
  EXPECT_EQ(scan.matches, all);
  EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
  EXPECT_EQ(scan.progress.back(), int64_t(document.size()));
  EXPECT_TRUE(scan.status.isComplete());
  // The first match is the earliest, not the first found.
  EXPECT_EQ(searcher.firstMatch(query, reader, 0, INT64_MAX, {}).match, all.front());
  EXPECT_EQ(searcher.firstMatch(query, reader, 1000, INT64_MAX, {}).match, referenceMatches(document, query, 1000).front());

  // A chunk that comes up short ends the scan there, though chunks after it were read. Chunks
  // start every 59 bytes; the one at 1003 gets 7.
  ScriptedReader failing(toBytes(document), INT64_MAX, [](int64_t from) {
    // Holding back the early chunks lets later ones be read before the short one is handed on.
    if (from < 200) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return from == 1003 ? std::optional<int64_t>(7) : std::nullopt;
  });
  Scan cut = scanOf(searcher, query, failing);
  // The status names the first byte that could not be read, 1003 + 7 = 1010.
  EXPECT_EQ(cut.status, SearchStatus::unreadable(1010));
  EXPECT_EQ(cut.progress.back(), 1010);
  // The seven bytes that did arrive hold the whole needle at 1003, so that match is still
  // reported.
  EXPECT_EQ(cut.matches, referenceMatches(document, query, 0, 1010));
}

TEST(BoyerMooreSearcherTest, WholeWordsAreJudgedByTheirRealNeighbours) {
  struct Case {
    std::string document;
    int64_t from, to;
    // Offsets count from the start of the document, not of the range: " cat " searched from 1
    // gives 1.
    std::vector<int64_t> starts;
  };
  const Case cases[] = {
      {"a cat.", 0, INT64_MAX, {2}},
      {"cat", 0, INT64_MAX, {0}},
      {"the cat", 0, INT64_MAX, {4}},
      {"caf cat\xC3\xA9", 0, INT64_MAX, {4}},  // 0xC3 is not a word byte
      {"cats", 0, INT64_MAX, {}},
      {"_cat", 0, INT64_MAX, {}},
      {"2cat", 0, INT64_MAX, {}},
      // The bytes just outside the searched range still count.
      {"xcat", 1, 4, {}},
      {"catx", 0, 3, {}},
      {" cat ", 1, 4, {1}},
  };
  for (const Case& c : cases) {
    // With chunks of 1 or 4 bytes the neighbour that decides the word can fall outside the chunk
    // holding the match; with the full size each document fits in one chunk.
    for (int64_t chunk : {int64_t(1), int64_t(4), BoyerMooreSearcher::kChunkSize}) {
      EXPECT_EQ(starts(c.document, {"cat", true, true}, c.from, c.to, chunk), c.starts)
          << c.document << " [" << c.from << ", " << c.to << ") chunk " << chunk;
    }
  }
}

TEST(BoyerMooreSearcherTest, NothingToSearchCallsNothing) {
  struct Case {
    std::string pattern;
    int64_t from, to;
    std::vector<int64_t> starts;
  };
  // Ranges are clamped to the document's six bytes: [-5, 3) becomes [0, 3) and still holds a
  // match. A start past the end or a reversed range such as [3, 1) counts as empty.
  const Case cases[] = {
      {"", 0, INT64_MAX, {}}, {"abc", 2, 4, {}},  // shorter than the pattern
      {"abc", -5, 3, {0}},    {"abc", 0, 1'000, {0}}, {"abc", 100, INT64_MAX, {}}, {"abc", 3, 1, {}},
  };
  for (const Case& c : cases) {
    ArrayByteReader reader(toBytes("abcabd"));
    // Counts both the polls for cancellation and the progress calls, so zero shows that the scan
    // returned before doing either.
    int calls = 0;
    std::vector<int64_t> found;
    BoyerMooreSearcher().scan(
        {c.pattern, true, false}, reader, c.from, c.to,
        [&] {
          ++calls;
          return false;
        },
        [&](int64_t) { ++calls; },
        [&](const Match& match) {
          found.push_back(match.range.lower);
          return true;
        });
    EXPECT_EQ(found, c.starts) << c.pattern << " [" << c.from << ", " << c.to << ")";
    if (c.starts.empty()) {
      EXPECT_EQ(calls, 0) << c.pattern << " [" << c.from << ", " << c.to << ")";
    }
  }
  ArrayByteReader reader(toBytes("abc"));
  EXPECT_EQ(BoyerMooreSearcher().firstMatch({"", true, false}, reader, 0, 3, {}).match, std::nullopt);
}

TEST(BoyerMooreSearcherTest, AShortReadEndsTheScanAsFailedAfterItsChunk) {
  // The bytes from 25 on cannot be read, as in a file truncated under the scan.
  const std::string document = "ab ab ab ab ab ab ab ab ab ab ab ab";
  // A read may get the bytes up to 25 and no more: one from 18 gets 7, one from 30 gets none.
  ScriptedReader reader(toBytes(document), INT64_MAX,
                        [](int64_t from) { return std::optional<int64_t>(std::max<int64_t>(25 - from, 0)); });
  for (int64_t chunk : {int64_t(10), BoyerMooreSearcher::kChunkSize}) {
    Scan scan = scanOf(BoyerMooreSearcher(chunk), {"ab", true, false}, reader);
    // The next match would start at 24 but needs byte 25, so the list ends at 21.
    EXPECT_EQ(startsOf(scan.matches), (std::vector<int64_t>{0, 3, 6, 9, 12, 15, 18, 21})) << chunk;
    EXPECT_EQ(scan.status, SearchStatus::failed("Search stopped: the document could not be read (byte 25)."));
    // With chunks of 10 the reads start at 0, 9 and 18, and the last reports the 25 bytes that
    // were readable, not its full size.
    EXPECT_EQ(scan.progress.back(), 25);
  }
  // A range that ends before the unreadable bytes completes.
  EXPECT_TRUE(scanOf(BoyerMooreSearcher(10), {"ab", true, false}, reader, 0, 25).status.isComplete());
}

TEST(BoyerMooreSearcherTest, CancellingStopsAtTheNextChunkBoundary) {
  const std::string document(100, 'a');
  ArrayByteReader reader(toBytes(document));
  bool cancelled = false;
  std::vector<int64_t> found, progress;
  // A one-byte pattern needs no overlap, so the chunks are exactly [0, 10), [10, 20) and so on.
  SearchStatus status = BoyerMooreSearcher(10).scan(
      {"a", true, false}, reader, 0, INT64_MAX, [&] { return cancelled; }, [&](int64_t n) { progress.push_back(n); },
      [&](const Match& match) {
        found.push_back(match.range.lower);
        if (match.range.lower == 23) cancelled = true;  // in the middle of the third chunk
        return true;
      });
  EXPECT_EQ(status, SearchStatus::cancelled());
  EXPECT_EQ(found.size(), 30u);  // the third chunk is finished
  // The chunk in which the cancellation came still reports its progress, and no chunk after it
  // does.
  EXPECT_EQ(progress, (std::vector<int64_t>{10, 20, 30}));
}

TEST(BoyerMooreSearcherTest, AllMatchesKeepsTheCapAndCountsEveryMatch) {
  auto reader = std::make_shared<ArrayByteReader>(Bytes(1'500'000, 'a'));
  std::vector<size_t> batches;
  size_t delivered = 0;
  int64_t lastProgress = 0;
  std::optional<int64_t> total;
  // Starts as cancelled so that the check for completion below can pass only if the final callback
  // set it.
  SearchStatus status = SearchStatus::cancelled();
  // Batches hold 512 matches and at most 1,000,000 are delivered, two thirds of what the document
  // contains.
  BoyerMooreSearcher().allMatches(
      {"a", true, false}, reader, 0, INT64_MAX, 512, 1'000'000, [](Task task) { GlobalQueue::async(std::move(task)); },
      [&](const std::vector<Match>& batch) {
        EXPECT_TRUE(MainQueue::isMainThread());
        batches.push_back(batch.size());
        delivered += batch.size();
      },
      [&](int64_t n) { lastProgress = n; },
      [&](int64_t count, const SearchStatus& end) {
        total = count;
        status = end;
      });
  // The batches arrive on the main thread, so the test has to run its queue here; simply blocking
  // would keep them from being delivered.
  ASSERT_TRUE(MainQueue::runUntil([&] { return total.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(delivered, 1'000'000u);
  // The scan goes on past the cap, so the total and the progress cover the whole document although
  // delivery stopped at a million.
  EXPECT_EQ(*total, 1'500'000);
  EXPECT_TRUE(status.isComplete());
  EXPECT_EQ(lastProgress, 1'500'000);
  // 1953 * 512 = 999,936, which leaves 64 for the last batch.
  EXPECT_EQ(batches.size(), 1954u);  // 1953 full batches and one of 64
  EXPECT_EQ(batches.back(), 64u);
}

TEST(BoyerMooreSearcherTest, ACancelledAllMatchesStillReportsWhatItCounted) {
  // The reader holds the scan in its second chunk until the token has been cancelled. On one
  // thread the first chunk has been handed on by then.
  auto reached = std::make_shared<std::promise<void>>();
  std::promise<void> cancelled;
  // A promise cannot be copied; the shared future and the shared pointer let the reader's lambda
  // capture its two signals by value.
  std::shared_future<void> gate = cancelled.get_future().share();
  auto reader = std::make_shared<ScriptedReader>(Bytes(100, 'a'), INT64_MAX, [reached, gate](int64_t from) {
    if (from == 10) {
      // A promise can be set only once, so the scan must read from offset 10 no more than once.
      reached->set_value();
      gate.wait();
    }
    return std::optional<int64_t>();
  });
  std::vector<Match> matches;
  std::optional<int64_t> total;
  SearchStatus status = SearchStatus::complete();
  auto token = BoyerMooreSearcher(10, 1).allMatches(
      {"a", true, false}, reader, 0, INT64_MAX, 4, 1'000, [](Task task) { GlobalQueue::async(std::move(task)); },
      [&](const std::vector<Match>& batch) { matches.insert(matches.end(), batch.begin(), batch.end()); }, {},
      [&](int64_t count, const SearchStatus& end) {
        total = count;
        status = end;
      });
  // The order matters: wait until the scan is in its second chunk, cancel, then open the gate.
  // Opened before the cancellation, the scan could run through all 100 bytes.
  reached->get_future().wait();
  token->cancel();
  cancelled.set_value();
  ASSERT_TRUE(MainQueue::runUntil([&] { return total.has_value(); }, std::chrono::seconds(60)));
  // The first chunk and the one being read when the cancellation came, 10 matches each.
  EXPECT_EQ(*total, 20);
  // Matches already counted are still delivered after the cancellation, in batches of up to 4.
  EXPECT_EQ(matches.size(), 20u);
  EXPECT_EQ(status, SearchStatus::cancelled());

  // Nothing to search: no batch, a count of 0.
  total.reset();
  matches.clear();
  BoyerMooreSearcher().allMatches(
      {"", true, false}, reader, 0, INT64_MAX, 4, 1'000, [](Task task) { GlobalQueue::async(std::move(task)); },
      [&](const std::vector<Match>& batch) { matches.insert(matches.end(), batch.begin(), batch.end()); }, {},
      [&](int64_t count, const SearchStatus&) { total = count; });
  // The final callback comes even with nothing to search. The total had to be reset first, or this
  // wait would end at once on the earlier count.
  ASSERT_TRUE(MainQueue::runUntil([&] { return total.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(*total, 0);
  EXPECT_TRUE(matches.empty());
}
