/*
 * Checks how an index of line starts is filled, queried, reported on and continued after an
 * append. Many tests hand a provider to buildIndex, which runs the real builder and waits on the
 * main queue for a report of finish or failure. Others attach a builder that does nothing and call
 * begin, append, finish or fail on the index themselves. Scripted providers and FakeHost supply
 * short, empty, oversized or invalid answers. One rule explains many expected counts: until an
 * index has finished, its last known start is held back, because the end of that line is not known
 * yet.
 */
#include "Model/LineIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/LineIndexBound.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::ManualScheduler;
using quarn::test::ScriptedProvider;
using quarn::test::toBytes;

namespace {

struct Built {
  std::shared_ptr<LineIndex> index;
  std::vector<LineIndex::Progress> reports;
};

// Builds an index on the global pool and waits for its final report on the main queue.
std::unique_ptr<Built> buildIndex(std::shared_ptr<ContentProvider> provider, int64_t chunkSize) {
  // Lives on the heap because the callback keeps a raw pointer to it: returning the unique_ptr
  // moves the ownership but not the object, so the pointer stays good while the caller holds the
  // result.
  auto built = std::make_unique<Built>();
  Built* raw = built.get();
  built->index = LineIndex::make(std::move(provider), chunkSize, std::make_shared<MainQueueScheduler>(),
                                 [raw](const LineIndex::Progress& p) { raw->reports.push_back(p); });
  built->index->start();
  // Only the last report is looked at, as earlier ones may tell of progress. A failure ends the
  // wait too, so tests of broken providers need not sit out the ten seconds.
  bool done = MainQueue::runUntil(
      [raw] { return !raw->reports.empty() && (raw->reports.back().finished || raw->reports.back().failed); }, 10s);
  // EXPECT rather than ASSERT, which can only be used in a function returning void.
  EXPECT_TRUE(done) << "index did not finish";
  return built;
}

// Asks for line after line until there is no answer, so it lists the lines below lineCount and not
// every start the index knows. For "abc\n" it gives {0}; the start at 4, the end of the file, is
// left out.
std::vector<int64_t> startsOf(const LineIndex& index) {
  std::vector<int64_t> starts;
  for (int64_t line = 0;; ++line) {
    auto start = index.lineStart(line);
    if (!start) break;
    starts.push_back(*start);
  }
  return starts;
}

// A builder that does nothing, so tests can drive the sink by hand.
struct IdleBuilder final : LineIndexBuilder {
  void build(const std::shared_ptr<LineIndexSink>&) override {}
};

// The test plays the builder's part by calling the index as a sink. The reports vector is held by
// pointer and must outlive the index and whatever the scheduler still has queued.
std::shared_ptr<LineIndex> manualIndex(std::shared_ptr<ContentProvider> provider,
                                       std::shared_ptr<CallbackScheduler> scheduler,
                                       std::vector<LineIndex::Progress>* reports) {
  return LineIndex::make(std::move(provider), std::make_shared<IdleBuilder>(), std::move(scheduler),
                         [reports](const LineIndex::Progress& p) { reports->push_back(p); });
}

}  // namespace

TEST(LineIndexTest, ScansAgreeForEveryChunkSize) {
  struct Case {
    std::string content;
    std::vector<int64_t> lineStarts;  // as lineStart(line) answers, i.e. lines below lineCount
    int64_t displayLineCount;
  };
  // A start equal to the file's size is no line for lineCount but is one on display: "abc\n" has
  // one line and shows two, and an empty file has none and shows one. In "a\r\nb\n\nlast" the line
  // feeds are at 2, 4 and 5, so lines start at 3, 5 and 6. After a byte-order mark the first line
  // starts at 3.
  const Case cases[] = {
      {"", {}, 1},
      {"abc\n", {0}, 2},
      {"abc", {0}, 1},
      {"a\r\nb\n\nlast", {0, 3, 5, 6}, 4},
      {"\n\n\n", {0, 1, 2}, 4},
      {"\xEF\xBB\xBF"
       "ab\ncd",
       {3, 6},
       2},
      {"\xEF\xBB\xBF", {}, 1},
  };
  // Chunks of one or two bytes split the byte-order mark and the carriage return from its line
  // feed; the largest takes each content in one read.
  for (int64_t chunk : {int64_t(1), int64_t(2), int64_t(3), int64_t(7), int64_t(4 << 20)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + " content size " + std::to_string(c.content.size()));
      auto built = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes(c.content)), chunk);
      const LineIndex& index = *built->index;
      ASSERT_TRUE(index.isFinished());
      EXPECT_EQ(startsOf(index), c.lineStarts);
      EXPECT_EQ(index.lineCount(), int64_t(c.lineStarts.size()));
      EXPECT_EQ(index.displayLineCount(), c.displayLineCount);
      EXPECT_TRUE(built->reports.back().finished);
      EXPECT_FALSE(built->reports.back().failed);
      EXPECT_EQ(built->reports.back().lineCount, index.lineCount());
    }
  }
}

