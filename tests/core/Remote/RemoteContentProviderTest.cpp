// The remote content provider against a real `quarn --agent` child on pipes, behind a relay that
// counts what the provider asks for; and against a peer the test plays by hand where the agent's
// answers must be bad or cut short.
#include "Remote/RemoteContentProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "Encoding/Base64.h"
#include "Model/CallbackScheduler.h"
#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/AgentTransport.h"
#include "Storage/LocalFileProvider.h"
#include "TestProgramPaths.h"
#include "platform/Dispatch.h"
#include "support/AgentPeer.h"
#include "support/RecordingAgent.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

constexpr int64_t P = RemoteContentProvider::kPageSize;
using ReadRange = AgentRequest::ReadRange;

// Bytes that differ from page to page, so a wrong page shows.
std::string patterned(int64_t size) {
  std::string text(size_t(size), '\0');
  for (int64_t i = 0; i < size; ++i) text[size_t(i)] = char('a' + (i * 7 + i / P) % 26);
  return text;
}

std::shared_ptr<RemoteContentProvider> openOver(const std::shared_ptr<AgentTransport>& transport,
                                                const std::filesystem::path& file) {
  auto answer = transport->request(AgentRequest::open(file.string()), AgentTransport::kRequestTimeout);
  auto* opened = answer.as<AgentResponse::Opened>();
  EXPECT_TRUE(opened) << answer.errorMessage().value_or("");
  if (!opened) return nullptr;
  return RemoteContentProvider::make(transport, opened->handle, opened->identity, opened->byteCount);
}

// A file on a recording agent, opened by a provider.
struct RemoteFile {
  explicit RemoteFile(const std::string& content) {
    writeFile(dir / "file", content);
    provider = openOver(agent.transport(), dir / "file");
  }
  std::vector<ReadRange> reads() {
    auto all = agent.requests<ReadRange>();
    std::erase_if(all, [&](const ReadRange& r) { return r.handle != provider->handle; });
    return all;
  }
  std::string read(int64_t lower, int64_t upper) {
    return toString(provider->bytes({uint64_t(lower), uint64_t(upper)}));
  }

  TempDir dir;
  RecordingAgent agent{QUARN_BINARY};
  std::shared_ptr<RemoteContentProvider> provider;
};

struct ReadyCounter {
  int calls = 0;
  std::function<void()> callback() {
    return [this] { ++calls; };
  }
  bool waitFor(int count) {
    return MainQueue::runUntil([&] { return calls >= count; }, 30s);
  }
};

}  // namespace

TEST(RemoteContentProviderTest, ReadsFetchWholePagesOnDemand) {
  const std::string content = patterned(P + 1);
  RemoteFile file(content);
  auto& provider = *file.provider;
  EXPECT_EQ(provider.byteCount(), uint64_t(P + 1));
  EXPECT_EQ(provider.storageDescription(), "Remote · host agent");

  // The last byte is the whole second page.
  EXPECT_EQ(file.read(P, P + 1), content.substr(size_t(P)));
  EXPECT_EQ(file.reads(), (std::vector<ReadRange>{{provider.handle, P, 1}}));
  // A read across both pages fetches only the missing one; reads past the end are cut at the end.
  EXPECT_EQ(file.read(P - 3, P + 50), content.substr(size_t(P - 3)));
  EXPECT_EQ(file.reads().size(), 2u);
  EXPECT_EQ(file.read(0, P + 1), content);
  EXPECT_EQ(file.read(P + 1, P + 9), "");
  EXPECT_EQ(file.read(9, 9), "");
  EXPECT_EQ(file.reads().size(), 2u);
  std::string into(10, '-');
  EXPECT_EQ(provider.read(uint64_t(P - 5), std::span(reinterpret_cast<uint8_t*>(into.data()), into.size())), 6u);
  EXPECT_EQ(into.substr(0, 6), content.substr(size_t(P - 5)));

  // A read fetches the next page ahead.
  auto again = openOver(file.agent.transport(), file.dir / "file");
  EXPECT_EQ(toString(again->bytes({0, 10})), content.substr(0, 10));
  EXPECT_TRUE(file.agent.waitFor([&](const auto& requests, const auto&) {
    return std::any_of(requests.begin(), requests.end(), [&](const RequestEnvelope& e) {
      return e.request == AgentRequest::readRange(again->handle, P, 1);
    });
  }));

  // An empty file fetches nothing at all.
  writeFile(file.dir / "empty", "");
  auto empty = openOver(file.agent.transport(), file.dir / "empty");
  EXPECT_TRUE(empty->bytes({0, 10}).empty());
  EXPECT_TRUE(empty->pendingRanges({0, 10}).empty());
  empty->warm({0, 10});
  EXPECT_EQ(file.agent.transport()->request(AgentRequest::ping(2), 30), AgentResponse::pong(2));
  const auto reads = file.agent.requests<ReadRange>();
  EXPECT_TRUE(std::none_of(reads.begin(), reads.end(), [&](const ReadRange& r) { return r.handle == empty->handle; }));
}

