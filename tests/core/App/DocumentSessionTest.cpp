/*
 * Exercises the life of a document in DocumentSession: open installs a prepared provider and
 * buffer, decideViewMode inspects content to set the encoding and choose a view, and rebaseline
 * moves the existing buffer onto saved content. The session also keeps a baseline identity, taken
 * from the provider if it has one and otherwise from a file path. Callbacks record when index
 * scans start and when a rebaseline is about to happen or has happened. A provider that is refused
 * must leave all of this as it was.
 */
#include "App/DocumentSession.h"

#include <gtest/gtest.h>

#include <limits>

#include "App/DocumentIdentity.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::openIndexed;
using quarn::test::TempDir;
using quarn::test::toBytes;
using quarn::test::writeFile;

namespace {

// Reports 2^63 bytes, one more than int64_t can hold, so it is refused on size alone and its empty
// reads don't matter. The cast comes before the addition because adding 1 to the signed maximum
// would overflow.
class HugeProvider final : public ContentProvider {
 public:
  uint64_t byteCount() const override { return uint64_t(std::numeric_limits<int64_t>::max()) + 1; }
  Bytes bytes(UByteRange) override { return {}; }
  std::string storageDescription() override { return "Huge"; }
};

}  // namespace

TEST(DocumentSessionTest, CancelIndexingStopsTheBuffersIndex) {
  DocumentSession empty;
  empty.cancelIndexing();  // nothing to cancel

  DocumentSession session;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "row " + std::to_string(i) + "\n";
  session.documentBuffer = std::make_shared<PieceTableBuffer>(
      std::make_shared<InMemoryContentProvider>(toBytes(content)), 1, std::make_shared<MainQueueScheduler>());
  std::vector<LineIndex::Progress> reports;
  session.documentBuffer->setOnIndexProgress([&](const LineIndex::Progress& p) { reports.push_back(p); });
  // Cancelled before the main queue is drained, so work already queued there runs against a
  // cancelled index.
  session.cancelIndexing();
  EXPECT_TRUE(session.documentBuffer->index()->isCancelled());
  MainQueue::drain();
  // Partial progress, or no report at all, is acceptable; only a report claiming completion fails.
  for (const auto& report : reports) EXPECT_FALSE(report.finished);
}

TEST(DocumentSessionTest, RebaselineMovesTheBufferOntoNewContent) {
  DocumentSession session;
  // With no buffer to move, the call is tolerated and the path need not exist.
  EXPECT_NO_THROW(session.rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("x")), "/nowhere"));

  session.documentBuffer = openIndexed("before");
  session.documentBuffer->insert("edited ", 0);
  try {
    session.rebaseline(std::make_shared<HugeProvider>(), "/saved");
    ADD_FAILURE() << "accepted a provider beyond signed offsets";
  } catch (const PieceTableBuffer::OpenError& error) {
    EXPECT_EQ(error.message, "File is too large for this editor's byte offsets.");
  }
  // The refusal must come before the buffer is touched: both the unsaved edit and its dirty mark
  // survive.
  EXPECT_EQ(contentOf(*session.documentBuffer), "edited before");
  EXPECT_TRUE(session.documentBuffer->isDirty());

  // The new content equals the edited text, as after a save, so the text stays the same while both
  // change flags clear.
  session.rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("edited before")), "/saved");
  EXPECT_FALSE(session.documentBuffer->isDirty());
  EXPECT_FALSE(session.documentBuffer->isEdited());
  EXPECT_EQ(contentOf(*session.documentBuffer), "edited before");
}

namespace {

namespace fs = std::filesystem;

// The buffer is built before the pointer is moved into the result; in the other order it would be
// given a null provider.
DocumentSession::PreparedDocument prepared(std::shared_ptr<ContentProvider> provider) {
  auto buffer = openIndexed(provider);
  return {std::move(provider), std::move(buffer)};
}

}  // namespace

TEST(DocumentSessionTest, OpenReplacesTheDocumentAndTakesTheBaselineIdentity) {
  TempDir dir;
  writeFile(dir / "a.txt", "first file\n");
  writeFile(dir / "b.txt", "second\n");
  DocumentSession session;
  int scans = 0;
  session.onIndexScanStarted = [&] { ++scans; };

  // A local file reports the identity it opened.
  auto local = std::make_shared<LocalFileProvider>(dir / "a.txt");
  auto first = session.open(prepared(local), dir / "a.txt");
  EXPECT_EQ(first, session.documentBuffer);
  EXPECT_EQ(session.provider, local);
  EXPECT_EQ(session.fileURL, dir / "a.txt");
  EXPECT_EQ(session.baselineIdentity, local->openedFileIdentity());
  EXPECT_EQ(scans, 1);

  // A provider without an identity of its own: the file's identity now, else none.
  auto copy = std::make_shared<InMemoryContentProvider>(toBytes("second\n"));
  auto second = session.open(prepared(copy), dir / "b.txt");
  // Opening another document cancels the previous buffer's index. Holding first keeps that buffer
  // alive long enough to look.
  EXPECT_TRUE(first->index()->isCancelled());
  EXPECT_EQ(session.baselineIdentity, FileIdentityReader::identity(dir / "b.txt"));
  // A path that can't be identified is no error for open; it just leaves no baseline.
  session.open(prepared(copy), dir / "missing.txt");
  EXPECT_EQ(session.baselineIdentity, std::nullopt);
  session.open(prepared(copy), std::nullopt);
  EXPECT_EQ(session.fileURL, std::nullopt);
  EXPECT_EQ(session.baselineIdentity, std::nullopt);
  // One scan per open: the local file, b.txt, the missing path and no path.
  EXPECT_EQ(scans, 4);
}