TEST(LineIndexTest, LineQueries) {
  auto built = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes("abc\n")), 4);
  const LineIndex& index = *built->index;
  // The text of a line ends before its line feed, which is at 3 here.
  EXPECT_EQ(index.textByteRange(0), (ByteRange{0, 3}));
  EXPECT_EQ(index.newlineOffset(0), 3);
  EXPECT_EQ(index.lineStart(1), std::nullopt);
  EXPECT_EQ(index.textByteRange(1), std::nullopt);
  EXPECT_EQ(index.newlineOffset(1), std::nullopt);
  EXPECT_EQ(index.newlineCount(), 1);

  auto empty = buildIndex(std::make_shared<InMemoryContentProvider>(Bytes{}), 4);
  EXPECT_EQ(empty->index->textByteRange(0), std::nullopt);
  EXPECT_EQ(empty->index->lineCount(), 0);

  auto open = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes("ab\ncd")), 4);
  // The last line has no line feed, so its text runs to the end of the file, at 5.
  EXPECT_EQ(open->index->textByteRange(1), (ByteRange{3, 5}));
  EXPECT_EQ(open->index->newlineOffset(1), std::nullopt);
}

TEST(LineIndexTest, UnfinishedIndexHoldsBackTheLastLine) {
  std::vector<LineIndex::Progress> reports;
  auto index = manualIndex(std::make_shared<InMemoryContentProvider>(toBytes("abc\ndef\nghi")),
                           std::make_shared<ManualScheduler>(), &reports);
  index->begin(0);
  index->append(std::vector<int64_t>{4, 8});
  // Three starts are known, 0, 4 and 8, but the line at 8 may still be growing. finish() releases
  // it, and the count becomes 3.
  EXPECT_EQ(index->lineCount(), 2);
  EXPECT_EQ(index->displayLineCount(), 2);
  EXPECT_EQ(index->newlineCount(), 2);
  // Counts the line feeds that lie before an offset. The first one is at 3, so offset 3 still
  // answers 0 and offset 4 answers 1; an offset past the end answers with all that are known.
  const std::pair<int64_t, int64_t> newlinesBefore[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {100, 2}};
  for (auto [offset, expected] : newlinesBefore) EXPECT_EQ(index->newlines(offset), expected) << offset;
  index->finish();
  EXPECT_EQ(index->lineCount(), 3);
}

TEST(LineIndexTest, FinishedIndexIgnoresFurtherInput) {
  std::vector<LineIndex::Progress> reports;
  auto scheduler = std::make_shared<ManualScheduler>();
  auto index = manualIndex(std::make_shared<InMemoryContentProvider>(toBytes("a\nb")), scheduler, &reports);
  index->begin(0);
  index->append(std::vector<int64_t>{2});
  index->finish();
  index->append(std::vector<int64_t>{9});
  index->fail("late");
  // A late begin must not move the first line from 0 to 5, just as the late append must not add a
  // line and the late failure must not undo the finish.
  index->begin(5);
  EXPECT_FALSE(index->isFailed());
  EXPECT_EQ(index->lineCount(), 2);
  EXPECT_EQ(index->lineStart(0), 0);
  scheduler->runAll();
  // The one report comes from finish(); the calls after it add none.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].finished);
}

