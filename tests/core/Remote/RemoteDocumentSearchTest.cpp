// Remote document search against a real `quarn --agent` child on pipes, reached through the
// transport by a host that searches as the remote content provider does.
#include "Search/RemoteDocumentSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "Remote/AgentTransport.h"
#include "Search/DocumentSearchers.h"
#include "Search/SearchSession.h"
#include "TestProgramPaths.h"
#include "platform/Dispatch.h"
#include "support/AgentPeer.h"
#include "support/EditingFixtures.h"
#include "support/SearchSupport.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

const std::string kBOM = "\xEF\xBB\xBF";

// Searches an open file through the agent: the range is clamped to the file, and only matches
// inside it count.
class AgentFileHost final : public HostSearchable {
 public:
  AgentFileHost(std::shared_ptr<AgentTransport> transport, int64_t handle, int64_t fileSize, double timeout)
      : transport(std::move(transport)), handle(handle), fileSize(fileSize), timeout(timeout) {}

  HostSearchStatus search(const SearchQuery& query, ByteRange in,
                          const std::function<void(ByteRange)>& onMatch) override {
    // Clamping comes first, so a range wholly outside the file turns empty and returns without a
    // request. With a 20-byte file, {16, 27} becomes {16, 20}, and {25, 30} becomes {20, 20}.
    const ByteRange range{std::clamp<int64_t>(in.lower, 0, fileSize), std::clamp<int64_t>(in.upper, 0, fileSize)};
    if (range.isEmpty()) return HostSearchStatus::finished();
    HostSearchStatus status;
    // The callback writes to the local status by reference, and status is returned right after, so
    // this relies on stream making its callbacks before it returns.
    transport->stream(
        AgentRequest::search(handle, query.pattern, range.lower, range.count(), query.caseSensitive, query.wholeWord),
        timeout, [&](const AgentResponse& response) {
          if (auto* match = response.as<AgentResponse::Match>()) {
            const ByteRange found{match->start, match->start + match->length};
            // A match has to start inside the range, hold at least one byte and end no later than
            // the range does. In {0, 11} a match of 4 bytes at 6 is {6, 10} and passes, while one
            // at 9 is {9, 13} and is dropped.
            if (range.contains(found.lower) && found.count() >= 1 && found.upper <= range.upper) {
              onMatch(found);
            }
          } else if (auto error = response.errorMessage()) {
            // Matches passed on before the error stay delivered. Only the status tells the caller
            // that the window is not complete.
            status = HostSearchStatus::failed(*error);
          }
        });
    // The range is kept as the caller gave it, before clamping, so tests can see exactly which
    // windows were computed. Ranges that clamp to nothing return earlier and are not recorded.
    asked.push_back(in);
    return status;
  }

  const std::shared_ptr<AgentTransport> transport;
  const int64_t handle;
  const int64_t fileSize;
  const double timeout;
  // Only the search's queue asks; tests read it once the results are in.
  std::vector<ByteRange> asked;
};

// A real agent with the file open.
struct Agent {
  // The steps build on each other: the child supplies the descriptors for the transport, the
  // transport opens the file, and the answer supplies the handle and size for the host. If opening
  // fails, the size is 0, so every range clamps to nothing and the host sends no search with the
  // handle -1.
  explicit Agent(const std::filesystem::path& file, double timeout = AgentTransport::kStreamTimeout) {
    child = std::make_unique<LocalAgentChild>(QUARN_BINARY);
    auto [input, output] = child->releaseConversation();
    transport = AgentTransport::make(input, output, child->process());
    auto opened = transport->request(AgentRequest::open(file.string()), 30);
    auto* answer = opened.as<AgentResponse::Opened>();
    EXPECT_TRUE(answer) << opened.errorMessage().value_or("");
    size = answer ? answer->byteCount : 0;
    host = std::make_shared<AgentFileHost>(transport, answer ? answer->handle : -1, size, timeout);
  }
  // The transport is closed explicitly because the host shares ownership of it, and a search may
  // still hold the host. The body also runs before the members go, so the transport is closed
  // while the child object still exists.
  ~Agent() { transport->close(); }

  std::unique_ptr<LocalAgentChild> child;
  std::shared_ptr<AgentTransport> transport;
  std::shared_ptr<AgentFileHost> host;
  int64_t size = 0;
};

