/*
 * Checks a DocumentSearch against a brute-force search over the same bytes. The await helpers
 * start an asynchronous search, run the main queue until its completion has stored a result, and
 * return a copy of what was collected. The two readers wrap another reader to delay or hold chosen
 * reads, which lets a test control the timing of a scan.
 */
#include "support/SearchSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Dispatch.h"

namespace quarn {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to sit in the
// namespace of the types they print.
void PrintTo(const SearchStatus& status, std::ostream* out) {
  switch (status.kind()) {
    case SearchStatus::Kind::complete: *out << "complete"; break;
    case SearchStatus::Kind::cancelled: *out << "cancelled"; break;
    case SearchStatus::Kind::failed: *out << "failed: " << status.message(); break;
  }
}

void PrintTo(const Match& match, std::ostream* out) { *out << match.range.lower << ".." << match.range.upper; }

}  // namespace quarn

namespace quarn::test {

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// Folds ASCII letters only: 'A' (0x41) becomes 0x61, while bytes from 0x80 up are compared
// exactly.
uint8_t folded(uint8_t byte, bool caseSensitive) {
  return !caseSensitive && byte >= 'A' && byte <= 'Z' ? uint8_t(byte + 0x20) : byte;
}

std::string describe(const SearchQuery& query) {
  return "'" + query.pattern + "'" + (query.caseSensitive ? " case" : "") + (query.wholeWord ? " word" : "");
}

}  // namespace

std::vector<Match> referenceMatches(std::string_view document, const SearchQuery& query, int64_t from, int64_t to) {
  std::vector<Match> found;
  const int64_t n = int64_t(document.size());
  const int64_t m = int64_t(query.pattern.size());
  // An empty pattern matches nothing; without this return it would compare equal at each offset.
  if (m == 0) return found;
  auto byteAt = [&](int64_t i) { return uint8_t(document[size_t(i)]); };
  // Positions outside the document count as boundaries, so a word may touch either end.
  auto boundary = [&](int64_t i) { return i < 0 || i >= n || !isWordByte(byteAt(i)); };
  // Advances one byte even after a match, so overlapping matches are reported: "aa" in "aaaa"
  // gives 0..2, 1..3 and 2..4.
  for (int64_t s = std::max<int64_t>(from, 0); s + m <= std::min(n, to); ++s) {
    bool equal = true;
    for (int64_t k = 0; k < m && equal; ++k) {
      equal =
          folded(byteAt(s + k), query.caseSensitive) == folded(uint8_t(query.pattern[size_t(k)]), query.caseSensitive);
    }
    if (!equal || (query.wholeWord && !(boundary(s - 1) && boundary(s + m)))) continue;
    found.push_back(Match{{s, s + m}});
  }
  return found;
}

std::optional<MatchResult> awaitMatch(
    const std::function<std::shared_ptr<Cancellable>(DocumentSearch::MatchCompletion)>& start) {
  // Shared with the completion, so a result delivered after the wait has timed out still writes to
  // live memory.
  auto result = std::make_shared<std::optional<MatchResult>>();
  start([result](const MatchResult& delivered) { *result = delivered; });
  MainQueue::runUntil([&] { return result->has_value(); }, kLimit);
  return *result;
}

AllMatchesRun awaitAllMatches(DocumentSearch& search, const SearchQuery& query) {
  auto run = std::make_shared<AllMatchesRun>();
  search.allMatches(
      query,
      [run](const std::vector<Match>& batch) {
        run->batchSizes.push_back(batch.size());
        run->matches.insert(run->matches.end(), batch.begin(), batch.end());
      },
      [run](int64_t scanned) { run->progress.push_back(scanned); },
      [run](int64_t count, const SearchStatus& status) {
        run->count = count;
        run->status = status;
      });
  // The count marks completion. After a timeout it is empty while status still holds its initial
  // complete, so check count before trusting status.
  MainQueue::runUntil([&] { return run->count.has_value(); }, kLimit);
  return *run;
}