TEST(LineIndexTest, CancelDropsQueuedReportsAndStopsStarting) {
  std::vector<LineIndex::Progress> reports;
  auto scheduler = std::make_shared<ManualScheduler>();
  auto index = manualIndex(std::make_shared<InMemoryContentProvider>(toBytes("a\nb")), scheduler, &reports);
  index->begin(0);
  index->publishProgress();
  index->publishProgress();
  index->cancel();
  // Neither the reports asked for before the cancel nor a finish after it may reach the callback.
  index->finish();
  EXPECT_TRUE(index->isCancelled());
  scheduler->runAll();
  EXPECT_TRUE(reports.empty());
  index->start();  // after cancel: nothing runs
  EXPECT_EQ(scheduler->pending(), 0u);
}

TEST(LineIndexTest, FailureDropsEarlierReportsButDeliversItsOwn) {
  std::vector<LineIndex::Progress> reports;
  auto scheduler = std::make_shared<ManualScheduler>();
  auto index = manualIndex(std::make_shared<InMemoryContentProvider>(toBytes("a\nb\nc")), scheduler, &reports);
  index->begin(0);
  index->append(std::vector<int64_t>{2});
  index->publishProgress();
  index->append(std::vector<int64_t>{4});
  index->fail("broken");
  scheduler->runAll();
  // The progress published before the failure is dropped, so a listener hears of the failure
  // alone. Its count is 2 although the starts 0, 2 and 4 are known: a failed index never finished,
  // so the last is held back.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].failed);
  EXPECT_FALSE(reports[0].finished);
  EXPECT_EQ(reports[0].lineCount, 2);
  EXPECT_EQ(index->failureMessage(), "broken");
}

TEST(LineIndexTest, RetriesAnEmptyChunkOnce) {
  std::atomic<bool> failedOnce{false};
  auto provider = std::make_shared<ScriptedProvider>(toBytes("ab\ncd\nef\n"), [&](UByteRange in, Bytes honest) {
    // The flag is set only by a read that starts at byte 3, since the test of the offset comes
    // first. That read gets nothing and the next one there gets the real bytes. The flag is atomic
    // because reads come from the builder's threads.
    if (in.lower == 3 && !failedOnce.exchange(true)) return Bytes{};
    return honest;
  });
  auto built = buildIndex(provider, 3);
  EXPECT_TRUE(built->index->isFinished());
  EXPECT_EQ(startsOf(*built->index), (std::vector<int64_t>{0, 3, 6}));
}

TEST(LineIndexTest, ContinuesAfterShortChunks) {
  // Every answer is at most two bytes, whatever was asked.
  auto provider = std::make_shared<ScriptedProvider>(toBytes("a\nbcd\nefgh\n"), [](UByteRange, Bytes honest) {
    // Without the test, resize would pad a one-byte answer with a zero byte the file does not
    // have.
    if (honest.size() > 2) honest.resize(2);
    return honest;
  });
  auto built = buildIndex(provider, 5);
  EXPECT_TRUE(built->index->isFinished());
  // The line feeds are at 1, 5 and 10. The last one gives a start at 11, the end of the file,
  // which is not listed.
  EXPECT_EQ(startsOf(*built->index), (std::vector<int64_t>{0, 2, 6}));
}

TEST(LineIndexTest, UnreadableChunkFailsVisiblyAndKeepsWhatWasFound) {
  // With chunks of three bytes, "ab\n" and "cd\n" are read whole and the third chunk gets nothing,
  // even when retried. The message names byte 6, the first that could not be read, and the two
  // line feeds before it stay known.
  auto provider = std::make_shared<ScriptedProvider>(
      toBytes("ab\ncd\nef\ngh\n"), [](UByteRange in, Bytes honest) { return in.lower >= 6 ? Bytes{} : honest; });
  auto built = buildIndex(provider, 3);
  const LineIndex& index = *built->index;
  EXPECT_FALSE(index.isFinished());
  ASSERT_TRUE(index.isFailed());
  EXPECT_EQ(index.failureMessage(), "Could not read the document at byte 6. Reopen the file to retry.");
  EXPECT_TRUE(built->reports.back().failed);
  EXPECT_FALSE(built->reports.back().finished);
  EXPECT_EQ(index.newlineCount(), 2);
  EXPECT_EQ(index.lineCount(), 2);  // one below the starts known: the index is not finished
}