// Two warms of a page still being fetched send one request; the notification comes on the main
// queue once per fetched page.
TEST(RemoteContentProviderTest, WarmFetchesEachPageOnce) {
  RemoteFile file(patterned(4 * P));
  auto& provider = *file.provider;
  ReadyCounter ready;
  provider.setOnReady(ready.callback());
  file.agent.hold();
  provider.warm({2 * P + 10, 2 * P + 20});
  provider.warm({2 * P, 3 * P});
  provider.warm({2 * P + 5, 9 * P});  // page 3 is new; past the end is ignored
  EXPECT_TRUE(file.agent.waitFor([](const auto& requests, const auto&) { return requests.size() >= 3; }));
  file.agent.release();
  ASSERT_TRUE(ready.waitFor(2));
  auto reads = file.reads();
  std::sort(reads.begin(), reads.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  EXPECT_EQ(reads, (std::vector<ReadRange>{{provider.handle, 2 * P, P}, {provider.handle, 3 * P, P}}));
  EXPECT_TRUE(provider.pendingRanges({2 * P, 4 * P}).empty());
  EXPECT_EQ(provider.pendingRanges({0, 4 * P}), (std::vector<ByteRange>{{0, 2 * P}}));
  MainQueue::drain();
  EXPECT_EQ(ready.calls, 2);
}

// The views warm more pages than the host's warms may ask for at once: six requests go out, the
// rest wait on the host's own threads (none takes a worker of the global pool), and a read someone
// waits for is sent at once beside them, not behind the rest. Every page comes in the end.
TEST(RemoteContentProviderTest, WarmsAskForSixPagesAtOnceAndAReadIsSentBesideThem) {
  const std::string content = patterned(40 * P);
  RemoteFile file(content);
  auto& provider = *file.provider;
  ReadyCounter ready;
  provider.setOnReady(ready.callback());
  file.agent.hold();
  provider.warm({0, 30 * P});
  const auto asked = [&](int64_t page) {
    return [&, page](const std::vector<RequestEnvelope>& requests, const std::vector<ResponseEnvelope>&) {
      return std::any_of(requests.begin(), requests.end(), [&](const RequestEnvelope& e) {
        auto* read = std::get_if<ReadRange>(&e.request.value);
        return read && read->start == page * P;
      });
    };
  };
  EXPECT_TRUE(file.agent.waitFor([](const auto& requests, const auto&) { return requests.size() >= 7; }));
  std::string page35;
  std::thread reader([&] { page35 = file.read(35 * P, 35 * P + 10); });
  ASSERT_TRUE(file.agent.waitFor(asked(35)));
  EXPECT_EQ(file.reads().size(), size_t(AgentTransport::kWarmsAtOnce) + 1);
  file.agent.release();
  reader.join();
  EXPECT_EQ(page35, content.substr(size_t(35 * P), 10));
  ASSERT_TRUE(ready.waitFor(30));
  EXPECT_TRUE(provider.pendingRanges({0, 30 * P}).empty());
}

// Reading pages from the last to the first stores 65 pages without read-ahead; the first one read
// is then the least recently used, leaves the cache and shows as pending again.
TEST(RemoteContentProviderTest, SixtyFifthPageEvictsTheLeastRecentlyUsed) {
  const std::string content = patterned(65 * P);
  RemoteFile file(content);
  auto& provider = *file.provider;
  for (int64_t page = 64; page >= 0; --page) {
    ASSERT_EQ(file.read(page * P, (page + 1) * P), content.substr(size_t(page * P), size_t(P)));
  }
  EXPECT_EQ(file.reads().size(), 65u);
  EXPECT_EQ(provider.pendingRanges({0, 65 * P}), (std::vector<ByteRange>{{64 * P, 65 * P}}));
  // Reading page 0 again changes nothing; reading page 64 again evicts page 63.
  EXPECT_EQ(file.read(0, 10), content.substr(0, 10));
  EXPECT_EQ(file.read(64 * P, 64 * P + 1), content.substr(size_t(64 * P), 1));
  EXPECT_EQ(file.reads().size(), 66u);
  EXPECT_EQ(provider.pendingRanges({0, 65 * P}), (std::vector<ByteRange>{{63 * P, 64 * P}}));
}

TEST(RemoteContentProviderTest, PendingRangesMergeNeighboursAroundHeldPages) {
  const int64_t size = 8 * P + 100;
  RemoteFile file(patterned(size));
  auto& provider = *file.provider;
  ReadyCounter ready;
  provider.setOnReady(ready.callback());
  provider.warm({P, P + 1});
  provider.warm({3 * P + 7, 3 * P + 8});
  ASSERT_TRUE(ready.waitFor(2));
  struct Case {
    ByteRange in;
    std::vector<ByteRange> pending;
  };
  const Case cases[] = {
      {{0, 5 * P}, {{0, P}, {2 * P, 3 * P}, {4 * P, 5 * P}}},
      {{P / 2, 2 * P + 10}, {{P / 2, P}, {2 * P, 2 * P + 10}}},
      {{2 * P - 1, 4 * P + 1}, {{2 * P, 3 * P}, {4 * P, 4 * P + 1}}},
      {{4 * P, 100 * P}, {{4 * P, size}}},
      {{-100, 10}, {{0, 10}}},
      {{P, 2 * P}, {}},
      {{3 * P + 1, 3 * P + 2}, {}},
      {{10, 10}, {}},
      {{20, 10}, {}},
      {{size, size + 5}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(provider.pendingRanges(c.in), c.pending) << c.in.lower << ".." << c.in.upper;
  }
}

// A read needs every page it covers: with the handle closed on the agent, a read across an
// unfetched page is empty while held pages still read; with the connection gone, the same, and a
// warm that fails still notifies, the page showing pending as before.
TEST(RemoteContentProviderTest, ReadsFailWholeWhenAPageCannotBeFetched) {
  const std::string content = patterned(8 * P);
  RemoteFile file(content);
  auto& provider = *file.provider;
  ReadyCounter ready;
  provider.setOnReady(ready.callback());
  provider.warm({3 * P, 4 * P});
  provider.warm({5 * P, 6 * P});
  ASSERT_TRUE(ready.waitFor(2));
  ASSERT_EQ(file.agent.transport()->request(AgentRequest::close(provider.handle), 30), AgentResponse::ok());

  EXPECT_EQ(file.read(3 * P, 6 * P), "");
  EXPECT_EQ(file.reads().back(), (ReadRange{provider.handle, 4 * P, P}));
  EXPECT_EQ(file.read(3 * P, 4 * P), content.substr(size_t(3 * P), size_t(P)));
  EXPECT_EQ(file.read(5 * P + 7, 6 * P), content.substr(size_t(5 * P + 7), size_t(P - 7)));

  file.agent.transport()->close();
  EXPECT_EQ(file.read(3 * P + 1, 3 * P + 4), content.substr(size_t(3 * P + 1), 3));
  EXPECT_EQ(file.read(0, 5), "");
  provider.warm({0, 10});
  ASSERT_TRUE(ready.waitFor(3));
  EXPECT_EQ(provider.pendingRanges({0, 10}), (std::vector<ByteRange>{{0, 10}}));
}

// The agent holds the file open and says with each page which file it read. Another program's
// change to that file since it was opened (rewritten, truncated, appended to) makes the page no
// page: the provider says so once, whether the file only grew, and asks for nothing more, its
// pages held still reading. A new file put at the path, or the path deleted, leaves the file held
// open as it was, and it reads on.
TEST(RemoteContentProviderTest, APageIsReadOnlyFromTheFileThatWasOpened) {
  const std::string content = patterned(3 * P);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> change;
    HostFileChange found;
  };
  const Case cases[] = {
      {"renamed over",
       [&](const std::filesystem::path& file) {
         writeFile(file.string() + ".new", "X" + content);
         std::filesystem::rename(file.string() + ".new", file);
       },
       HostFileChange::none},
      {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, HostFileChange::none},
      {"rewritten in place, as long",
       [&](const std::filesystem::path& file) { rewriteInPlace(file, patterned(3 * P + 1).substr(1)); },
       HostFileChange::changed},
      // `cat new > file` keeps the inode and grows it: only the bytes tell it from an append.
      {"rewritten in place, longer", [&](const std::filesystem::path& file) { writeFile(file, "X" + content); },
       HostFileChange::grew},
      {"appended to", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << "more"; },
       HostFileChange::grew},
      {"truncated", [](const std::filesystem::path& file) { std::filesystem::resize_file(file, P + 10); },
       HostFileChange::changed},
      {"copied and truncated (log rotation)",
       [](const std::filesystem::path& file) {
         std::filesystem::copy_file(file, file.string() + ".1");
         std::filesystem::resize_file(file, 0);
       },
       HostFileChange::changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteFile file(content);
    auto& provider = *file.provider;
    int told = 0;
    provider.setOnReplacedOnHost([&] { ++told; });
    // The last page, which fetches none ahead.
    EXPECT_EQ(file.read(2 * P, 2 * P + 10), content.substr(size_t(2 * P), 10));
    c.change(file.dir / "file");
    const std::string page = c.found == HostFileChange::none ? content.substr(size_t(P), 10) : "";
    EXPECT_EQ(file.read(P, P + 10), page);
    EXPECT_EQ(provider.changeOnHost(), c.found);
    EXPECT_EQ(provider.originalBytesUnavailable(), c.found != HostFileChange::none);
    EXPECT_EQ(told, c.found == HostFileChange::none ? 0 : 1);
    if (c.found == HostFileChange::none) continue;
    const size_t reads = file.reads().size();
    EXPECT_EQ(file.read(0, 10), "");
    EXPECT_TRUE(provider.pendingRanges({0, 2 * P}).empty());
    EXPECT_EQ(file.reads().size(), reads);
    EXPECT_EQ(file.read(2 * P, 2 * P + 10), content.substr(size_t(2 * P), 10));
  }
}

// Once another callback is set, the old one is never called again, whether its notification was
// already queued or its fetch still running; closing on the host drops the callback and sends
// the close without waiting for the answer.
TEST(RemoteContentProviderTest, ReplacedCallbacksAreNeverCalled) {
  RemoteFile file(patterned(4 * P));
  auto& provider = *file.provider;
  ReadyCounter old, current;

  provider.setOnReady(old.callback());
  file.agent.hold();
  provider.warm({0, 1});
  EXPECT_TRUE(file.agent.waitFor([](const auto& requests, const auto&) { return requests.size() >= 2; }));
  provider.setOnReady(current.callback());  // while the fetch is held back
  file.agent.release();
  ASSERT_TRUE(current.waitFor(1));

  provider.setOnReady(old.callback());
  provider.warm({P, P + 1});
  EXPECT_TRUE(file.agent.waitFor([](const auto&, const auto& answers) { return answers.size() >= 3; }));
  provider.setOnReady(current.callback());  // the old notification may already be queued
  provider.warm({2 * P, 2 * P + 1});
  ASSERT_TRUE(current.waitFor(2));
  MainQueue::drain();
  EXPECT_EQ(old.calls, 0);

  file.agent.hold();
  provider.closeOnHost();  // returns while its request is held back
  EXPECT_FALSE(provider.onReady());
  file.agent.release();
  EXPECT_TRUE(file.agent.waitFor([&](const auto& requests, const auto& answers) {
    auto close = std::find_if(requests.begin(), requests.end(), [](const RequestEnvelope& e) {
      return std::holds_alternative<AgentRequest::Close>(e.request.value);
    });
    return close != requests.end() && std::any_of(answers.begin(), answers.end(), [&](const ResponseEnvelope& a) {
             return a.id == close->id && a.response == AgentResponse::ok();
           });
  }));
  EXPECT_EQ(file.read(3 * P, 3 * P + 1), "");
}

namespace {

std::vector<int64_t> startsOf(const LineIndex& index) {
  std::vector<int64_t> starts;
  for (int64_t line = 0; auto start = index.lineStart(line); ++line) starts.push_back(*start);
  return starts;
}

std::shared_ptr<LineIndex> indexed(std::shared_ptr<ContentProvider> provider) {
  bool ended = false;
  auto index = LineIndex::make(std::move(provider), 4 << 20, std::make_shared<MainQueueScheduler>(),
                               [&](const LineIndex::Progress& p) { ended = ended || p.finished || p.failed; });
  index->start();
  EXPECT_TRUE(MainQueue::runUntil([&] { return ended; }, 60s));
  MainQueue::drain();
  return index;
}

}  // namespace

// The agent's index of a 3 MiB file is the local one, without the file's bytes being fetched (only
// the head, for a byte-order mark); its search finds what a scan of the text finds.
TEST(RemoteContentProviderTest, IndexAndSearchOverTheAgentMatchLocalResults) {
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    std::string content = bom;
    for (int i = 0; content.size() < (3u << 20); ++i) {
      content += std::string(size_t(i * 37 % 211), char('a' + i % 26));
      content += i % 5 == 0 ? " needle\r\n" : "\n";
      if (i % 97 == 0) content += "\n";
    }
    RemoteFile file(content);
    auto remote = indexed(file.provider);
    auto local = indexed(std::make_shared<LocalFileProvider>(file.dir / "file"));
    ASSERT_TRUE(remote->isFinished()) << remote->failureMessage().value_or("");
    ASSERT_TRUE(local->isFinished());
    EXPECT_EQ(remote->lineCount(), local->lineCount());
    EXPECT_EQ(startsOf(*remote), startsOf(*local));
    EXPECT_EQ(file.agent.requests<AgentRequest::IndexLines>().size(), 1u);
    // The first pages (the mark's probe) and, once the index ends, the last 64 KiB: their digest
    // lets a file that only grows later be indexed on from its old end.
    const int64_t tail = int64_t(content.size()) - TailDigest::kLength;
    for (const ReadRange& read : file.reads()) {
      EXPECT_TRUE(read.start < 2 * P || read.start + read.length > tail) << read.start;
    }
    EXPECT_EQ(remote->tailDigest(), local->tailDigest());

    const ByteRange range{1000, int64_t(content.size()) - 1000};
    std::vector<ByteRange> expected, found;
    for (size_t at = content.find("needle", size_t(range.lower));
         at != std::string::npos && int64_t(at) + 6 <= range.upper; at = content.find("needle", at + 1)) {
      expected.push_back({int64_t(at), int64_t(at) + 6});
    }
    auto status =
        file.provider->search({"NEEDLE", false, true}, range, [&](ByteRange match) { found.push_back(match); });
    EXPECT_TRUE(status.isFinished());
    EXPECT_EQ(found, expected);
  }
}