// Waits until every operation queued before on the search's serial queue is done and delivered.
void waitForQueue(RemoteDocumentSearch& search) {
  // The empty pattern serves only as a marker, and what it finds does not matter. The ASSERT
  // leaves this helper alone, so on failure the calling test goes on.
  ASSERT_TRUE(awaitMatch([&](auto done) { return search.firstMatch({"", true, false}, 0, done); }));
}

// Takes a start and a length and gives the optional form that a navigation result holds: at(100,
// 3) is the match {100, 103}.
std::optional<Match> at(int64_t start, int64_t length) { return Match{{start, start + length}}; }

}  // namespace

// The same random documents and queries as the local search, in windows of a few bytes, with and
// without a byte-order mark before the document.
TEST(RemoteDocumentSearchTest, AgreesWithTheReferenceInWindowsOfAFewBytes) {
  TempDir dir;
  // The fixed seed gives the same documents, windows and patterns on every run, so a failure can
  // be repeated.
  std::mt19937 random(9);
  for (const std::string& bom : {std::string(), kBOM}) {
    for (int round = 0; round < 3; ++round) {
      std::string document;
      // Documents have 10 to 99 bytes. One byte in eight is a space, which makes word boundaries,
      // and the small alphabet in both cases makes matches frequent and lets case sensitivity
      // change the result.
      for (size_t i = 0, n = random() % 90 + 10; i < n; ++i) document += random() % 8 == 0 ? ' ' : "abAB"[random() % 4];
      writeFile(dir / "doc", bom + document);
      Agent agent(dir / "doc");
      // Windows are 1 to 6 bytes and patterns 1 to 3 bytes, so matches often cross a window's end,
      // and a pattern can even be longer than the window.
      const int64_t chunk = int64_t(random() % 6) + 1;
      // The size passed in is the whole file's, mark included. The search takes the mark's length
      // off it, which the next check confirms.
      auto search = RemoteDocumentSearch::create(agent.host, agent.size, chunk, int64_t(bom.size()));
      EXPECT_EQ(search->byteCount, int64_t(document.size()));
      // Offsets before the start, at the end and past the end are included, because navigation
      // must accept them as well as positions within the text.
      std::vector<int64_t> offsets{-2, 0, int64_t(document.size()), int64_t(document.size()) + 3};
      for (int k = 0; k < 3; ++k) offsets.push_back(int64_t(random() % document.size()));
      for (bool caseSensitive : {false, true}) {
        for (bool wholeWord : {false, true}) {
          std::string pattern;
          for (size_t k = 0, m = random() % 3 + 1; k < m; ++k) pattern += "abAB"[random() % 4];
          SCOPED_TRACE("chunk " + std::to_string(chunk) + " bom " + std::to_string(bom.size()));
          expectSearchAgreesWithReference(*search, document, {pattern, caseSensitive, wholeWord}, offsets);
        }
      }
      // The answer here is nullopt, which is different from an empty list: it does not say that
      // the window has no matches.
      EXPECT_EQ(search->matchesInWindow({"a", true, false}, {0, 10}), std::nullopt);
    }
  }
}

TEST(RemoteDocumentSearchTest, OffsetsLeaveOutTheByteOrderMark) {
  TempDir dir;
  // The file has 23 bytes, 3 for the mark and 20 for the text, and the text is what document
  // offsets count from.
  writeFile(dir / "doc", kBOM + "0123456needle needle");
  Agent agent(dir / "doc");
  auto search = RemoteDocumentSearch::create(agent.host, agent.size, RemoteDocumentSearch::kChunk, 3);
  AllMatchesRun run = awaitAllMatches(*search, {"needle", true, false});
  EXPECT_EQ(run.matches, (std::vector<Match>{{{7, 13}}, {{14, 20}}}));  // file offsets 10 and 17
  EXPECT_EQ(agent.host->asked, (std::vector<ByteRange>{{3, 23}}));      // document 0..20
  EXPECT_TRUE(run.progress.empty());

  // A mark longer than the file is cut to it; nothing is left to search.
  auto empty = RemoteDocumentSearch::create(agent.host, 2, RemoteDocumentSearch::kChunk, 3);
  // The cut mark covers the whole 2-byte file, so the document length is 2 - 2 = 0 and does not go
  // negative.
  EXPECT_EQ(empty->bomLength, 2);
  EXPECT_EQ(empty->byteCount, 0);
}