TEST(LineIndexTest, OversizedChunkIsAFailure) {
  auto provider = std::make_shared<ScriptedProvider>(toBytes("abcdef"), [](UByteRange in, Bytes honest) {
    // The chunk at 3 comes back with four bytes where three were asked for. An answer that is too
    // long is reported like an unreadable one instead of being cut to size.
    if (in.lower == 3) honest.push_back('!');
    return honest;
  });
  auto built = buildIndex(provider, 3);
  EXPECT_EQ(built->index->failureMessage(), "Could not read the document at byte 3. Reopen the file to retry.");
}

TEST(LineIndexTest, UnreadableHeaderFailsWithTheProbesMessage) {
  // With nothing readable at all, the check of the header fails before any chunk is scanned, so
  // the message is its own and not the one for a chunk.
  auto provider = std::make_shared<ScriptedProvider>(toBytes("abcdef"), [](UByteRange, Bytes) { return Bytes{}; });
  auto built = buildIndex(provider, 3);
  EXPECT_EQ(built->index->failureMessage(), "Could not read the document header (byte 0).");
}

TEST(LineIndexTest, ManyLines) {
  std::string content;
  const int lines = 200'000;
  for (int i = 0; i < lines; ++i) content += "line " + std::to_string(i) + "\n";
  auto built = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes(content)), 4096);
  const LineIndex& index = *built->index;
  ASSERT_EQ(index.lineCount(), lines);
  int64_t expectedStart = 0;
  for (int i = 0; i < lines; ++i) {
    ASSERT_EQ(index.lineStart(i), expectedStart) << i;
    if (i % 9973 == 0) {
      EXPECT_EQ(index.newlines(expectedStart), i);
      EXPECT_EQ(index.newlines(expectedStart - 1), std::max(0, i - 1));
    }
    expectedStart += int64_t(std::to_string(i).size()) + 6;
  }
}

namespace {

// Delivers its batches on a thread of its own, as a transport would, and returns once they are in.
class FakeHost final : public ContentProvider, public HostLineIndexing {
 public:
  using Batches = std::vector<std::pair<std::vector<int64_t>, bool>>;
  // A batch is a run of line starts and whether it is the last one. The ending is what indexLines
  // returns once all batches are delivered: a reason for stopping, or nothing.
  FakeHost(Bytes data, Batches batches, std::optional<std::string> ending = std::nullopt)
      : data_(std::move(data)), batches_(std::move(batches)), ending_(std::move(ending)) {}
  uint64_t byteCount() const override { return data_.size(); }
  Bytes bytes(UByteRange in) override {
    // Clamps the end to the data; a range that begins at or past the end gets no bytes.
    uint64_t hi = std::min<uint64_t>(in.upper, data_.size());
    return in.lower < hi ? Bytes(data_.begin() + ptrdiff_t(in.lower), data_.begin() + ptrdiff_t(hi)) : Bytes{};
  }
  std::string storageDescription() override { return "Host"; }
  std::optional<std::string> indexLines(const Progress& onProgress) override {
    std::thread([&] {
      for (const auto& [starts, done] : batches_) onProgress(starts, done);
    }).join();
    return ending_;
  }

 private:
  Bytes data_;
  Batches batches_;
  std::optional<std::string> ending_;
};

}  // namespace

// The host counts from 0 and does not allow for the mark, so its first start becomes 3 while 6 and
// 9 stay as sent. The empty first batch must do no harm, neither ending the index nor standing in
// for the first start.
TEST(LineIndexTest, HostIndexCorrectsTheFirstStartAfterAMark) {
  auto host = std::make_shared<FakeHost>(toBytes("\xEF\xBB\xBF"
                                                 "ab\ncd\nef"),
                                         FakeHost::Batches{{{}, false}, {{0, 6}, false}, {{9}, true}});
  auto built = buildIndex(host, 4 << 20);
  EXPECT_TRUE(built->index->isFinished());
  EXPECT_EQ(startsOf(*built->index), (std::vector<int64_t>{3, 6, 9}));
  EXPECT_GE(built->reports.size(), 1u);
}