// The user's path: a document over the agent's file is indexed by the agent, reads its lines
// through pages, tells its views when warmed rows arrive, and accepts edits once indexed.
TEST(RemoteContentProviderTest, ADocumentOverTheAgentIndexesReadsAndBecomesEditable) {
  std::string content;
  for (int i = 0; i < 30000; ++i) content += "row " + std::to_string(i) + "\n";
  RemoteFile file(content);
  auto buffer = std::make_shared<PieceTableBuffer>(file.provider, 4 << 20, std::make_shared<MainQueueScheduler>());
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, 60s));
  EXPECT_TRUE(buffer->isEditable());
  EXPECT_EQ(buffer->lineText(29999), "row 29999");
  auto progressive = buffer->progressiveByteSource();
  ASSERT_TRUE(progressive);
  // Nothing has read the third page: indexing fetched only the head, reading the last line the end.
  const ByteRange unread{2 * P + 10, 2 * P + 100};
  ASSERT_GT(int64_t(content.size()), 3 * P);
  EXPECT_EQ(progressive->pendingRanges(unread), std::vector<ByteRange>{unread});
  ReadyCounter ready;
  progressive->setOnReady(ready.callback());
  progressive->warm(unread);
  ASSERT_TRUE(ready.waitFor(1));
  EXPECT_TRUE(progressive->pendingRanges(unread).empty());
}