TEST(RemoteDocumentSearchTest, AMatchAcrossWindowsIsReportedOnceByTheFirst) {
  TempDir dir;
  writeFile(dir / "doc", "......abcd......abcd");
  Agent agent(dir / "doc");
  // Windows of 8 split the 20 bytes at 8 and 16. The first "abcd" at {6, 10} crosses the split at
  // 8 and is found by the first window, which reads on to 11. The second window starts at 8, after
  // that match began, so it cannot report it again. The last match ends at 20, past the second
  // window's reach of 19, and is left to the third.
  auto search = RemoteDocumentSearch::create(agent.host, agent.size, 8, 0);
  EXPECT_EQ(awaitAllMatches(*search, {"abcd", true, false}).matches, (std::vector<Match>{{{6, 10}}, {{16, 20}}}));
  // Each window reaches three bytes past its end, never past the document's.
  EXPECT_EQ(agent.host->asked, (std::vector<ByteRange>{{0, 11}, {8, 19}, {16, 20}}));
  // This is a second scan over the same host and adds to its asked list, so the windows had to be
  // checked before it.
  RangesRun ranges = awaitAllRanges(*search, {"abcd", true, false});
  EXPECT_EQ(ranges.ranges, (std::vector<ByteRange>{{6, 10}, {16, 20}}));
  // More ranges than allowed: none, and the reason.
  auto limited = RemoteDocumentSearch::create(agent.host, agent.size, 8, 0, 1);
  // The limit is 1 and the document holds two matches. The list comes back empty instead of cut to
  // one, so a caller cannot take a part for the whole.
  RangesRun over = awaitAllRanges(*limited, {"abcd", true, false});
  EXPECT_TRUE(over.ranges.empty());
  EXPECT_EQ(over.status.message(), DocumentSearch::kTooManyMatchesMessage);
}