TEST(DocumentSessionTest, RebaselineTakesTheIdentityFromTheProviderOrTheGivenFile) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  writeFile(dir / "saved.txt", "saved copy\n");
  DocumentSession session;
  session.open(prepared(std::make_shared<LocalFileProvider>(dir / "doc.txt")), dir / "doc.txt");
  std::vector<std::string> calls;
  // Told while the buffer is still the document it was.
  session.onWillRebaseline = [&] { calls.push_back("will rebaseline over " + contentOf(*session.documentBuffer)); };
  session.onIndexScanStarted = [&] { calls.push_back("scan"); };
  session.onRebaseline = [&] { calls.push_back("rebaseline"); };

  auto copy = std::make_shared<InMemoryContentProvider>(toBytes("saved copy\n"));
  session.rebaseline(copy, dir / "saved.txt");
  EXPECT_EQ(session.provider, copy);
  // The path passed to rebaseline only supplies the identity; the session stays on the file it
  // opened.
  EXPECT_EQ(session.fileURL, dir / "doc.txt");
  EXPECT_EQ(session.baselineIdentity, FileIdentityReader::identity(dir / "saved.txt"));
  EXPECT_EQ(calls, (std::vector<std::string>{"will rebaseline over document\n", "scan", "rebaseline"}));

  // With no path given, the identity falls back to the session's own fileURL, doc.txt.
  session.rebaseline(copy, std::nullopt);
  EXPECT_EQ(session.baselineIdentity, FileIdentityReader::identity(dir / "doc.txt"));

  auto saved = std::make_shared<LocalFileProvider>(dir / "saved.txt");
  // The provider's own identity wins over the path: doc.txt is passed, yet the baseline is that of
  // saved.txt.
  session.rebaseline(saved, dir / "doc.txt");
  EXPECT_EQ(session.baselineIdentity, saved->openedFileIdentity());
  EXPECT_EQ(contentOf(*session.documentBuffer), "saved copy\n");

  // A refused provider changes nothing and tells nobody.
  calls.clear();
  // The size check has to run before onWillRebaseline, or listeners would prepare for a change
  // that never comes.
  EXPECT_THROW(session.rebaseline(std::make_shared<HugeProvider>(), dir / "doc.txt"), PieceTableBuffer::OpenError);
  EXPECT_EQ(calls, std::vector<std::string>{});
  EXPECT_EQ(session.provider, saved);
  EXPECT_EQ(session.baselineIdentity, saved->openedFileIdentity());
}