namespace {

// A transport whose agent the test plays: the provider's page reads are answered from `content`,
// its index request by `onIndex`, its searches by `onSearch`.
struct ScriptedHost {
  explicit ScriptedHost(std::string content) : content(std::move(content)) {
    transport = AgentTransport::make(fromAgent.read, toAgent.write, nullptr);
    fromAgent.read = toAgent.write = -1;
    provider = RemoteContentProvider::make(transport, 4, "1:0.0", int64_t(this->content.size()));
  }
  ~ScriptedHost() {
    transport->close();
    if (peer.joinable()) peer.join();
  }
  void answer(int64_t id, const AgentResponse& response) { writeAllTo(fromAgent.write, responseFrame(id, response)); }
  // Plays the agent on a thread of its own until the link ends.
  void play(std::function<void(const RequestEnvelope&)> onOther) {
    peer = std::thread([this, onOther = std::move(onOther)] {
      while (auto body = readFrameBody(toAgent.read)) {
        const RequestEnvelope envelope = AgentJSON::decodeRequestEnvelope(*body);
        if (auto* read = std::get_if<ReadRange>(&envelope.request.value)) {
          answer(envelope.id, AgentResponse::bytes(
                                  Base64::encode(toBytes(content.substr(size_t(read->start), size_t(read->length))))));
        } else {
          onOther(envelope);
        }
      }
    });
  }