// A host whose answer ends early, or whose starts cannot be a line index of the file, fails the
// index with a reason instead of leaving it unfinished for ever.
TEST(LineIndexTest, HostThatStopsOrSendsAnInvalidIndexFailsTheIndex) {
  const std::string invalid =
      "Remote line indexing failed: the host sent an invalid line index. Reopen the file to retry.";
  struct Case {
    const char* name;
    std::string content;
    FakeHost::Batches batches;
    std::optional<std::string> ending;
    std::string message;
    int64_t lineCount;  // lines kept before the failure
  };
  // A batch with a bad start adds no lines, not even for the good starts in front of it: {0, 3, 9}
  // on eight bytes leaves 0 lines. Batches accepted earlier stay, so {0, 3} followed by {3, 6}
  // leaves one line, the start at 3 being held back. An empty file still needs its first start,
  // and a start at 2 would lie within the three bytes of the mark.
  const Case cases[] = {
      {"connection lost",
       "ab\ncd\nef",
       {{{0, 3}, false}},
       "connection closed",
       "Remote line indexing failed: connection closed. Reopen the file to retry.",
       1},
      {"agent error",
       "ab\ncd\nef",
       {{{0}, false}},
       "index failed: Input/output error",
       "Remote line indexing failed: index failed: Input/output error. Reopen the file to retry.",
       0},
      {"silent end",
       "ab\ncd\nef",
       {{{0, 3}, false}},
       std::nullopt,
       "Remote line indexing failed: the host ended the index early. Reopen the file to retry.",
       1},
      {"descending", "ab\ncd\nef", {{{0, 6, 3}, true}}, std::nullopt, invalid, 0},
      {"repeated across batches", "ab\ncd\nef", {{{0, 3}, false}, {{3, 6}, true}}, std::nullopt, invalid, 1},
      {"beyond the end", "ab\ncd\nef", {{{0, 3, 9}, true}}, std::nullopt, invalid, 0},
      {"negative", "ab\ncd\nef", {{{0, -1}, true}}, std::nullopt, invalid, 0},
      {"not from 0", "ab\ncd\nef", {{{3, 6}, true}}, std::nullopt, invalid, 0},
      {"no line at all", "", {{{}, true}}, std::nullopt, invalid, 0},
      {"inside the mark", "\xEF\xBB\xBF\nab", {{{0, 2, 4}, true}}, std::nullopt, invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = buildIndex(std::make_shared<FakeHost>(toBytes(c.content), c.batches, c.ending), 4 << 20);
    const LineIndex& index = *built->index;
    EXPECT_FALSE(index.isFinished());
    EXPECT_TRUE(index.isFailed());
    EXPECT_EQ(index.failureMessage(), c.message);
    EXPECT_EQ(index.lineCount(), c.lineCount);
    ASSERT_FALSE(built->reports.empty());
    EXPECT_TRUE(built->reports.back().failed);
  }
  // The last start may be the end of a file that ends with a line feed; after done the host's
  // closing text is not a failure.
  auto built = buildIndex(std::make_shared<FakeHost>(toBytes("ab\n"), FakeHost::Batches{{{0, 3}, true}}), 4 << 20);
  EXPECT_TRUE(built->index->isFinished());
  EXPECT_EQ(built->index->displayLineCount(), 2);
}

namespace {

// Content that another program appended to, read through a provider that counts the bytes it
// served from before the old end.
struct Appended {
  // The parameter has been moved from by the time the second member is set, so that one reads
  // this->before. This relies on before being declared ahead of after, as members are initialised
  // in the order of declaration.
  Appended(std::string before, std::string added) : before(std::move(before)), after(this->before + added) {}

  // The provider's callback refers to this object, which must therefore outlive the provider and
  // any index reading from it.
  std::shared_ptr<ContentProvider> grown() {
    const int64_t oldEnd = int64_t(before.size());
    return std::make_shared<ScriptedProvider>(toBytes(after), [this, oldEnd](UByteRange range, Bytes bytes) {
      // Adds the part of the read that lies before the old end. With an old end of 100, a read of
      // 90 to 120 adds 10; one of 110 to 120 would give -10 and adds 0.
      oldBytesRead += std::max<int64_t>(std::min<int64_t>(int64_t(range.upper), oldEnd) - int64_t(range.lower), 0);
      return bytes;
    });
  }

  std::string before;
  std::string after;
  std::atomic<int64_t> oldBytesRead{0};
};

// Starts the index and waits for its final report.
void finish(const std::shared_ptr<LineIndex>& index, std::vector<LineIndex::Progress>& reports) {
  index->start();
  // Waits for success only: an index that fails runs into the timeout and so fails the test.
  EXPECT_TRUE(MainQueue::runUntil([&] { return !reports.empty() && reports.back().finished; }, 10s));
}

// numbered(7, 2) gives "entry 7\nentry 8\n". The numbers make lines differ in content and, as
// digits are added, in length.
std::string numbered(int from, int count, const char* ending = "\n") {
  std::string text;
  for (int i = from; i < from + count; ++i) text += "entry " + std::to_string(i) + ending;
  return text;
}

}  // namespace

TEST(LineIndexTest, AnAppendIsIndexedFromTheOldEndWithoutReadingTheOldBytesAgain) {
  struct Case {
    const char* what;
    std::string before;
    std::string added;
  };
  const std::string big = numbered(0, 120'000);  // about 1.4 MB
  // Bytes added to a cut line must lengthen it and not begin a new one. After whole lines, the
  // start at the old end, which the old index did not count as a line, becomes one as soon as a
  // byte follows it.
  const Case cases[] = {
      {"whole lines after whole lines", big, numbered(120'000, 3)},
      {"the end of a cut line and more", big + "entry 120000 sta", "rted\nentry 120001\n"},
      {"a cut line after whole lines", big, "entry without its end"},
      {"one byte", big, "\n"},
      {"after a byte-order mark", "\xEF\xBB\xBF" + big, numbered(0, 2)},
      {"more than a block of lines", std::string(600'000, '\n'), std::string(600'000, '\n') + "tail"},
      {"a short document", "ab\ncd", "ef\ngh\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto old = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes(c.before)), 4096);
    const std::vector<int64_t> oldStarts = startsOf(*old->index);
    ASSERT_TRUE(old->index->tailDigest());
    EXPECT_EQ(old->index->tailDigest()->end, int64_t(c.before.size()));

    Appended file(c.before, c.added);
    std::vector<LineIndex::Progress> reports;
    auto next = old->index->continuing(file.grown(), 4096, std::make_shared<MainQueueScheduler>(),
                                       [&](const LineIndex::Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(next);
    // The scan begins at the old size, even in the middle of a cut line, whose start is already
    // known.
    EXPECT_EQ(next->scanStart(), int64_t(c.before.size()));
    finish(next, reports);

    auto fresh = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes(file.after)), 4096);
    // An index built from scratch over the grown content is the measure: the continued one must
    // give the same starts, counts and digest.
    EXPECT_EQ(startsOf(*next), startsOf(*fresh->index));
    EXPECT_EQ(next->lineCount(), fresh->index->lineCount());
    EXPECT_EQ(next->newlines(int64_t(file.after.size())), fresh->index->newlines(int64_t(file.after.size())));
    EXPECT_EQ(next->tailDigest(), fresh->index->tailDigest()) << "it can be continued in turn";
    // The check of the old end and the new digest read at most the old content's last 64 KiB each.
    EXPECT_LE(file.oldBytesRead, 2 * TailDigest::kLength);
    // The old index shares its line starts and still answers as before.
    EXPECT_EQ(startsOf(*old->index), oldStarts);
    // The same growth was accepted above, so this refusal can only come from the index having been
    // continued already. It follows the check of oldBytesRead because this provider would add to
    // the same counter.
    EXPECT_FALSE(old->index->continuing(file.grown(), 4096, std::make_shared<MainQueueScheduler>(), nullptr))
        << "an index is continued once";
  }
}

TEST(LineIndexTest, ContentThatDidNotOnlyGrowIsNotContinued) {
  const std::string before = numbered(0, 20'000);
  struct Case {
    const char* what;
    std::string after;
  };
  std::string rewrittenTail = before + "more\n";
  // Turns the last old line into "enXry 19999". The content is longer and no line feed has moved,
  // so neither the size nor the line starts give the change away; only comparing the old tail
  // does.
  rewrittenTail[before.size() - 10] = 'X';
  const Case cases[] = {
      {"the same size", before},
      {"shorter", before.substr(0, before.size() - 1)},
      {"a byte changed near the old end", rewrittenTail},
      {"the old end rewritten", before.substr(0, before.size() - 1) + "!\nmore\n"},
  };
  auto old = buildIndex(std::make_shared<InMemoryContentProvider>(toBytes(before)), 4096);
  for (const Case& c : cases) {
    EXPECT_FALSE(old->index->continuing(std::make_shared<InMemoryContentProvider>(toBytes(c.after)), 4096,
                                        std::make_shared<MainQueueScheduler>(), nullptr))
        << c.what;
  }
  // An index still scanning has no digest yet.
  std::vector<LineIndex::Progress> reports;
  auto running = manualIndex(std::make_shared<InMemoryContentProvider>(toBytes(before)),
                             std::make_shared<MainQueueScheduler>(), &reports);
  // Here the content really did grow, which leaves the missing digest as the only ground for
  // refusal.
  running->begin(0);
  EXPECT_FALSE(running->continuing(std::make_shared<InMemoryContentProvider>(toBytes(before + "x\n")), 4096,
                                   std::make_shared<MainQueueScheduler>(), nullptr));
}

// An index whose starts would take line indexes past their memory bound fails with a message that
// says so, keeping the lines before; its document still reads whole, by offset. For a local scan of a
// real file and for a host's index alike.
TEST(LineIndexTest, IndexPastTheMemoryBoundFailsAndTheDocumentStaysReadable) {
  const int64_t blockLines = int64_t(test::LineIndexBound::blockLines());
  std::string content;
  // Two and a half blocks of lines, three bytes each, so line n starts at 3n.
  for (int64_t line = 0; line < 2 * blockLines + blockLines / 2; ++line) content += "ab\n";
  test::TempDir dir;
  test::writeFile(dir / "lines.txt", content);
  FakeHost::Batches batches;
  for (int64_t start = 0; start < int64_t(content.size()); start += 3) {
    // Opens a new batch every 100,000 lines. Start 0 opens the first, so there is always a batch
    // for back() to return.
    if (start % 300'000 == 0) batches.push_back({{}, false});
    batches.back().first.push_back(start);
  }
  // Only the last batch says the index is complete.
  batches.back().second = true;

  // Must be in place before the buffers below build their indexes, and stays so until the end of
  // the test.
  const test::LineIndexBound bound(2.5);
  // Two blocks of starts fit and the third does not. The index has not finished, so the last start
  // kept is held back: one line fewer than two blocks hold.
  const int64_t kept = 2 * blockLines - 1;
  // Stops at the parenthesis because the rest of the message is not fixed by the test; hence the
  // comparison by prefix below.
  const std::string message = "Indexing stopped after line " + std::to_string(kept) +
                              ": line indexes would take more than half of this computer's memory (";
  const struct {
    const char* name;
    std::shared_ptr<ContentProvider> provider;
  } cases[] = {
      {"local file", std::make_shared<LocalFileProvider>(dir / "lines.txt")},
      {"host", std::make_shared<FakeHost>(toBytes(content), batches)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = std::make_shared<PieceTableBuffer>(c.provider, int64_t(1) << 20, std::make_shared<MainQueueScheduler>());
    // The wait has to end for a failed index as well, since failure is what both cases lead to.
    ASSERT_TRUE(test::waitForIndex(*buffer));
    const LineIndex& index = *buffer->index();
    EXPECT_TRUE(index.isFailed());
    EXPECT_TRUE(index.failureMessage().value_or("").starts_with(message)) << index.failureMessage().value_or("");
    EXPECT_LE(index.memoryBytes(), LineStartBlocks::memoryBound());
    EXPECT_EQ(buffer->lineCount(), kept);
    EXPECT_EQ(index.lineStart(kept - 1), 3 * (kept - 1));
    EXPECT_EQ(buffer->lineText(kept - 1), "ab");
    // Without a complete index the buffer can be read but not edited.
    EXPECT_FALSE(buffer->isEditable());
    EXPECT_EQ(test::contentOf(*buffer), content);
  }
}