TEST(DocumentSessionTest, DecideViewModeStoresTheEncodingAndPicksTheLens) {
  TempDir dir;
  auto bytes = [](std::initializer_list<int> values, std::string_view tail = {}) {
    Bytes out;
    for (int value : values) out.push_back(uint8_t(value));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // Each character becomes two bytes, low byte first and without a byte order mark, so the
  // encoding has to be inferred from the zero bytes. The 22 characters give 44 bytes.
  Bytes utf16;
  for (char c : std::string("plain words in utf-16\n")) {
    utf16.push_back(uint8_t(c));
    utf16.push_back(0);
  }
  const Bytes bom = bytes({0xEF, 0xBB, 0xBF}, "hello\n");
  // One row per decision: forced is the encoding chosen by the caller, or nullopt to detect it,
  // and the last three fields are the expected results.
  struct Case {
    const char* name;
    Bytes content;
    std::optional<DetectedEncoding> forced;
    DocumentViewMode mode;
    DetectedEncoding encoding;
    int64_t bomLength;
  };
  // FF FE also starts a UTF-16 mark, so the four-byte UTF-32 mark must win, giving length 4.
  // Forcing Latin-1 on the UTF-8 mark gives length 0, as its three bytes are then content.
  // Undeclared high bytes are accepted as Windows-1252 at two in seven bytes but not at three in
  // six. Four bytes of alternating zeros are too little evidence for UTF-16. A NUL means the bytes
  // view unless an encoding is forced, and the explicit length 17 keeps the string from ending at
  // that NUL.
  const Case cases[] = {
      {"empty", {}, std::nullopt, DocumentViewMode::text, DetectedEncoding::utf8(), 0},
      {"empty.md", {}, std::nullopt, DocumentViewMode::markdownReading, DetectedEncoding::utf8(), 0},
      {"empty.csv", {}, std::nullopt, DocumentViewMode::table, DetectedEncoding::utf8(), 0},
      {"bom.txt", bom, std::nullopt, DocumentViewMode::text, DetectedEncoding::utf8(), 3},
      {"bom.txt", bom, DetectedEncoding::utf8(), DocumentViewMode::text, DetectedEncoding::utf8(), 3},
      {"bom.txt", bom, DetectedEncoding::latin1(), DocumentViewMode::encoded, DetectedEncoding::latin1(), 0},
      {"utf32.txt", bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}), std::nullopt, DocumentViewMode::encoded,
       DetectedEncoding::utf32(false), 4},
      {"utf16.txt", utf16, std::nullopt, DocumentViewMode::encoded, DetectedEncoding::utf16(false), 0},
      {"short.txt", bytes({'a', 0, 'b', 0}), std::nullopt, DocumentViewMode::bytes, DetectedEncoding::utf8(), 0},
      {"one.txt", toBytes("caf\xE9 au lait\n"), std::nullopt, DocumentViewMode::encoded,
       DetectedEncoding::windows1252(), 0},
      {"two.txt", toBytes("\xE9t\xE9 ok\n"), std::nullopt, DocumentViewMode::encoded, DetectedEncoding::windows1252(),
       0},
      {"three.txt", toBytes("\xE9t\xE9 \xE9\n"), std::nullopt, DocumentViewMode::bytes, DetectedEncoding::utf8(), 0},
      {"nul.log", toBytes(std::string("started\n\0stopped\n", 17)), std::nullopt, DocumentViewMode::bytes,
       DetectedEncoding::utf8(), 0},
      {"nul.log", toBytes(std::string("started\n\0stopped\n", 17)), DetectedEncoding::utf8(), DocumentViewMode::log,
       DetectedEncoding::utf8(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, c.content);
    LocalFileProvider provider(dir / c.name);
    DocumentSession session;
    // Start from values no row expects, so a result that decideViewMode failed to store can't pass
    // by chance.
    session.encoding = DetectedEncoding::utf16(true);
    session.bomLength = 7;
    EXPECT_EQ(session.decideViewMode(provider, dir / c.name, c.forced), c.mode);
    EXPECT_EQ(session.encoding, c.encoding);
    EXPECT_EQ(session.bomLength, c.bomLength);
  }
}

TEST(DocumentSessionTest, MarkdownOpensForReadingUpToThePolicysLimit) {
  TempDir dir;
  const int64_t limit = MarkdownRenderPolicy{}.maxReadingBytes;
  std::string content;
  while (int64_t(content.size()) < limit) content += "# heading\n";
  // The loop may overshoot by part of a 10-byte line; the cut makes at.md exactly the limit and
  // over.md one byte more, which shows the limit is inclusive.
  content.resize(size_t(limit));
  writeFile(dir / "at.md", content);
  writeFile(dir / "over.md", content + "x");
  DocumentSession session;
  LocalFileProvider atLimit(dir / "at.md");
  LocalFileProvider overLimit(dir / "over.md");
  EXPECT_EQ(session.decideViewMode(atLimit, dir / "at.md", std::nullopt), DocumentViewMode::markdownReading);
  EXPECT_EQ(session.decideViewMode(overLimit, dir / "over.md", std::nullopt), DocumentViewMode::text);
  // Without a path there is no language to judge.
  EXPECT_EQ(session.decideViewMode(atLimit, std::nullopt, std::nullopt), DocumentViewMode::text);

  // The same file that opened for reading above is now over a 10-byte limit, so the session must
  // use the policy it was given, not the default.
  MarkdownRenderPolicy small;
  small.maxReadingBytes = 10;
  DocumentSession strict(small);
  EXPECT_EQ(strict.markdownPolicy, small);
  EXPECT_EQ(strict.decideViewMode(atLimit, dir / "at.md", std::nullopt), DocumentViewMode::text);
}

TEST(DocumentSessionTest, IdentityIsDerivedFromTheURL) {
  EXPECT_EQ(DocumentIdentity::derived(fs::path("/var/log/app.log")),
            (DocumentIdentity{"app.log", "/var/log", fs::path("/var/log/app.log")}));
  EXPECT_EQ(DocumentIdentity::derived(std::nullopt), (DocumentIdentity{"Untitled", "", std::nullopt}));
  // Name and directory match here, so only the URL can make them differ; equality has to include
  // it.
  EXPECT_NE((DocumentIdentity{"a", "", std::nullopt}), (DocumentIdentity{"a", "", fs::path("a")}));
}