  std::string content;
  TestPipe toAgent, fromAgent;
  std::shared_ptr<AgentTransport> transport;
  std::shared_ptr<RemoteContentProvider> provider;
  std::thread peer;
};

}  // namespace

// An index answer that the link cuts short, that the agent ends with an error, or whose starts
// cannot be this file's fails the index with the reason.
TEST(RemoteContentProviderTest, IndexThatEndsEarlyOrMakesNoSenseFails) {
  struct Case {
    const char* name;
    std::vector<AgentResponse> answers;
    bool thenCloseTheLink;
    std::string message;
  };
  const std::string invalid =
      "Remote line indexing failed: the host sent an invalid line index. Reopen the file to retry.";
  const Case cases[] = {
      {"link ends after the first batch",
       {AgentResponse::indexProgress({0, 3}, false)},
       true,
       "Remote line indexing failed: connection closed. Reopen the file to retry."},
      {"agent error",
       {AgentResponse::indexProgress({0, 3}, false), AgentResponse::error("index failed: Input/output error")},
       false,
       "Remote line indexing failed: index failed: Input/output error. Reopen the file to retry."},
      {"descending across batches",
       {AgentResponse::indexProgress({0, 6}, false), AgentResponse::indexProgress({3}, true)},
       false,
       invalid},
      {"beyond the end", {AgentResponse::indexProgress({0, 3, 6, 99}, true)}, false, invalid},
      {"steps summing past the largest offset",
       {AgentResponse::indexProgress({0, 3, INT64_MAX, INT64_MIN}, true, LineStartForm::steps)},
       false,
       invalid},
      {"packed steps summing past the largest offset",
       {AgentResponse::indexProgress({0, 3, INT64_MAX, INT64_MIN}, true, LineStartForm::packed)},
       false,
       invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host("ab\ncd\nef");
    host.play([&](const RequestEnvelope& request) {
      // Asked for packed steps; answered as an older agent does, or packed.
      ASSERT_EQ(request.request, AgentRequest::indexLines(4, LineStartForm::packed));
      for (const AgentResponse& answer : c.answers) host.answer(request.id, answer);
      if (c.thenCloseTheLink) host.fromAgent.closeWrite();
    });
    auto index = indexed(host.provider);
    EXPECT_FALSE(index->isFinished());
    EXPECT_EQ(index->failureMessage(), c.message);
    EXPECT_LE(index->lineCount(), 1);
  }
}

// The search asks for the part of the range inside the file and keeps only matches that lie
// wholly inside it; the agent's error ends it as failed with the agent's text.
TEST(RemoteContentProviderTest, SearchKeepsOnlyMatchesInsideTheSearchedRange) {
  ScriptedHost host(std::string(30, 'x'));
  std::vector<RequestEnvelope> searches;
  std::mutex mutex;
  host.play([&](const RequestEnvelope& request) {
    {
      std::lock_guard lock(mutex);
      searches.push_back(request);
    }
    const auto& search = std::get<AgentRequest::Search>(request.request.value);
    if (search.query == "done?") {
      host.answer(request.id, AgentResponse::indexProgress({}, true));  // ends the stream, not the search
    } else if (search.start == 0) {
      for (auto [s, l] : std::vector<std::pair<int64_t, int64_t>>{{2, 3}, {28, 5}, {-1, 2}, {30, 1}, {5, 0}, {29, 1}})
        host.answer(request.id, AgentResponse::match(s, l));
      host.answer(request.id, AgentResponse::searchDone());
    } else {
      for (auto [s, l] : std::vector<std::pair<int64_t, int64_t>>{{8, 3}, {15, 5}, {18, 3}})
        host.answer(request.id, AgentResponse::match(s, l));
      host.answer(request.id, AgentResponse::error("bad handle"));
    }
  });
  auto& provider = *host.provider;
  std::vector<ByteRange> found;
  auto collect = [&](ByteRange match) { found.push_back(match); };

  EXPECT_EQ(provider.search({"ab", false, true}, {-5, 40}, collect), HostSearchStatus::finished());
  EXPECT_EQ(found, (std::vector<ByteRange>{{2, 5}, {29, 30}}));
  found.clear();
  EXPECT_EQ(provider.search({"x", true, false}, {10, 20}, collect), HostSearchStatus::failed("bad handle"));
  EXPECT_EQ(found, (std::vector<ByteRange>{{15, 20}}));
  found.clear();
  EXPECT_EQ(provider.search({"done?", true, false}, {0, 5}, collect),
            HostSearchStatus::failed(RemoteContentProvider::kSearchEndedEarly));
  // Ranges with nothing of the file in them send nothing.
  for (ByteRange empty : {ByteRange{30, 50}, ByteRange{35, 50}, ByteRange{20, 10}, ByteRange{-9, -1}}) {
    EXPECT_EQ(provider.search({"x", true, false}, empty, collect), HostSearchStatus::finished());
  }
  EXPECT_TRUE(found.empty());
  std::lock_guard lock(mutex);
  ASSERT_EQ(searches.size(), 3u);
  EXPECT_EQ(searches[0].request, AgentRequest::search(4, "ab", 0, 30, false, true));
  EXPECT_EQ(searches[1].request, AgentRequest::search(4, "x", 10, 10, true, false));
}

// An older agent says nothing of the file it read; a page shorter than asked still says that the
// file shrank, and nothing more is asked for.
TEST(RemoteContentProviderTest, AShortPageFromAnOlderAgentSaysTheFileShrank) {
  ScriptedHost host(patterned(2 * P));
  host.content.resize(size_t(P + 10));
  host.play([](const RequestEnvelope&) {});
  EXPECT_EQ(toString(host.provider->bytes({uint64_t(P), uint64_t(P + 5)})), "");
  EXPECT_EQ(host.provider->changeOnHost(), HostFileChange::changed);
  EXPECT_TRUE(host.provider->pendingRanges({0, 2 * P}).empty());
}