TEST(RemoteDocumentSearchTest, NavigationWrapsAcrossWindowsOfFourMebibytes) {
  TempDir dir;
  // At 5,100,000 bytes the document is longer than one window of 4,194,304, so the match at 100
  // lies in the first window and the one at 5,000,000 in the second.
  std::string document(5'100'000, '.');
  document.replace(100, 3, "abc");
  document.replace(5'000'000, 3, "abc");
  writeFile(dir / "doc", document);
  Agent agent(dir / "doc");
  auto search = RemoteDocumentSearch::create(agent.host, agent.size, RemoteDocumentSearch::kChunk, 0);
  const SearchQuery query{"abc", true, false};
  struct Case {
    bool forward;
    int64_t offset;
    std::optional<Match> expected;
  };
  // Going forward, a match must start at or after the offset: from 101 the one at 100 is passed
  // over, and from 5,000,001 the search wraps to 100. Going backward from 50 nothing lies before,
  // so it wraps to the last match. A match that ends exactly at the offset still counts backward,
  // as {5,000,000, 5,000,003} does from 5,000,003.
  const Case cases[] = {
      {false, 200, at(100, 3)},      {false, 50, at(5'000'000, 3)}, {true, 101, at(5'000'000, 3)},
      {true, 6'000'000, at(100, 3)}, {true, 5'000'001, at(100, 3)}, {false, 5'000'003, at(5'000'000, 3)},
  };
  for (const Case& c : cases) {
    auto result = awaitMatch([&](auto done) {
      return c.forward ? search->firstMatch(query, c.offset, done) : search->lastMatch(query, c.offset, done);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->match, c.expected) << c.forward << " " << c.offset;
    EXPECT_TRUE(result->status.isComplete());
  }
}

TEST(RemoteDocumentSearchTest, ACancelledSearchDeliversNothing) {
  TempDir dir;
  writeFile(dir / "doc", std::string(3'000, 'a'));
  Agent agent(dir / "doc");
  // Windows of 100 bytes make 30 of them for this document, so a full scan has many steps at which
  // a cancelled one could still deliver.
  auto search = RemoteDocumentSearch::create(agent.host, agent.size, 100, 0);
  int delivered = 0;
  search
      ->allMatches(
          {"a", true, false}, [&](const std::vector<Match>&) { ++delivered; }, {},
          [&](int64_t, const SearchStatus&) { ++delivered; })
      ->cancel();
  search->allRanges({"a", true, false}, [&](std::vector<ByteRange>, const SearchStatus&) { ++delivered; })->cancel();
  search->firstMatch({"a", true, false}, 0, [&](const MatchResult&) { ++delivered; })->cancel();
  // A count of zero right after cancelling would prove little, since a delivery could still be on
  // its way. The wait also keeps the counter, which the callbacks hold by reference, alive until
  // the queue has passed them.
  waitForQueue(*search);
  EXPECT_EQ(delivered, 0);
}

// A host that fails one window in a chosen way: the agent's own error, a connection closed
// before the window is asked, or a host that never answers (a second transport nobody serves,
// with a short time limit).
class FaultyHost final : public HostSearchable {
 public:
  enum class Fault { fails, closes, stalls };

  FaultyHost(Agent& agent, Fault fault, int64_t faultyOffset) : agent(agent), fault(fault), faultyOffset(faultyOffset) {
    // The transport gets one end of each pipe, and the -1 values below mark those ends as no
    // longer held by the pipe objects. The opposite ends stay open in this object, so a request
    // can be written while a read sees neither data nor end of file. That leaves the time limit as
    // the way out.
    silent = AgentTransport::make(fromNobody.read, toNobody.write, nullptr);
    fromNobody.read = -1;
    toNobody.write = -1;
  }
  ~FaultyHost() override { silent->close(); }

  HostSearchStatus search(const SearchQuery& query, ByteRange in,
                          const std::function<void(ByteRange)>& onMatch) override {
    // Counted before the fault is set, so the faulty window itself is left out and only later ones
    // add to the number.
    if (faulted) ++askedAfterFault;
    // The range tested is the widened one the search asks for. With windows of 10 and a two-byte
    // pattern the third asks {20, 31}, the only one that holds offset 25.
    if (in.contains(faultyOffset)) {
      faulted = true;
      switch (fault) {
        // The agent has not given out handle 999, so the refusal is a real answer from the agent
        // and the connection stays usable for later windows.
        case Fault::fails: return AgentFileHost(agent.transport, 999, agent.size, 30).search(query, in, onMatch);
        // After closing, control falls through to the ordinary search below, which then meets the
        // closed connection by itself.
        case Fault::closes: agent.transport->close(); break;
        case Fault::stalls: return AgentFileHost(silent, 1, agent.size, 0.2).search(query, in, onMatch);
      }
    }
    return agent.host->search(query, in, onMatch);
  }

  Agent& agent;
  const Fault fault;
  const int64_t faultyOffset;
  // Atomic because the search's queue writes these while the test's thread reads them.
  std::atomic<bool> faulted{false};
  std::atomic<int> askedAfterFault{0};
  TestPipe toNobody, fromNobody;
  std::shared_ptr<AgentTransport> silent;
};

TEST(RemoteDocumentSearchTest, AWindowThatFailsMakesTheResultIncomplete) {
  TempDir dir;
  std::string document;
  // The document is 60 bytes with "ab" at 4, 14, 24 and so on up to 54, one match in each window
  // of 10.
  for (int i = 0; i < 6; ++i) document += "....ab....";
  writeFile(dir / "doc", document);
  auto starts = [](std::vector<int64_t> list) {
    std::vector<Match> matches;
    for (int64_t s : list) matches.push_back(Match{{s, s + 2}});
    return matches;
  };
  struct Case {
    FaultyHost::Fault fault;
    std::vector<Match> found;
    std::string message;
    int askedAfterFault;
  };
  // The fault at offset 25 costs the window from 20 and its match at 24. After a failure or a
  // timeout the windows from 30, 40 and 50 are still asked, which makes three, and their matches
  // are kept.
  const Case cases[] = {
      {FaultyHost::Fault::fails, starts({4, 14, 34, 44, 54}),
       "Search stopped: the remote host could not search the file (bad handle).", 3},
      {FaultyHost::Fault::stalls, starts({4, 14, 34, 44, 54}), "Search stopped: the remote host did not answer.", 3},
      // A closed connection ends the scan at once instead of waiting on every later window.
      {FaultyHost::Fault::closes, starts({4, 14}), "Search stopped: the connection to the remote host was closed.", 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own agent, because the closing case leaves its transport unusable.
    Agent agent(dir / "doc");
    auto host = std::make_shared<FaultyHost>(agent, c.fault, 25);
    auto search = RemoteDocumentSearch::create(host, agent.size, 10, 0);
    AllMatchesRun run = awaitAllMatches(*search, {"ab", true, false});
    EXPECT_EQ(run.matches, c.found) << int(c.fault);
    EXPECT_EQ(run.status, SearchStatus::failed(c.message)) << int(c.fault);
    EXPECT_EQ(host->askedAfterFault, c.askedAfterFault) << int(c.fault);
    // Ranges are asked only after the count above is checked, since this scan sends more requests
    // and would raise it.
    RangesRun ranges = awaitAllRanges(*search, {"ab", true, false});
    EXPECT_TRUE(ranges.status.isFailed()) << int(c.fault);
  }
}

// The find session over a remote document whose host stops answering: the count is never taken
// for complete and Replace All refuses.
TEST(RemoteDocumentSearchTest, ADeadHostNeverGivesACompleteCount) {
  TempDir dir;
  std::string document;
  for (int i = 0; i < 6; ++i) document += "....ab....";
  writeFile(dir / "doc", document);
  Agent agent(dir / "doc");
  auto host = std::make_shared<FaultyHost>(agent, FaultyHost::Fault::stalls, 25);
  // The editing buffer holds the same text as the remote file, so a Replace All that went ahead
  // would visibly change it.
  ControllerHarness editing(document);
  auto target = std::make_shared<RecordingTarget>(editing.buffer, editing.controller);
  auto session = SearchSession::create();
  session->target = target;
  session->documentSearch = RemoteDocumentSearch::create(host, agent.size, 10, 0);
  session->run({"ab", true, false});
  ASSERT_TRUE(MainQueue::runUntil([&] { return session->failure().has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(session->failure(), SearchStatus::kHostDidNotAnswerMessage);
  EXPECT_FALSE(session->scanComplete());
  // The total stays 0 although windows did deliver matches, because a partial number could be
  // mistaken for the real one. The match at {4, 6}, from a window that answered, is still made
  // current.
  EXPECT_EQ(session->totalCount(), 0);
  EXPECT_EQ(target->current, (ByteRange{4, 6}));

  std::optional<ReplaceAllOutcome> outcome;
  session->replaceAll({"ab", true, false}, "cd", [&](const ReplaceAllOutcome& done) { outcome = done; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
  // No count is given, only the reason, and the text check below shows that not even the matches
  // already found were replaced.
  EXPECT_EQ(outcome, (ReplaceAllOutcome{std::nullopt, SearchStatus::kHostDidNotAnswerMessage}));
  EXPECT_EQ(editing.text(), document);
}

// A provider that can search on its host gets the remote search.
TEST(RemoteDocumentSearchTest, TheStandardSearchOfAHostedDocumentIsRemote) {
  // The provider is both a content source and a host that can search, and the second base is what
  // should lead to the remote search. Its 1,000 bytes less a mark of 3 give the 997 expected
  // below.
  class HostedProvider final : public ContentProvider, public HostSearchable {
   public:
    uint64_t byteCount() const override { return 1'000; }
    Bytes bytes(UByteRange) override { return {}; }
    std::string storageDescription() override { return "Hosted"; }
    HostSearchStatus search(const SearchQuery&, ByteRange, const std::function<void(ByteRange)>&) override {
      return HostSearchStatus::finished();
    }
  };
  auto search = std::dynamic_pointer_cast<RemoteDocumentSearch>(
      DocumentSearchers::standard(std::make_shared<HostedProvider>(), 3, [] { return nullptr; }));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->byteCount, 997);
  EXPECT_EQ(search->bomLength, 3);
  EXPECT_EQ(search->chunk, 4'194'304);
  EXPECT_TRUE(std::dynamic_pointer_cast<LocalDocumentSearch>(DocumentSearchers::standard(nullptr, 0, nullptr)));
}