RangesRun awaitAllRanges(DocumentSearch& search, const SearchQuery& query) {
  auto run = std::make_shared<RangesRun>();
  search.allRanges(query, [run](std::vector<ByteRange> ranges, const SearchStatus& status) {
    run->delivered = true;
    run->ranges = std::move(ranges);
    run->status = status;
  });
  // As with the count above, delivered tells a finished run from a timeout; the status alone
  // cannot.
  MainQueue::runUntil([&] { return run->delivered; }, kLimit);
  return *run;
}

int64_t SlowReader::read(int64_t from, std::span<uint8_t> into) {
  if (from >= slowFrom_ && from < slowTo_) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return base_->read(from, into);
}

int64_t GatedReader::read(int64_t from, std::span<uint8_t> into) {
  if (from >= at_) {
    // Setting reached_ wakes waitUntilReached(), and the wait releases the mutex so that open()
    // can take it. This wait has no time limit: a test must call open() or the reading thread
    // stays blocked. Once open, later reads pass straight through, and the base is read outside
    // the lock.
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  return base_->read(from, into);
}

bool GatedReader::waitUntilReached() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kLimit, [&] { return reached_; });
}

void GatedReader::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::vector<ByteRange> rangesOf(const std::vector<Match>& matches) {
  std::vector<ByteRange> ranges;
  for (const Match& match : matches) ranges.push_back(match.range);
  return ranges;
}

void expectSearchAgreesWithReference(DocumentSearch& search, std::string_view document, const SearchQuery& query,
                                     const std::vector<int64_t>& offsets) {
  const std::vector<Match> all = referenceMatches(document, query);
  for (int64_t offset : offsets) {
    std::optional<Match> next, previous;
    // Matches are ordered and equally long, so the first at or after the offset and the last
    // ending by it are the nearest. With matches 0..2 and 5..7, offset 3 expects 5..7 next and
    // 0..2 previous.
    for (const Match& match : all) {
      if (!next && match.range.lower >= offset) next = match;
      if (match.range.upper <= offset) previous = match;
    }
    // Both directions wrap round: with those matches, offset 6 expects 0..2 next, and offset 1
    // expects 5..7 previous.
    if (!next && !all.empty()) next = all.front();
    if (!previous && !all.empty()) previous = all.back();

    auto first = awaitMatch([&](auto done) { return search.firstMatch(query, offset, done); });
    // ASSERT returns from this function, so a timeout skips the remaining offsets and the checks
    // after the loop.
    ASSERT_TRUE(first) << describe(query) << " from " << offset;
    EXPECT_EQ(first->match, next) << describe(query) << " from " << offset;
    EXPECT_TRUE(first->status.isComplete()) << first->status.message();

    auto last = awaitMatch([&](auto done) { return search.lastMatch(query, offset, done); });
    ASSERT_TRUE(last) << describe(query) << " before " << offset;
    EXPECT_EQ(last->match, previous) << describe(query) << " before " << offset;
    EXPECT_TRUE(last->status.isComplete()) << last->status.message();

    const ByteRange window{offset, offset + 5};
    // A search may give no answer for a window, and then nothing is compared.
    if (auto visible = search.matchesInWindow(query, window)) {
      std::vector<Match> overlapping;
      for (const Match& match : all) {
        // Both ranges are half-open: for window 10..15, a match at 8..10 is outside and one at
        // 14..16 overlaps.
        if (match.range.lower < window.upper && window.lower < match.range.upper) overlapping.push_back(match);
      }
      EXPECT_EQ(*visible, overlapping) << describe(query) << " window at " << offset;
    }
  }
  AllMatchesRun highlighted = awaitAllMatches(search, query);
  EXPECT_EQ(highlighted.matches, all) << describe(query);
  EXPECT_EQ(highlighted.count, int64_t(all.size())) << describe(query);
  EXPECT_TRUE(highlighted.status.isComplete());
  RangesRun ranges = awaitAllRanges(search, query);
  EXPECT_TRUE(ranges.delivered);
  EXPECT_EQ(ranges.ranges, rangesOf(all)) << describe(query);
  EXPECT_TRUE(ranges.status.isComplete());
}

}  // namespace quarn::test
