// Remote documents in the window, over a real sshd on loopback with the program as the agent: how
// the window names them, which lens they open in, and every outcome of saving them back.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "App/InPlaceSaveFlow.h"
#include "App/RemoteDocumentFlow.h"
#include "App/RemoteSaveFlow.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Model/ProgressiveByteSource.h"
#include "Remote/AgentTransport.h"
#include "Remote/SSHByteProvider.h"
#include "Remote/SSHClient.h"
#include "TestProgramPaths.h"
#include "platform/Dispatch.h"
#include "support/DelayingRelay.h"
#include "support/Gate.h"
#include "support/HostWaitTripwire.h"
#include "support/LocalRemoteHost.h"
#include "support/SSHServer.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Chrome/TagPillButton.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

ino_t inodeOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_ino;
}

// Typed at the caret (the start of a fresh document), once the document takes edits.
void type(MainWindowController& window, const std::string& text) {
  ASSERT_TRUE(MainQueue::runUntil(
      [&] { return window.editorView()->editController() && window.session.documentBuffer->isEditable(); }, kPatience));
  window.editorView()->editController()->insertText(text, true, "Typing");
  ASSERT_TRUE(window.saving().isDirty());
}

// Saves and waits for the outcome.
bool saveAndWait(MainWindowController& window) {
  std::optional<bool> saved;
  window.saving().save([&](bool outcome) { saved = outcome; });
  EXPECT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  return saved.value_or(false);
}

// A file on a host without the agent, opened off the window's thread with its first bytes, as
// the remote sessions open files.
std::shared_ptr<SSHByteProvider> openedOffTheWindowsThread(const std::string& host, const std::string& path,
                                                           const SSHByteProvider::Run& run) {
  std::shared_ptr<SSHByteProvider> provider;
  std::thread opening([&] {
    provider = SSHByteProvider::make(host, path, SSHByteProvider::kPageSize, SSHByteProvider::kMaxPages, run);
    if (provider) provider->bytes({0, 8192});
  });
  opening.join();
  return provider;
}

// The log lens, shown while the save moved the document onto the host's new file, shows that
// file's rows, also the rows it had never read before the save: the row `row` of a file of ten-byte
// lines with "R" typed before its first line.
void expectLogRowAfterTheSave(MainWindowController& window, int64_t row) {
  ASSERT_EQ(window.viewMode(), DocumentViewMode::log);
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
  LogLensMode& log = window.windowLenses().presenter->logLens();
  RowLensView& rows = log.logView()->lens();
  ASSERT_TRUE(MainQueue::runUntil([&] { return rows.source() && rows.source()->rowCount() > row; }, kPatience));
  rows.goToRow(row);
  ASSERT_EQ(int64_t(rows.scroll().model.topPosition), row);
  const ByteRange shown = log.logView()->activeSource()->byteRange(row);
  std::shared_ptr<PieceTableBuffer> reader = log.frozen();
  ASSERT_TRUE(reader);
  // Drawn as the user scrolls there: the row's page is fetched as it is drawn, if the lens reads
  // pages progressively.
  QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
  rows.render(&image);
  if (std::shared_ptr<ProgressiveByteSource> pages = reader->progressiveByteSource()) {
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
          rows.render(&image);
          return pages->pendingRanges(shown).empty();
        },
        kPatience));
  }
  char expected[16];
  std::snprintf(expected, sizeof expected, "line %04d", int(row % 10'000));
  std::string text = toString(reader->bytes(shown));
  if (text.ends_with('\n')) text.pop_back();
  EXPECT_EQ(text, expected);
}

// How another program changes the host's file while a window shows it.
struct HostFileChangeCase {
  const char* name;
  // With a key typed first.
  bool edited;
  std::function<void(const std::filesystem::path& file)> change;
  // The document takes the longer file by itself; otherwise the banner says the file changed.
  bool followed;
};

std::vector<HostFileChangeCase> hostFileChanges() {
  const auto append = [](const std::filesystem::path& file) {
    std::ofstream(file, std::ios::app) << "appended line\n";
  };
  return {
      {"appended to", false, append, true},
      {"appended to, with an edit", true, append, false},
      // `cat new > file` keeps the inode and grows it: only the bytes tell it from an append.
      {"rewritten in place with a line inserted", false,
       [](const std::filesystem::path& file) { writeFile(file, "inserted line\n" + readFile(file)); }, false},
      {"truncated", false, [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 200'000); },
       false},
      {"copied and truncated (log rotation)", false,
       [](const std::filesystem::path& file) {
         std::filesystem::copy_file(file, file.string() + ".1", std::filesystem::copy_options::overwrite_existing);
         std::filesystem::resize_file(file, 0);
       },
       false},
  };
}

// The window shows the host's `file` of ten-byte lines, counted whole. The case's program changes
// the file, and the user goes to a line whose page the window let go. A file that only grew, under
// a document without edits, is followed as a local one is: the window takes the longer file and
// counts only the added lines, with no banner. Any other change, or any change under an edit, is
// said with Reload, and the document never shows the changed file's bytes as its own: the line
// reads as nothing, no more pages are asked for, no edits are taken. Reload (after the question
// about the edit) reads the host's file as it is now.
void expectHostFileChangeFollowedOrSaid(MainWindowController& window, ScriptedPrompter& prompter,
                                        const std::filesystem::path& file, const HostFileChangeCase& c) {
  PieceTableBuffer* buffer = window.session.documentBuffer.get();
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, kPatience));
  const int64_t lines = buffer->lineCount();
  std::shared_ptr<ProgressiveByteSource> pages = buffer->progressiveByteSource();
  ASSERT_TRUE(pages);
  if (c.edited) type(window, "R");
  const std::shared_ptr<ContentProvider> opened = window.session.provider;
  int64_t line = 6'554;
  while (line < lines && pages->pendingRanges({line * 10, line * 10 + 10}).empty()) line += 6'554;
  ASSERT_LT(line, lines);

  c.change(file);
  window.editorView()->goToLine(line);
  CanvasTextView& canvas = window.editorView()->canvas();
  QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  BannerView& banner = *window.layout().banner();
  char expected[16];
  std::snprintf(expected, sizeof expected, "line %04d\n", int(line % 10'000));
  if (c.followed) {
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
          canvas.render(&image);
          return window.session.provider != opened;
        },
        kPatience));
    buffer = window.session.documentBuffer.get();
    ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, kPatience));
    EXPECT_FALSE(banner.isShowing()) << banner.messageLabel()->text().toStdString();
    EXPECT_EQ(buffer->lineCount(), lines + 1);
    EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer->bytes(buffer->displayByteRange(lines)); })),
              "appended line\n");
    EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer->bytes(buffer->displayByteRange(line)); })), expected);
    EXPECT_EQ(window.editorView()->currentTopLine(), line);
    ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isEditable(); }, kPatience));
    return;
  }
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        canvas.render(&image);
        return banner.isShowing() && banner.messageLabel()->text() == RemoteDocumentFlow::kChangedOnHostMessage;
      },
      kPatience))
      << banner.messageLabel()->text().toStdString();
  EXPECT_EQ(banner.primaryButton()->text(), "Reload");
  EXPECT_EQ(window.session.provider, opened);
  EXPECT_EQ(toString(buffer->bytes(buffer->displayByteRange(line))), "");
  EXPECT_TRUE(pages->pendingRanges({0, int64_t(opened->byteCount())}).empty());
  EXPECT_FALSE(buffer->isEditable());
  EXPECT_EQ(toString(buffer->bytes(buffer->displayByteRange(0))), c.edited ? "Rline 0000\n" : "line 0000\n");
  EXPECT_TRUE(prompter.alerts.empty());

  if (c.edited) prompter.modalAnswers.push_back(0);
  QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.provider != opened; }, kPatience));
  buffer = window.session.documentBuffer.get();
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, kPatience));
  EXPECT_FALSE(window.saving().isDirty());
  const std::string now = readFile(file);
  EXPECT_EQ(buffer->byteCount(), int64_t(now.size()));
  if (now.empty()) return;
  const int64_t last = buffer->lineCount() - 1;
  const ByteRange lastLine = buffer->displayByteRange(last > 0 && now.ends_with('\n') ? last - 1 : last);
  EXPECT_EQ(toString(buffer->bytes(lastLine)),
            now.substr(size_t(lastLine.lower), size_t(lastLine.upper - lastLine.lower)));
}

// How the user reads a host's log of ten-byte lines when another program changes it: the lens, and
// whether the file only grew (followed by itself) or was truncated (read again by the banner's
// Reload).
struct HostFileLensCase {
  const char* name;
  DocumentViewMode readIn;
  bool grows;
};

std::vector<HostFileLensCase> hostFileLensCases() {
  using Mode = DocumentViewMode;
  return {{"bytes, appended to", Mode::bytes, true},
          {"bytes, truncated", Mode::bytes, false},
          {"text, appended to", Mode::text, true},
          {"text, truncated", Mode::text, false},
          {"the log lens following its end, appended to", Mode::log, true}};
}

// The window shows the host's `file`, a log, counted whole. The user reads it in the case's lens,
// away from its top (or following the log's end); the file changes and a page the window let go is
// read. The document that takes the file again is shown in the same lens, at the same place, as a
// local file's is.
void expectHostFileReadAgainInTheLensReadIn(MainWindowController& window, const std::filesystem::path& file,
                                            const HostFileLensCase& c) {
  using Mode = DocumentViewMode;
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.documentBuffer->isFullyIndexed(); }, kPatience));
  ASSERT_EQ(window.viewMode(), Mode::log);
  LensPresenter& lenses = *window.windowLenses().presenter;
  EditorView& editor = *window.editorView();
  window.windowLenses().setViewMode(c.readIn);
  if (c.readIn == Mode::bytes) lenses.byteLens().byteView()->goToOffset(100'005);
  if (c.readIn == Mode::text) editor.goToLine(10'000);
  if (c.readIn == Mode::log) lenses.logLens().setFollowing(true);
  const auto place = [&]() -> int64_t {
    if (c.readIn == Mode::bytes) return lenses.readingOffset().value_or(-1);
    if (c.readIn == Mode::text) return editor.currentTopLine();
    return lenses.logLens().logView()->following ? 1 : 0;
  };
  const int64_t read = place();
  ASSERT_GT(read, 0);

  const std::shared_ptr<ContentProvider> opened = window.session.provider;
  const int64_t size = int64_t(opened->byteCount());
  if (c.grows) {
    std::ofstream(file, std::ios::app) << "appended line\n";
  } else {
    std::filesystem::resize_file(file, size / 2 + 5);
  }
  // The first page the window no longer holds, read as a view would.
  auto pages = std::dynamic_pointer_cast<ProgressiveByteSource>(opened);
  ASSERT_TRUE(pages);
  const std::vector<ByteRange> pending = pages->pendingRanges({0, size});
  ASSERT_FALSE(pending.empty());
  std::thread([&] { opened->bytes({uint64_t(pending[0].lower), uint64_t(pending[0].lower + 1)}); }).join();
  if (!c.grows) {
    BannerView& banner = *window.layout().banner();
    ASSERT_TRUE(MainQueue::runUntil([&] { return banner.isShowing(); }, kPatience));
    QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.provider != opened; }, kPatience));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.documentBuffer->isFullyIndexed(); }, kPatience));
  EXPECT_FALSE(window.layout().banner()->isShowing());
  EXPECT_EQ(window.session.documentBuffer->byteCount(), int64_t(readFile(file).size()));
  EXPECT_EQ(window.viewMode(), c.readIn);
  EXPECT_TRUE(MainQueue::runUntil([&] { return place() == read; }, kPatience)) << "at " << place() << ", not " << read;
}

class MainWindowControllerRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start(QUARN_BINARY, &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    connection = std::make_shared<ConnectionCoordinator>(server->host(), "quarn",
                                                         ConnectionCoordinator::sshClosures(server->sshExecutable()));
    ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
    ASSERT_EQ(connection->mode(), RemoteMode::agent);
  }

  // A window whose questions go to the test, showing the host's file.
  std::unique_ptr<MainWindowController> window(const std::string& name, const std::string& contents) {
    writeFile(dir / name, contents);
    MainWindowController::Services services = app.windowServices();
    services.prompter = prompter;
    auto shown = std::make_unique<MainWindowController>(services);
    shown->opening().remote.openRemote(
        offTheInterfaceThread([&] { return connection->openProvider((dir / name).string(), std::nullopt); }),
        context(name));
    return shown;
  }
  RemoteDocumentContext context(const std::string& name) const {
    return {connection, (dir / name).string(), connection->mode(), server->host()};
  }

  AppFixture app;
  TempDir dir;
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::unique_ptr<SSHServer> server;
  std::shared_ptr<ConnectionCoordinator> connection;
};

}  // namespace

TEST_F(MainWindowControllerRemoteTest, TheWindowNamesHostAndPathAndTheLensFollowsTheName) {
  auto shown = window("orders.csv", "id,name\n1,first\n2,second\n");
  const std::string path = (dir / "orders.csv").string();
  EXPECT_EQ(shown->windowTitle().toStdString(), "quarn-test: " + path);
  EXPECT_EQ(shown->windowIconText(), "quarn-test: orders.csv");
  EXPECT_EQ(shown->remote, context("orders.csv"));
  EXPECT_FALSE(shown->session.fileURL);
  EXPECT_EQ(shown->opening().initialViewMode(), DocumentViewMode::table);
  EXPECT_EQ(shown->perf.openDepth, 0);
  EXPECT_TRUE(shown->perf.openToReadyMs);

  const HeaderBarView& header = *shown->layout().headerBar();
  EXPECT_EQ(header.nameLabel()->text(), "orders.csv");
  EXPECT_EQ(header.pathLabel()->text(), "ssh · quarn-test");
  EXPECT_EQ(header.connectionPill()->title(), "SSH · quarn-test");
  EXPECT_EQ(header.diskPill()->title(), "Not watched");
  EXPECT_TRUE(shown->layout().statusBar()->documentLabel()->text().startsWith("orders.csv — 25 bytes"));
  EXPECT_FALSE(shown->layout().banner()->isShowing());
  EXPECT_FALSE(shown->diskHost().flow.isWatching());

  // An empty remote file is a document of its host, never a window to reuse.
  auto empty = window("empty.log", "");
  EXPECT_FALSE(empty->tab().flow.isReusableEmptyUntitled());
  EXPECT_EQ(empty->opening().initialViewMode(), DocumentViewMode::log);
}

// A document converted to UTF-8 stands for the host's file: the window keeps its name, and Save
// writes the UTF-8 text there through the agent's handle, every byte sent anew.
TEST_F(MainWindowControllerRemoteTest, AConvertedDocumentKeepsItsHostAndIsSavedThere) {
  // Two bytes that are not UTF-8: a third would make the start of the file read as binary.
  auto shown = window("legacy.txt", "caf\xe9 \x93quoted\n");
  ASSERT_EQ(shown->session.encoding, DetectedEncoding::windows1252());
  shown->encodings().convertToUTF8([](int64_t, const std::string&) { return true; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return shown->session.encoding == DetectedEncoding::utf8(); }, kPatience));
  const std::string path = (dir / "legacy.txt").string();
  EXPECT_EQ(shown->windowTitle().toStdString(), "quarn-test: " + path);
  EXPECT_EQ(shown->windowIconText(), "quarn-test: legacy.txt");
  EXPECT_EQ(shown->layout().headerBar()->nameLabel()->text(), "legacy.txt");
  EXPECT_EQ(shown->remote, context("legacy.txt"));
  ASSERT_TRUE(MainQueue::runUntil([&] { return shown->saving().isDirty(); }, kPatience));
  EXPECT_TRUE(saveAndWait(*shown));
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_EQ(readFile(dir / "legacy.txt"), "caf\u00e9 \u201cquoted\n");
  EXPECT_FALSE(shown->saving().isDirty());
}

TEST_F(MainWindowControllerRemoteTest, ADocumentTooLargeForOffsetsKeepsTheWindowAsItWas) {
  MainWindowController::Services services = app.windowServices();
  services.prompter = prompter;
  MainWindowController shown(services);
  shown.opening().setUpUntitled();
  auto before = shown.session.documentBuffer;
  writeFile(dir / "huge.bin", "x");
  shown.opening().remote.openRemote(std::make_shared<LocalHostFileProvider>(dir / "huge.bin", true),
                                    context("huge.bin"));
  ASSERT_EQ(prompter->alerts.size(), 1u);
  EXPECT_EQ(prompter->alerts[0].messageText, "Could not open “huge.bin”");
  EXPECT_EQ(shown.session.documentBuffer, before);
  EXPECT_FALSE(shown.remote);
  EXPECT_EQ(shown.windowTitle(), "Untitled");
  EXPECT_EQ(shown.perf.openDepth, 0);
}

// A save moves the document onto the host's new copy of the file: the editor listens to that
// copy's pages, so a page that arrives is drawn when it comes, not at the loading bars' next tick.
TEST_F(MainWindowControllerRemoteTest, AfterASaveMovesTheDocumentItsArrivingPagesAreDrawn) {
  auto shown = window("pages.txt", tenByteLines(200'000));  // 31 pages
  shown->resize(900, 600);
  shown->show();
  const std::shared_ptr<ContentProvider> opened = shown->session.provider;
  type(*shown, "R");
  ASSERT_TRUE(saveAndWait(*shown));
  PieceTableBuffer& buffer = *shown->session.documentBuffer;
  ASSERT_NE(shown->session.provider, opened);
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
  std::shared_ptr<ProgressiveByteSource> pages = buffer.progressiveByteSource();
  ASSERT_TRUE(pages);
  EXPECT_TRUE(pages->onReady()) << "nothing listens to the new copy's pages";

  // Rows three quarters of the way down, read from the new copy for the first time.
  const ByteRange shownBytes{1'500'000, 1'500'100};
  ASSERT_FALSE(pages->pendingRanges(shownBytes).empty());
  shown->editorView()->goToLine(150'000);
  CanvasTextView& canvas = shown->editorView()->canvas();
  QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.render(&image);
  ASSERT_TRUE(MainQueue::runUntil([&] { return pages->pendingRanges(shownBytes).empty(); }, kPatience));
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        canvas.render(&image);
        return !canvas.shimmerAnimator().isActive();
      },
      kPatience));
}

// The log lens is shown while a save through the agent moves the document onto the host's new
// file, whose old handle the host then closes: the lens reads the new file, so rows it had never
// read before the save are drawn with their text, not left blank.
TEST_F(MainWindowControllerRemoteTest, TheLogLensShownDuringASaveReadsTheSavedFile) {
  auto shown = window("app.txt", tenByteLines(200'000));  // 31 pages, none read yet but the first
  shown->resize(900, 600);
  shown->show();
  type(*shown, "R");
  shown->windowLenses().setViewMode(DocumentViewMode::log);
  ASSERT_TRUE(saveAndWait(*shown));
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_EQ(readFile(dir / "app.txt"), "R" + tenByteLines(200'000));
  expectLogRowAfterTheSave(*shown, 150'000);
}

// Each way a save to the host can end: re-opened; refused by the host (the file changed there);
// written but not re-opened (the link went down), finished by the next Save without writing again;
// and a locked document, which is not saved.
TEST_F(MainWindowControllerRemoteTest, EachSaveOutcomeShowsItsAlert) {
  auto shown = window("notes.txt", "first\n");
  const std::filesystem::path file = dir / "notes.txt";
  auto opened = shown->session.provider;
  type(*shown, "R");
  EXPECT_TRUE(saveAndWait(*shown));
  EXPECT_EQ(readFile(file), "Rfirst\n");
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_FALSE(shown->isWindowModified());
  EXPECT_FALSE(shown->saving().isDirty());
  EXPECT_NE(shown->session.provider, opened);
  ASSERT_TRUE(shown->remote);
  // A clean document is not written again.
  const ino_t saved = inodeOf(file);
  EXPECT_TRUE(saveAndWait(*shown));
  EXPECT_EQ(inodeOf(file), saved);

  // Changed on the host since it was opened: the host refuses and the edit stays.
  type(*shown, "S");
  writeFile(dir / "elsewhere", "changed there\n");
  std::filesystem::rename(dir / "elsewhere", file);
  EXPECT_FALSE(saveAndWait(*shown));
  ASSERT_EQ(prompter->alerts.size(), 1u);
  EXPECT_EQ(prompter->alerts[0].messageText, "Could not save to the host");
  EXPECT_FALSE(prompter->alerts[0].informativeText.empty());
  EXPECT_EQ(readFile(file), "changed there\n");
  EXPECT_TRUE(shown->saving().isDirty());

  // The link drops right after the bytes were written.
  auto again = window("again.txt", "second\n");
  type(*again, "R");
  again->saving().coordinator().aroundWriteForTesting = [this](const std::function<void()>& write) {
    write();
    connection->disconnect();
  };
  EXPECT_FALSE(saveAndWait(*again));
  ASSERT_EQ(prompter->alerts.size(), 2u);
  EXPECT_EQ(prompter->alerts[1].messageText, "Saved to the host, but could not re-open");
  EXPECT_EQ(prompter->alerts[1].informativeText, InPlaceSaveFlow::kNotReopenedMessage);
  EXPECT_EQ(readFile(dir / "again.txt"), "Rsecond\n");
  EXPECT_TRUE(again->saving().isDirty());
  EXPECT_FALSE(again->session.documentBuffer->isEditable());
  // Back on line, Save only re-opens.
  again->saving().coordinator().aroundWriteForTesting = nullptr;
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  const ino_t written = inodeOf(dir / "again.txt");
  EXPECT_TRUE(saveAndWait(*again));
  EXPECT_EQ(inodeOf(dir / "again.txt"), written);
  EXPECT_FALSE(again->saving().isDirty());
  EXPECT_EQ(prompter->alerts.size(), 2u);

  // Locked by the user: nothing is written and nothing is said.
  auto locked = window("locked.txt", "third\n");
  type(*locked, "R");
  locked->fileActions()->toggleLock();
  ASSERT_TRUE(locked->saving().isLockedByUser());
  EXPECT_FALSE(saveAndWait(*locked));
  EXPECT_EQ(readFile(dir / "locked.txt"), "third\n");
  EXPECT_EQ(prompter->alerts.size(), 2u);
}

namespace {

// "hello\n" on a host played by local files, open in a window and edited to "Rhello\n".
struct LocalHostWindow {
  LocalHostWindow() {
    writeFile(dir / "a.txt", "hello\n");
    window.opening().remote.openRemote(
        offTheInterfaceThread([&] { return connection->openProvider((dir / "a.txt").string(), std::nullopt); }),
        {connection, (dir / "a.txt").string(), RemoteMode::agent, "test-host"});
    type(window, "R");
  }
  MainWindowController::Services services() {
    MainWindowController::Services given = app.windowServices();
    given.prompter = prompter;
    return given;
  }

  AppFixture app;
  TempDir dir;
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::shared_ptr<LocalHostConnection> connection = std::make_shared<LocalHostConnection>();
  MainWindowController window{services()};
};

}  // namespace

// Another program changes the host's file while the window shows it through the agent, which
// holds the file open and says with each page which file it read.
TEST_F(MainWindowControllerRemoteTest, AFileChangedOnTheHostIsFollowedWhenItOnlyGrewAndSaidOtherwise) {
  for (const HostFileChangeCase& c : hostFileChanges()) {
    SCOPED_TRACE(c.name);
    auto shown = window("app.txt", tenByteLines(1'000'000));  // 153 pages, of which 64 are kept
    shown->resize(900, 600);
    shown->show();
    ASSERT_NO_FATAL_FAILURE(expectHostFileChangeFollowedOrSaid(*shown, *prompter, dir / "app.txt", c));
  }
}

// The host's file, changed by another program while the window shows it through the agent, is
// taken again in the lens the user reads it in and at the same place.
TEST_F(MainWindowControllerRemoteTest, AHostFileTakenAgainIsShownInTheLensReadInAtItsPlace) {
  for (const HostFileLensCase& c : hostFileLensCases()) {
    SCOPED_TRACE(c.name);
    auto shown = window("server.log", tenByteLines(1'000'000));  // 153 pages, of which 64 are kept
    shown->resize(900, 600);
    shown->show();
    ASSERT_NO_FATAL_FAILURE(expectHostFileReadAgainInTheLensReadIn(*shown, dir / "server.log", c));
  }
}

// A re-open that keeps the window waiting shows it, with a Cancel that stops waiting: the bytes are
// on the host, and the document stays edited for the next Save to re-open.
TEST(MainWindowControllerRemoteWaitTest, ASlowReopenShowsItsWaitWithCancel) {
  LocalHostWindow host;
  const TempDir& dir = host.dir;
  ScriptedPrompter& prompter = *host.prompter;
  LocalHostConnection& connection = *host.connection;
  MainWindowController& window = host.window;

  // Only the first re-open waits at the gate; after Cancel it goes on by itself on its own thread.
  Gate gate;
  std::atomic<int> reopens{0};
  connection.whileOpening = [&] {
    if (reopens++ == 0) gate.pass();
  };
  std::optional<bool> saved;
  window.saving().save([&](bool outcome) { saved = outcome; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.layout().banner()->isShowing(); }, kPatience));
  EXPECT_EQ(window.layout().banner()->messageLabel()->text(), "Re-opening “a.txt” on test-host…");
  EXPECT_EQ(readFile(dir / "a.txt"), "Rhello\n");
  QTest::mouseClick(window.layout().banner()->primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  EXPECT_FALSE(*saved);
  EXPECT_FALSE(window.layout().banner()->isShowing());
  ASSERT_EQ(prompter.alerts.size(), 1u);
  EXPECT_EQ(prompter.alerts[0].messageText, RemoteSaveFlow::kNotReopenedTitle);
  EXPECT_TRUE(window.saving().isDirty());
  gate.open();
  // The cancelled re-open is done with the gate before the next one starts.
  ASSERT_TRUE(MainQueue::runUntil([&] { return connection.openCount() == 2; }, kPatience));

  EXPECT_TRUE(saveAndWait(window));
  EXPECT_FALSE(window.saving().isDirty());
  EXPECT_EQ(readFile(dir / "a.txt"), "Rhello\n");
}

// Save As to a local file moves the document there: later saves go to that file, not the host,
// and the host closes the file it held.
TEST(MainWindowControllerRemoteWaitTest, SavedAsALocalFileTheDocumentLeavesItsHost) {
  LocalHostWindow host;
  const TempDir& dir = host.dir;
  ScriptedPrompter& prompter = *host.prompter;
  LocalHostConnection& connection = *host.connection;
  MainWindowController& window = host.window;

  std::optional<bool> saved;
  window.saving().saveAs([&](bool outcome) { saved = outcome; });
  prompter.answerSavePanel(dir / "copy.txt");
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  EXPECT_TRUE(*saved);
  EXPECT_FALSE(window.remote);
  EXPECT_EQ(window.session.fileURL, dir / "copy.txt");
  EXPECT_EQ(window.windowTitle(), "copy.txt");
  EXPECT_EQ(window.windowIconText(), "");
  EXPECT_TRUE(window.layout().headerBar()->connectionPill()->isHidden());
  EXPECT_EQ(dynamic_cast<LocalHostFileProvider&>(*connection.opened.at(0)).closes, 1);

  type(window, "S");
  EXPECT_TRUE(saveAndWait(window));
  EXPECT_EQ(readFile(dir / "copy.txt"), "RShello\n");
  EXPECT_EQ(readFile(dir / "a.txt"), "hello\n");
}

// The connection is cut while the host holds the save back: the window says that the outcome is
// unknown and how to find out, shows the connection as lost, keeps the document edited, and the
// next Save connects anew and writes.
TEST_F(MainWindowControllerRemoteTest, ASaveCutByALostConnectionSaysSoAndTheNextSaveConnectsAnew) {
  const std::filesystem::path sent = dir / "sent";
  connection = std::make_shared<ConnectionCoordinator>(
      server->host(), "quarn", ConnectionCoordinator::sshClosures(server->recordingSSHExecutable(sent)));
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  auto shown = window("cut.txt", "first\n");
  const std::filesystem::path file = dir / "cut.txt";
  type(*shown, "R");
  // The agent cannot read the request; then the connection goes.
  const std::vector<pid_t> agents = server->agentProcesses();
  for (pid_t pid : agents) ::kill(pid, SIGSTOP);
  std::optional<bool> saved;
  shown->saving().save([&](bool outcome) { saved = outcome; });
  ASSERT_TRUE(MainQueue::runUntil(
      [&] { return std::filesystem::exists(sent) && readFile(sent).find("\"plan\"") != std::string::npos; }, kPatience));
  for (pid_t pid : server->sessionProcesses()) ::kill(pid, SIGKILL);
  for (pid_t pid : agents) ::kill(pid, SIGKILL);
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  EXPECT_FALSE(*saved);
  ASSERT_EQ(prompter->alerts.size(), 1u);
  EXPECT_EQ(prompter->alerts[0].messageText, RemoteSaveFlow::kLinkLostTitle);
  EXPECT_EQ(prompter->alerts[0].informativeText,
            "The connection to quarn-test closed before the host answered, so Quarn cannot tell whether “cut.txt” was "
            "saved there. The document stays edited. Open the file again to see which version the host has; the next "
            "Save connects anew.");
  EXPECT_EQ(shown->layout().headerBar()->connectionPill()->title(), "SSH · quarn-test · connection lost");
  EXPECT_TRUE(shown->saving().isDirty());
  EXPECT_TRUE(shown->isWindowModified());
  EXPECT_EQ(readFile(file), "first\n");

  EXPECT_TRUE(saveAndWait(*shown));
  EXPECT_EQ(readFile(file), "Rfirst\n");
  EXPECT_EQ(shown->layout().headerBar()->connectionPill()->title(), "SSH · quarn-test");
  EXPECT_FALSE(shown->saving().isDirty());
  EXPECT_EQ(prompter->alerts.size(), 1u);
}

// A file on a host without the agent, larger than the pages kept: the window never runs ssh
// itself. The first rows show once the first page is here while the host still holds the rest;
// rows whose pages were let go are drawn as loading, fetched on the pool and drawn when they come.
TEST(MainWindowControllerRemoteWithoutAgentTest, TheWindowNeverWaitsForAPageAndShowsRowsAsTheyArrive) {
  // The window's thread is the main queue's from the start, not only from its first drain.
  MainQueue::adoptCurrentThread();
  std::string whyNot;
  auto server = SSHServer::start("", &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  AppFixture app;
  TempDir dir;
  const std::filesystem::path file = dir / "big.log";
  writeFile(file, tenByteLines(700'000));  // 107 pages
  const std::filesystem::path release = dir / "release";
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  auto connection = std::make_shared<ConnectionCoordinator>(
      server->host(), "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
  std::atomic<int> onMainThread{0};
  std::atomic<bool> counting{false};
  const SSHByteProvider::Run run = [&](const std::vector<std::string>& arguments) {
    if (counting && MainQueue::isMainThread()) ++onMainThread;
    return SSHByteProvider::spawnSSH(arguments, server->sshExecutable());
  };
  std::shared_ptr<SSHByteProvider> provider = openedOffTheWindowsThread(server->host(), file.string(), run);
  ASSERT_TRUE(provider);
  counting = true;

  MainWindowController window(app.windowServices());
  window.resize(900, 600);
  window.show();
  window.opening().remote.openRemote(provider, {connection, file.string(), RemoteMode::sshOnly, server->host()});
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.lineCount() >= 6'553; }, kPatience));
  EXPECT_FALSE(buffer.isFullyIndexed());
  CanvasTextView& canvas = window.editorView()->canvas();
  QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.render(&image);
  EXPECT_FALSE(canvas.shimmerAnimator().isActive());

  writeFile(release, "");
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
  EXPECT_EQ(buffer.lineCount(), 700'000);
  // Rows a tenth of the way down: their page was let go while the index read on.
  ASSERT_FALSE(provider->pendingRanges({700'000, 700'010}).empty());
  window.editorView()->goToLine(70'000);
  canvas.render(&image);
  EXPECT_TRUE(canvas.shimmerAnimator().isActive());
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        canvas.render(&image);
        return !canvas.shimmerAnimator().isActive();
      },
      kPatience));
  EXPECT_EQ(onMainThread, 0);
}

// Converting a file on a host without the agent reads every page of it, each an ssh run: they run
// on the pool, and the converted document keeps the host's name and is uploaded over its file.
TEST(MainWindowControllerRemoteWithoutAgentTest, AConversionRunsNoSSHOnTheWindowsThreadAndSavesToTheHost) {
  MainQueue::adoptCurrentThread();
  std::string whyNot;
  auto server = SSHServer::start("", &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  AppFixture app;
  TempDir dir;
  const std::filesystem::path file = dir / "legacy.txt";
  std::string text, expected;
  // One byte that is not UTF-8 in the first line and one in the last: more at the start would make
  // it read as binary.
  for (int line = 0; line < 25'000; ++line) {  // 5 pages
    const bool accented = line == 0 || line == 24'999;
    text += accented ? "caf\xe9 au lait\n" : "cafe au lait\n";
    expected += accented ? "caf\u00e9 au lait\n" : "cafe au lait\n";
  }
  writeFile(file, text);
  auto connection = std::make_shared<ConnectionCoordinator>(
      server->host(), "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
  std::atomic<bool> converting{false};
  std::atomic<int> onMainThread{0};
  const SSHByteProvider::Run run = [&](const std::vector<std::string>& arguments) {
    if (converting && MainQueue::isMainThread()) ++onMainThread;
    return SSHByteProvider::spawnSSH(arguments, server->sshExecutable());
  };
  std::shared_ptr<SSHByteProvider> provider = openedOffTheWindowsThread(server->host(), file.string(), run);
  ASSERT_TRUE(provider);

  MainWindowController::Services services = app.windowServices();
  auto prompter = std::make_shared<ScriptedPrompter>();
  services.prompter = prompter;
  MainWindowController window(services);
  const RemoteDocumentContext context{connection, file.string(), RemoteMode::sshOnly, server->host()};
  window.opening().remote.openRemote(provider, context);
  ASSERT_EQ(window.session.encoding, DetectedEncoding::windows1252());
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.documentBuffer->isFullyIndexed(); }, kPatience));
  converting = true;
  window.encodings().convertToUTF8([](int64_t, const std::string&) { return true; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.encoding == DetectedEncoding::utf8(); }, kPatience));
  EXPECT_EQ(onMainThread.load(), 0);
  EXPECT_EQ(window.windowTitle().toStdString(), server->host() + ": " + file.string());
  EXPECT_EQ(window.windowIconText().toStdString(), server->host() + ": legacy.txt");
  EXPECT_EQ(window.remote, context);

  window.saving().coordinator().uploadWithoutAgent = SSHByteProvider::uploader(server->sshExecutable());
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.saving().isDirty(); }, kPatience));
  std::optional<bool> saved;
  window.saving().save([&](bool outcome) { saved = outcome; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  EXPECT_TRUE(*saved);
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_EQ(readFile(file), expected);
}

namespace {

// A host file opened without the agent, off the window's thread with its first bytes, keeping few
// pages so that a count lets most of them go; its runs made on the window's thread are counted.
std::shared_ptr<SSHByteProvider> openedWithFewPages(const SSHServer& server, const std::string& host,
                                                    const std::string& path, std::atomic<int>& runsOnMainThread) {
  // A failed run is not asked for again.
  const SSHByteProvider::Run run = [&server, &runsOnMainThread](const std::vector<std::string>& arguments) {
    if (MainQueue::isMainThread()) ++runsOnMainThread;
    return SSHByteProvider::spawnSSH(arguments, server.sshExecutable());
  };
  std::shared_ptr<SSHByteProvider> provider;
  std::thread opening([&] {
    provider = SSHByteProvider::make(host, path, SSHByteProvider::kPageSize, 4, run, {0, 10ms});
    if (provider) provider->bytes({0, 8192});
  });
  opening.join();
  return provider;
}

// Does what the window does with the link held still, and says whether the window waited for the
// link: one that waits would wait for each read to time out, so the link is let go for it after a
// while, and such a fault fails the test instead of stopping it.
bool waitedForTheLink(DelayingRelay& relay, const std::function<void()>& act) {
  std::atomic<bool> done{false}, letGo{false};
  std::thread watch([&] {
    for (int step = 0; step < 2'000 && !done; ++step) std::this_thread::sleep_for(10ms);
    if (!done) {
      letGo = true;
      relay.release();
    }
  });
  act();
  done = true;
  watch.join();
  return letGo;
}

// Waits with Qt's events too: what waits in the editor goes in from its own timer.
bool pump(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    MainQueue::runUntil(done, 10ms);
  }
  return true;
}

}  // namespace

// A document on a host a slow link away, edited: a row whose page was never read is drawn as
// loading and its page fetched off the window's thread, as before the first edit, with the agent
// and without it. The link is held still while the row is drawn, so the window cannot have waited
// for the page; once the link moves, the row shows its bytes below the edit, which stays where it
// was typed.
TEST(MainWindowControllerRemoteSlowLinkTest, AnEditedDocumentsUnreadRowsLoadWithoutStoppingTheWindow) {
  // The window's thread is the main queue's from the start, not only from its first drain.
  MainQueue::adoptCurrentThread();
  struct Case {
    const char* name;
    bool agent;
  };
  for (const Case& c : {Case{"agent", true}, Case{"no agent", false}}) {
    SCOPED_TRACE(c.name);
    std::string whyNot;
    auto server = SSHServer::start(c.agent ? QUARN_BINARY : "", &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    auto relay = DelayingRelay::start(server->port(), 50ms, &whyNot);
    ASSERT_TRUE(relay) << whyNot;
    const std::string host = server->hostThrough(relay->port());
    AppFixture app;
    TempDir dir;
    const std::filesystem::path file = dir / "big.log";
    constexpr int64_t kLines = 200'000;  // 31 pages
    writeFile(file, tenByteLines(kLines));
    auto connection = std::make_shared<ConnectionCoordinator>(
        host, "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
    ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
    ASSERT_EQ(connection->mode(), c.agent ? RemoteMode::agent : RemoteMode::sshOnly);
    std::atomic<int> runsOnMainThread{0};
    std::shared_ptr<ContentProvider> provider =
        c.agent ? offTheInterfaceThread([&] { return connection->openProvider(file.string(), RemoteMode::agent); })
                : openedWithFewPages(*server, host, file.string(), runsOnMainThread);
    ASSERT_TRUE(provider);
    auto pages = std::dynamic_pointer_cast<ProgressiveByteSource>(provider);
    ASSERT_TRUE(pages);

    MainWindowController window(app.windowServices());
    window.resize(900, 600);
    window.show();
    window.opening().remote.openRemote(provider, {connection, file.string(), connection->mode(), host});
    ASSERT_EQ(window.viewMode(), DocumentViewMode::log);
    window.windowLenses().setViewMode(DocumentViewMode::text);
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
    ASSERT_NO_FATAL_FAILURE(type(window, "EDIT\n"));
    ASSERT_TRUE(buffer.isEdited());

    // A line of the file four fifths down, whose page is not here: one line further in the document.
    const int64_t line = kLines * 4 / 5;
    ASSERT_FALSE(pages->pendingRanges({line * 10, line * 10 + 10}).empty());
    relay->hold();
    window.editorView()->goToLine(line + 1);
    CanvasTextView& canvas = window.editorView()->canvas();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(waitedForTheLink(*relay, [&] { canvas.render(&image); })) << "the window waited for the link";
    EXPECT_TRUE(canvas.shimmerAnimator().isActive());
    EXPECT_TRUE(buffer.isLineArriving(line + 1));
    relay->release();
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
          canvas.render(&image);
          return !canvas.shimmerAnimator().isActive();
        },
        kPatience));
    char expected[16];
    std::snprintf(expected, sizeof expected, "line %04d", int(line % 10'000));
    EXPECT_EQ(buffer.lineText(line + 1), expected);
    EXPECT_EQ(buffer.lineText(0), "EDIT");
    EXPECT_EQ(buffer.lineText(1), "line 0000");
    EXPECT_EQ(runsOnMainThread.load(), 0);
    EXPECT_GT(relay->connections(), 0);
  }
}

// Select All and Copy of an edited document on a host without the agent, a slow link away and held
// still: the keys return at once and the window goes on answering while the copy waits for the
// host, the banner says how far it has come with Cancel, and a key pressed meanwhile waits for the
// copy. Cancel copies nothing and lets the key in. Once the link moves, Select All, Copy, Ctrl+End
// and Paste pressed one after another paste the whole document after itself: the paste takes what
// the copy before it read, even though it was pressed before the copy landed.
TEST(MainWindowControllerRemoteSlowLinkTest, ACopyOfAHostDocumentLeavesTheWindowFreeAndEndsOnCancel) {
  MainQueue::adoptCurrentThread();
  std::string whyNot;
  auto server = SSHServer::start("", &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  auto relay = DelayingRelay::start(server->port(), 50ms, &whyNot);
  ASSERT_TRUE(relay) << whyNot;
  const std::string host = server->hostThrough(relay->port());
  AppFixture app;
  TempDir dir;
  const std::filesystem::path file = dir / "big.log";
  constexpr int64_t kLines = 100'000;  // 16 pages, of which four are kept
  writeFile(file, tenByteLines(kLines));
  auto connection = std::make_shared<ConnectionCoordinator>(
      host, "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
  std::atomic<int> runsOnMainThread{0};
  std::shared_ptr<SSHByteProvider> provider = openedWithFewPages(*server, host, file.string(), runsOnMainThread);
  ASSERT_TRUE(provider);

  MainWindowController window(app.windowServices());
  window.resize(900, 600);
  window.show();
  window.opening().remote.openRemote(provider, {connection, file.string(), RemoteMode::sshOnly, host});
  window.windowLenses().setViewMode(DocumentViewMode::text);
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
  ASSERT_NO_FATAL_FAILURE(type(window, "EDIT\n"));
  const std::string document = "EDIT\n" + tenByteLines(kLines);
  const int64_t size = int64_t(document.size());
  window.toolsHost().copies.progressDelay = 0ms;
  EditorView& editor = *window.editorView();
  BannerView& banner = *window.layout().banner();
  QClipboard& clipboard = *QGuiApplication::clipboard();
  clipboard.setText("before");

  relay->hold();
  ASSERT_FALSE(waitedForTheLink(*relay, [&] {
    QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
  })) << "the window waited for the link";
  ASSERT_TRUE(pump([&] { return banner.isShowing(); }, kPatience));
  EXPECT_TRUE(banner.messageLabel()->text().startsWith("Copying “big.log”…")) << banner.messageLabel()->text().toStdString();
  ASSERT_FALSE(banner.primaryButton()->isHidden());
  EXPECT_EQ(banner.primaryButton()->text(), "Cancel");
  QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
  QImage image(editor.canvas().size(), QImage::Format_ARGB32_Premultiplied);
  editor.canvas().render(&image);
  EXPECT_EQ(editor.input().count(), 1u);
  EXPECT_EQ(editor.editController()->carets().primary, (Selection{0, size}));

  QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
  EXPECT_FALSE(banner.isShowing());
  ASSERT_TRUE(pump([&] { return editor.input().count() == 0; }, kPatience));
  EXPECT_EQ(editor.editController()->carets().primary, Selection::caret(size));
  relay->release();
  ASSERT_TRUE(pump([&] { return !window.toolsHost().copies.isRunning(); }, kPatience));
  EXPECT_EQ(clipboard.text(), "before");

  QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(pump([&] { return buffer.byteCount() > size; }, kPatience)) << "never pasted";
  EXPECT_EQ(buffer.byteCount(), 2 * size);
  EXPECT_TRUE(clipboard.text().toStdString() == document);
  EXPECT_EQ(buffer.lineText(kLines + 1), "EDIT");
  EXPECT_EQ(runsOnMainThread.load(), 0);
}

// Remove Duplicate Lines over the whole of an edited document on a host without the agent, a slow
// link away and held still: the window does not wait for the link, the banner says how far the
// read has come, and once the link moves the lines are rewritten as one step.
TEST(MainWindowControllerRemoteSlowLinkTest, ALineTransformOfAHostDocumentLeavesTheWindowFree) {
  MainQueue::adoptCurrentThread();
  std::string whyNot;
  auto server = SSHServer::start("", &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  auto relay = DelayingRelay::start(server->port(), 50ms, &whyNot);
  ASSERT_TRUE(relay) << whyNot;
  const std::string host = server->hostThrough(relay->port());
  AppFixture app;
  TempDir dir;
  const std::filesystem::path file = dir / "big.log";
  constexpr int64_t kLines = 100'000;  // 16 pages, of which four are kept; every line ten times
  writeFile(file, tenByteLines(kLines));
  auto connection = std::make_shared<ConnectionCoordinator>(
      host, "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
  std::atomic<int> runsOnMainThread{0};
  std::shared_ptr<SSHByteProvider> provider = openedWithFewPages(*server, host, file.string(), runsOnMainThread);
  ASSERT_TRUE(provider);

  MainWindowController window(app.windowServices());
  window.resize(900, 600);
  window.show();
  window.opening().remote.openRemote(provider, {connection, file.string(), RemoteMode::sshOnly, host});
  window.windowLenses().setViewMode(DocumentViewMode::text);
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
  ASSERT_NO_FATAL_FAILURE(type(window, "EDIT\n"));
  window.toolsHost().formatting.progressDelay = 0ms;
  EditController& editor = *window.editorView()->editController();
  editor.select(ByteRange{0, buffer.byteCount()});
  BannerView& banner = *window.layout().banner();

  relay->hold();
  ASSERT_FALSE(waitedForTheLink(*relay, [&] { window.codeActions()->removeDuplicateSelectedLines(); }))
      << "the window waited for the link";
  ASSERT_TRUE(pump([&] { return banner.isShowing(); }, kPatience));
  EXPECT_TRUE(banner.messageLabel()->text().startsWith("Removing duplicate lines of “big.log”…"))
      << banner.messageLabel()->text().toStdString();
  EXPECT_EQ(banner.primaryButton()->text(), "Cancel");
  relay->release();
  ASSERT_TRUE(pump([&] { return !window.toolsHost().formatting.isRunning(); }, kPatience)) << "never rewritten";
  EXPECT_FALSE(banner.isShowing());
  EXPECT_EQ(editor.undo->undoManager->undoActionName(), "Remove Duplicate Lines");
  EXPECT_TRUE(contentOf(buffer) == "EDIT\n" + tenByteLines(10'000));
  EXPECT_EQ(runsOnMainThread.load(), 0);
}

namespace {

// ssh to a host without the agent, played by this machine's shell in the file's folder; a run
// made on the window's thread is counted, with its command.
struct CountingShellHost {
  explicit CountingShellHost(std::filesystem::path folder) : folder(std::move(folder)) {}

  SSHByteProvider::Run run() {
    return [this](const std::vector<std::string>& arguments) -> std::optional<Bytes> {
      if (MainQueue::isMainThread()) {
        std::lock_guard lock(mutex);
        onMainThread.push_back(arguments.back());
      }
      return SSHByteProvider::spawnSSH({"-c", "cd " + SSHClient::shellQuoted(folder) + " && " + arguments.back()},
                                       "/bin/sh");
    };
  }
  std::vector<std::string> runsOnMainThread() {
    std::lock_guard lock(mutex);
    return onMainThread;
  }

  std::filesystem::path folder;
  std::mutex mutex;
  std::vector<std::string> onMainThread;
};

}  // namespace

// A log on a host without the agent, many times the pages kept, opened in the window's log lens
// and, once indexed, gone through in the log, text and byte lenses to places whose pages the index
// let go, as opened and once edited: every page is read off the window's thread, the rows still
// loading drawn as loading meanwhile.
TEST(MainWindowControllerRemoteWithoutAgentTest, NoPageIsReadOnTheWindowsThreadInAnyLens) {
  // The window's thread is the main queue's from the start, not only from its first drain.
  MainQueue::adoptCurrentThread();
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "as opened");
    AppFixture app;
    CountingShellHost host(app.dir / "host");
    std::filesystem::create_directories(host.folder);
    constexpr int64_t kLines = 1'000'000;  // 153 pages
    writeFile(host.folder / "big.log", tenByteLines(kLines));
    std::shared_ptr<SSHByteProvider> provider = openedOffTheWindowsThread("box", "big.log", host.run());
    ASSERT_TRUE(provider);

    MainWindowController window(app.windowServices());
    window.resize(900, 600);
    window.show();
    window.opening().remote.openRemote(
        provider, {std::make_shared<ConnectionCoordinator>("box"), "big.log", RemoteMode::sshOnly, "box"});
    ASSERT_EQ(window.viewMode(), DocumentViewMode::log);
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));
    ASSERT_EQ(buffer.lineCount(), kLines);
    if (edited) {
      window.windowLenses().setViewMode(DocumentViewMode::text);
      ASSERT_NO_FATAL_FAILURE(type(window, "EDIT\n"));
      ASSERT_EQ(buffer.lineCount(), kLines + 1);
    }
    // What of the document is still to come, in its own offsets.
    const auto pending = [&](ByteRange range) {
      std::shared_ptr<ProgressiveByteSource> pages = buffer.progressiveByteSource();
      return pages ? pages->pendingRanges(range) : std::vector<ByteRange>{};
    };

    RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();
    EditorView& editor = *window.editorView();
    ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
    struct Lens {
      DocumentViewMode mode;
      bool wrapped;
      QWidget& view;
      // The bytes of the rows in view (the first of them in the row lenses).
      std::function<ByteRange()> shown;
    };
    const auto editorLines = [&](int64_t top) {
      const int64_t last = std::min(top + editor.currentVisibleLineRange().count(), buffer.lineCount()) - 1;
      return ByteRange{buffer.byteOffset(top), buffer.displayByteRange(last).upper};
    };
    const std::vector<Lens> lenses = {
        {DocumentViewMode::log, false, rows,
         [&] {
           std::shared_ptr<RowSource> source = rows.source();
           const int64_t top = int64_t(rows.scroll().model.topPosition);
           return ByteRange{source->byteRange(top).lower,
                            source->byteRange(std::min(top + 20, source->rowCount() - 1)).upper};
         }},
        {DocumentViewMode::text, false, editor.canvas(), [&] { return editorLines(editor.currentTopLine()); }},
        {DocumentViewMode::text, true, editor.canvas(), [&] { return editorLines(editor.wrapAnchor().line); }},
        {DocumentViewMode::bytes, false, bytes,
         [&] {
           const int64_t top = int64_t(bytes.scroll().model.topPosition) * bytes.bytesPerRow();
           return ByteRange{top, top + 20 * bytes.bytesPerRow()};
         }},
    };
    const int64_t size = buffer.byteCount();
    for (size_t which = 0; which < lenses.size(); ++which) {
      const Lens& lens = lenses[which];
      SCOPED_TRACE(which);
      window.windowLenses().setViewMode(lens.mode);
      editor.setWrapEnabled(lens.wrapped);
      int waited = 0;
      for (int tenth = 0; tenth < 10; ++tenth) {
        // A place of its own for each lens, so its pages were let go.
        const int64_t offset = size * (40 * tenth + 10 * int64_t(which) + 5) / 400;
        window.goToHost().goToByteOffset(offset);
        const ByteRange shown = lens.shown();
        EXPECT_LE(shown.lower, offset);
        EXPECT_GT(shown.upper, offset);
        if (!pending(shown).empty()) ++waited;
        QImage image(lens.view.size(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
              lens.view.render(&image);
              return pending(lens.shown()).empty();
            },
            kPatience));
      }
      EXPECT_GT(waited, 0);
    }
    EXPECT_EQ(host.runsOnMainThread(), std::vector<std::string>{});
    if (edited) {
      EXPECT_EQ(buffer.lineText(0), "EDIT");
    }
  }
}

// A host's log without the agent, counted whole, grows while the window shows it; the host cannot
// give the page at the old end when the window opens the longer file to follow it. That page is
// asked for once, off the window's thread, and the window never waits for it again on its own: it
// says the file changed, with Reload.
TEST(MainWindowControllerRemoteWithoutAgentTest, AGrownFileWhoseOldEndCannotBeReadIsSaidNotReadOnTheWindowsThread) {
  MainQueue::adoptCurrentThread();
  AppFixture app;
  CountingShellHost host(app.dir / "host");
  std::filesystem::create_directories(host.folder);
  const std::filesystem::path file = host.folder / "app.log";
  writeFile(file, tenByteLines(40'000));  // seven pages
  // Once armed, the runs of the page holding the old end fail, counted.
  std::atomic<bool> armed{false};
  std::atomic<int> failed{0};
  const SSHByteProvider::Run counted = host.run();
  const SSHByteProvider::Run run = [&](const std::vector<std::string>& arguments) -> std::optional<Bytes> {
    if (!armed || arguments.back().find(" skip=6 ") == std::string::npos) return counted(arguments);
    ++failed;
    return std::nullopt;
  };
  ConnectionCoordinator::Closures closures;
  closures.makeTransport = [](const std::string&, const std::string&) -> std::shared_ptr<AgentTransport> {
    return nullptr;
  };
  closures.probeSSH = [](const std::string&) { return true; };
  closures.makeFallbackProvider = [&](const std::string& name, const std::string& path) {
    return SSHByteProvider::make(name, path, SSHByteProvider::kPageSize, 4, run, {0, 1ms});
  };
  auto connection = std::make_shared<ConnectionCoordinator>("box", "quarn", closures);
  ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
  ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
  std::shared_ptr<ContentProvider> opened;
  std::thread([&] { opened = connection->openProvider("app.log", std::nullopt); }).join();
  ASSERT_TRUE(opened);

  MainWindowController window(app.windowServices());
  window.resize(900, 600);
  window.show();
  window.opening().remote.openRemote(opened, {connection, "app.log", RemoteMode::sshOnly, "box"});
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, kPatience));

  armed = true;
  std::ofstream(file, std::ios::app) << "appended line\n";
  auto pages = std::dynamic_pointer_cast<ProgressiveByteSource>(opened);
  const std::vector<ByteRange> pending = pages->pendingRanges({0, int64_t(opened->byteCount())});
  ASSERT_FALSE(pending.empty());
  std::thread([&] { opened->bytes({uint64_t(pending[0].lower), uint64_t(pending[0].lower + 1)}); }).join();
  BannerView& banner = *window.layout().banner();
  ASSERT_TRUE(MainQueue::runUntil([&] { return banner.isShowing(); }, kPatience));
  EXPECT_EQ(banner.messageLabel()->text(), RemoteDocumentFlow::kChangedOnHostMessage);
  EXPECT_EQ(window.session.provider, opened);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(host.runsOnMainThread(), std::vector<std::string>{});
}

namespace {

// A window on a host without the agent: a real sshd on loopback whose PATH has no quarn. Files are
// opened as the remote sessions open them, off the window's thread.
class MainWindowControllerNoAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window's thread is the main queue's from the start, not only from its first drain.
    MainQueue::adoptCurrentThread();
    std::string whyNot;
    server = SSHServer::start("", &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    connection = std::make_shared<ConnectionCoordinator>(server->host(), "quarn",
                                                         ConnectionCoordinator::sshClosures(server->sshExecutable()));
    ASSERT_TRUE(offTheInterfaceThread([&] { return connection->connect(); }));
    ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
    MainWindowController::Services services = app.windowServices();
    services.prompter = prompter;
    window = std::make_unique<MainWindowController>(services);
    window->resize(900, 600);
  }

  // Opens the host's file in the window, a failed page asked for again without a pause, keeping
  // so many pages.
  void open(const std::filesystem::path& file, size_t maxPages = SSHByteProvider::kMaxPages,
            DocumentViewMode mode = DocumentViewMode::text) {
    std::shared_ptr<SSHByteProvider> provider;
    std::thread opening([&] {
      provider = SSHByteProvider::make(server->host(), file.string(), SSHByteProvider::kPageSize, maxPages,
                                       SSHByteProvider::runner(server->sshExecutable()), {3, 10ms});
      if (provider) provider->bytes({0, 8192});
    });
    opening.join();
    ASSERT_TRUE(provider);
    window->opening().remote.openRemote(provider, {connection, file.string(), RemoteMode::sshOnly, server->host()});
    ASSERT_EQ(window->viewMode(), mode);
  }
  std::string statusText() const { return window->layout().statusBar()->documentLabel()->text().toStdString(); }
  PieceTableBuffer& buffer() const { return *window->session.documentBuffer; }
  bool indexEnded() const { return buffer().isFullyIndexed() || buffer().index()->isFailed(); }

  AppFixture app;
  TempDir dir;
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::unique_ptr<SSHServer> server;
  std::shared_ptr<ConnectionCoordinator> connection;
  std::unique_ptr<MainWindowController> window;
};

}  // namespace

// A page that never arrives stops the index: the banner says why, and the status bar stops
// reading as indexing and says where the count stopped.
TEST_F(MainWindowControllerNoAgentTest, AnIndexThatStopsNoLongerReadsAsIndexing) {
  const std::filesystem::path file = dir / "big.txt";
  writeFile(file, tenByteLines(40'000));
  server->addHostTool("dd", "case \" $* \" in *' skip=3 '*) exit 1 ;; esac\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  ASSERT_TRUE(buffer().index()->isFailed());
  EXPECT_EQ(window->layout().banner()->messageLabel()->text(),
            "Could not read the document at byte 196608. Reopen the file to retry.");
  EXPECT_TRUE(statusText().ends_with(" — Indexing stopped at 19,660 lines")) << statusText();
  // Keys still do nothing; the banner has said why.
  QTest::keyClick(window->editorView(), Qt::Key_X);
  EXPECT_TRUE(statusText().ends_with(" — Indexing stopped at 19,660 lines")) << statusText();
  EXPECT_FALSE(window->saving().isDirty());
}

// Keys typed while the file is still being indexed edit nothing: the status bar says why, and
// once the index is complete a key edits.
TEST_F(MainWindowControllerNoAgentTest, KeysTypedWhileIndexingSayWhyTheyWaitAndEditOnceIndexed) {
  const std::filesystem::path file = dir / "notes.txt";
  writeFile(file, tenByteLines(40'000));  // seven pages
  const std::filesystem::path release = dir / "release";
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(open(file));
  // The window hears of the count from the index's reports, a little after the index took it.
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->layout().statusBar()->lineCount() >= 6'553; }, kPatience));
  ASSERT_FALSE(buffer().isFullyIndexed());
  EXPECT_EQ(statusText().find("Editing"), std::string::npos) << statusText();

  for (Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Y}) {
    QTest::keyClick(window->editorView(), key);
    EXPECT_TRUE(statusText().ends_with(" — Indexing… 6,553 lines — Editing starts when indexing finishes"))
        << statusText();
  }
  EXPECT_FALSE(window->saving().isDirty());

  writeFile(release, "");
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->layout().statusBar()->isFullyIndexed(); }, kPatience));
  EXPECT_TRUE(statusText().ends_with(" — 40,000 lines")) << statusText();
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->editorView()->editController() != nullptr; }, kPatience));
  QTest::keyClick(window->editorView(), Qt::Key_X);
  EXPECT_TRUE(window->saving().isDirty());
  EXPECT_EQ(toString(buffer().bytes({0, 10})), "xline 0000");
}

// Keys typed while the host's file a save wrote is counted again (the count held at its second page)
// wait for the count. A count that ends on its own thread just as the editor asks whether they still
// wait lets them in, in order; none is given up with the beep.
TEST_F(MainWindowControllerNoAgentTest, KeysWaitingForTheCountOfTheSavedFileGoInWhenItEndsAsTheEditorAsks) {
  const std::filesystem::path file = dir / "notes.txt";
  writeFile(file, tenByteLines(40'000));  // seven pages
  const std::filesystem::path release = dir / "release";
  writeFile(release, "");
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(open(file));
  window->saving().coordinator().uploadWithoutAgent = SSHByteProvider::uploader(server->sshExecutable());
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->editorView()->editController() != nullptr; }, kPatience));
  EditorView& editor = *window->editorView();
  QTest::keyClicks(&editor, "X");

  std::filesystem::remove(release);
  ASSERT_TRUE(saveAndWait(*window));
  ASSERT_FALSE(buffer().isFullyIndexed());
  QTest::keyClicks(&editor, "Q");
  ASSERT_EQ(editor.input().count(), 1u);
  std::shared_ptr<int> ended = endCountsAsTheEditorAsks(
      *window, [&] { writeFile(release, ""); }, [&] { std::filesystem::remove(release); });
  QTest::keyClicks(&editor, "W");
  ASSERT_TRUE(pumpUntil([&] { return buffer().isFullyIndexed() && !editor.input().waits(); }));
  EXPECT_EQ(*ended, 1);
  EXPECT_EQ(prompter->beeps, 0);
  EXPECT_EQ(toString(buffer().bytes({0, 12})), "XQWline 0000");
  EXPECT_EQ(readFile(file).substr(0, 10), "Xline 0000");
}

// Go to Row asks for a record of a host's CSV that the table's count has not reached: the table
// goes there once it has, and both counts end, while the host's pages are read without the agent.
TEST_F(MainWindowControllerNoAgentTest, ARowAskedForWhileTheTableIsCountedIsShownOnceCounted) {
  const std::filesystem::path file = dir / "rows.csv";
  std::string content = "id,text\n";
  for (int record = 1; record <= 40'000; ++record) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d,abc\n", record);
    content += line;
  }
  writeFile(file, content);  // seven pages
  // The pages after the first wait until the test lets them go.
  const std::filesystem::path release = dir / "release";
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  window->show();
  ASSERT_NO_FATAL_FAILURE(open(file, SSHByteProvider::kMaxPages, DocumentViewMode::table));
  RowLensView& table = *window->windowLenses().presenter->tableLens().tableView()->lens();
  ASSERT_TRUE(table.source());
  // The line count has the first page; the table's count waits for the rest.
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->layout().statusBar()->lineCount() >= 5'000; }, kPatience));
  ASSERT_FALSE(table.source()->isComplete());

  window->goToHost().promptRow();
  ASSERT_EQ(prompter->textCompletions.size(), 1u);
  prompter->textCompletions.back()(std::string("30000"));
  EXPECT_LT(int64_t(table.scroll().model.topPosition), 29'999);
  writeFile(release, "");
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded() && table.source()->isComplete(); }, kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  ASSERT_TRUE(MainQueue::runUntil([&] { return int64_t(table.scroll().model.topPosition) == 29'999; }, kPatience))
      << table.scroll().model.topPosition;
  // Under the header: the 30,000th record.
  EXPECT_EQ(toString(buffer().bytes(table.source()->byteRange(29'999))), "030000,abc");
}

// Go to Row far ahead while a host's CSV is counted without the agent, with few pages kept, so the
// counts let most of them go: the table follows the count, and no frame waits for the host (the
// tripwire fails a test whose window thread waits for one, however short the wait); rows whose
// pages are not here are drawn as loading. The count goes on to its end, the table rests on the row
// asked for, and once that row's page has been let go again its frame still draws it as loading
// first and the row arrives.
TEST_F(MainWindowControllerNoAgentTest, GoToRowFarAheadDuringTheCountNeverWaitsForTheHost) {
  const std::filesystem::path file = dir / "rows.csv";
  std::string content = "id,text\n";
  constexpr int kRecords = 120'000;  // 21 pages
  for (int record = 1; record <= kRecords; ++record) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d,abc\n", record);
    content += line;
  }
  writeFile(file, content);
  // The pages after the first wait until the test lets them go.
  const std::filesystem::path release = dir / "release";
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  window->show();
  constexpr size_t kPagesKept = 4;
  ASSERT_NO_FATAL_FAILURE(open(file, kPagesKept, DocumentViewMode::table));
  RowLensView& table = *window->windowLenses().presenter->tableLens().tableView()->lens();
  ASSERT_TRUE(table.source());
  std::shared_ptr<ProgressiveByteSource> pages = table.progressiveByteSource();
  ASSERT_TRUE(pages);
  QImage image(table.size(), QImage::Format_ARGB32_Premultiplied);
  // The longest the window's thread spent on one frame or on the Go to Row itself: a wait for the
  // host there froze the window for minutes; a frame of held rows takes milliseconds.
  std::chrono::steady_clock::duration longest{};
  const auto timed = [&](const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  };
  const auto draw = [&] { timed([&] { table.render(&image); }); };
  const auto shownRows = [&] {
    std::shared_ptr<RowSource> rows = table.source();
    const int64_t top = int64_t(table.scroll().model.topPosition);
    const int64_t last = std::min(top + 20, rows->rowCount()) - 1;
    return ByteRange{rows->byteRange(top).lower, rows->byteRange(last).upper};
  };
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->layout().statusBar()->lineCount() >= 5'000; }, kPatience));
  ASSERT_FALSE(table.source()->isComplete());

  constexpr int64_t kRow = 60'000;
  window->goToHost().promptRow();
  ASSERT_EQ(prompter->textCompletions.size(), 1u);
  timed([&] { prompter->textCompletions.back()(std::to_string(kRow)); });
  draw();
  writeFile(release, "");
  // Drawn over and over while both counts go on, as a window draws its shimmer.
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        draw();
        return indexEnded() && table.source()->isComplete();
      },
      kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  EXPECT_EQ(table.source()->rowCount(), kRecords);
  ASSERT_TRUE(MainQueue::runUntil([&] { return int64_t(table.scroll().model.topPosition) == kRow - 1; }, kPatience))
      << table.scroll().model.topPosition;
  EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer().bytes(table.source()->byteRange(kRow - 1)); })),
            "060000,abc");
  // A hundred milliseconds on this machine, ten times that on a slower or busier one.
  EXPECT_LT(longest, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";

  // The row's page let go: four other pages read twice each, off the window's thread, are kept
  // before it (a warm of it still on its way may bring it back first: then once more).
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        table.render(&image);
        return pages->pendingRanges(shownRows()).empty();
      },
      kPatience));
  std::shared_ptr<ContentProvider> provider = window->session.provider;
  for (int attempt = 0; attempt < 20 && pages->pendingRanges(shownRows()).empty(); ++attempt) {
    std::thread([&] {
      for (uint64_t page = 0; page < kPagesKept; ++page) {
        for (int read = 0; read < 2; ++read) {
          provider->bytes({page * SSHByteProvider::kPageSize, page * SSHByteProvider::kPageSize + 1});
        }
      }
    }).join();
  }
  ASSERT_FALSE(pages->pendingRanges(shownRows()).empty());
  table.render(&image);
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        table.render(&image);
        return pages->pendingRanges(shownRows()).empty();
      },
      kPatience));
  EXPECT_EQ(int64_t(table.scroll().model.topPosition), kRow - 1);
}

// A log still being written on the host grows while the window counts its lines: the first page
// read after an append finds the file longer than it was opened, and a count that every append
// would start again is not started again by itself: the window says the file changed, and its
// Reload counts the host's file as it is now.
TEST_F(MainWindowControllerNoAgentTest, ALogWrittenWhileItIsCountedIsSaidAndReloadedNeverMixed) {
  const std::filesystem::path file = dir / "growing.txt";
  writeFile(file, tenByteLines(40'000));
  // Once, as the count reads its fourth page.
  const std::filesystem::path appended = dir / "appended";
  server->addHostTool("dd", "case \" $* \" in *' skip=3 '*) [ -e '" + appended.string() + "' ] || { touch '" +
                                appended.string() + "'; echo 'appended line' >>'" + file.string() +
                                "'; } ;; esac\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(open(file));
  BannerView& banner = *window->layout().banner();
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded() && banner.isShowing(); }, kPatience));
  EXPECT_TRUE(buffer().index()->isFailed());
  EXPECT_EQ(banner.messageLabel()->text(), RemoteDocumentFlow::kChangedOnHostMessage);
  EXPECT_FALSE(buffer().isEditable());
  QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded() && buffer().isFullyIndexed(); }, kPatience));
  EXPECT_EQ(buffer().lineCount(), 40'001);
  EXPECT_EQ(toString(buffer().bytes(buffer().displayByteRange(40'000))), "appended line\n");
  EXPECT_FALSE(banner.isShowing());
}

// Another program changes the host's file while the window shows it, without the agent.
TEST_F(MainWindowControllerNoAgentTest, AFileChangedOnTheHostIsFollowedWhenItOnlyGrewAndSaidOtherwise) {
  window->show();
  for (const HostFileChangeCase& c : hostFileChanges()) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "app.txt";
    writeFile(file, tenByteLines(40'000));  // seven pages, of which four are kept
    ASSERT_NO_FATAL_FAILURE(open(file, 4));
    ASSERT_NO_FATAL_FAILURE(expectHostFileChangeFollowedOrSaid(*window, *prompter, file, c));
  }
}

// The same without the agent.
TEST_F(MainWindowControllerNoAgentTest, AHostFileTakenAgainIsShownInTheLensReadInAtItsPlace) {
  window->resize(900, 600);
  window->show();
  for (const HostFileLensCase& c : hostFileLensCases()) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "server.log";
    writeFile(file, tenByteLines(40'000));  // seven pages, of which four are kept
    ASSERT_NO_FATAL_FAILURE(open(file, 4, DocumentViewMode::log));
    ASSERT_NO_FATAL_FAILURE(expectHostFileReadAgainInTheLensReadIn(*window, file, c));
  }
}

// A save without the agent shows how far it has come in the banner, with no Cancel (a write is
// never stopped half way), and the banner goes when the save is done.
TEST_F(MainWindowControllerNoAgentTest, ASaveShowsItsProgressUntilItIsDone) {
  const std::filesystem::path file = dir / "data.txt";
  writeFile(file, tenByteLines(1'200'000));  // 12 MB
  const std::filesystem::path release = dir / "release";
  // The script's copy of its input waits until the test lets it go.
  server->addHostTool("cat", "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nexec \"$real\" \"$@\"");
  window->saving().remoteSaveFlow().progressDelay = 0ms;
  // Every page kept: the staging reads none again, which on a loaded machine takes minutes (the
  // staging's own progress is the save coordinator's test).
  ASSERT_NO_FATAL_FAILURE(open(file, 256));
  window->saving().coordinator().uploadWithoutAgent = SSHByteProvider::uploader(server->sshExecutable());
  // The count reads the 12 MB in some 190 ssh runs, which a loaded machine starts slowly.
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, 600s));
  ASSERT_TRUE(buffer().isFullyIndexed()) << buffer().index()->failureMessage().value_or("");
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->editorView()->editController() != nullptr; }, kPatience));
  QTest::keyClick(window->editorView(), Qt::Key_R);

  std::optional<bool> saved;
  window->saving().save([&](bool outcome) { saved = outcome; });
  const auto banner = [&] { return window->layout().banner()->messageLabel()->text().toStdString(); };
  ASSERT_TRUE(MainQueue::runUntil([&] { return banner().starts_with("Sending “data.txt” to quarn-test… "); }, kPatience))
      << banner();
  EXPECT_TRUE(banner().ends_with("%")) << banner();
  EXPECT_NE(banner(), "Sending “data.txt” to quarn-test… 100%");
  EXPECT_TRUE(window->layout().banner()->primaryButton()->isHidden());
  writeFile(release, "");
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kPatience));
  EXPECT_TRUE(*saved);
  EXPECT_FALSE(window->layout().banner()->isShowing());
  // Compared whole, not printed: a diff of two 12 MB texts takes more memory than the machine has.
  EXPECT_TRUE(readFile(file) == "r" + tenByteLines(1'200'000));
}

// The log lens is shown while a save without the agent moves the document onto the uploaded file.
// Without the agent pages are read by the file's path, where the new file now is: the lens reads
// its rows at the new file's offsets, never the old offsets shifted by the byte typed.
TEST_F(MainWindowControllerNoAgentTest, TheLogLensShownDuringASaveReadsTheSavedFile) {
  const std::filesystem::path file = dir / "app.txt";
  writeFile(file, tenByteLines(40'000));  // seven pages, of which four are kept
  ASSERT_NO_FATAL_FAILURE(open(file, 4));
  window->saving().coordinator().uploadWithoutAgent = SSHByteProvider::uploader(server->sshExecutable());
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  type(*window, "R");
  window->windowLenses().setViewMode(DocumentViewMode::log);
  ASSERT_TRUE(saveAndWait(*window));
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_TRUE(readFile(file) == "R" + tenByteLines(40'000));
  // The third page, let go by the index and the save's staging before the save moved the document.
  expectLogRowAfterTheSave(*window, 15'000);
}

// Another program renames a new version over the host's file while the window shows it, with an
// edit. The window never reads the new file's bytes as the old one's: the lines whose pages it let
// go read as nothing. It says the file changed on the host, takes no edits, does not offer to
// save, and its Reload (after asking about the edit) opens the host's new file.
TEST_F(MainWindowControllerNoAgentTest, AFileRenamedOverOnTheHostIsSaidAndReloadedNeverMixed) {
  const std::filesystem::path file = dir / "app.txt";
  writeFile(file, tenByteLines(40'000));  // seven pages, of which four are kept
  window->resize(900, 600);
  window->show();
  ASSERT_NO_FATAL_FAILURE(open(file, 4));
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  ASSERT_TRUE(buffer().isFullyIndexed());
  type(*window, "R");
  const std::shared_ptr<SSHByteProvider> opened = std::dynamic_pointer_cast<SSHByteProvider>(window->session.provider);
  ASSERT_TRUE(opened);

  writeFile(dir / "app.txt.new", "inserted line\n" + tenByteLines(40'000));
  std::filesystem::rename(dir / "app.txt.new", file);
  // The user goes to a line whose page the window let go.
  int64_t line = 6'554;
  while (line < 40'000 && opened->pendingRanges({line * 10, line * 10 + 10}).empty()) line += 6'554;
  ASSERT_LT(line, 40'000);
  window->editorView()->goToLine(line);
  CanvasTextView& canvas = window->editorView()->canvas();
  QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  BannerView& banner = *window->layout().banner();
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        canvas.render(&image);
        return banner.isShowing() && banner.messageLabel()->text() == RemoteDocumentFlow::kChangedOnHostMessage;
      },
      kPatience))
      << banner.messageLabel()->text().toStdString();
  EXPECT_EQ(banner.primaryButton()->text(), "Reload");
  EXPECT_TRUE(opened->isReplacedOnHost());
  EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer().bytes(buffer().displayByteRange(line)); })), "");
  EXPECT_FALSE(buffer().isEditable());
  QTest::keyClick(window->editorView(), Qt::Key_X);
  EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer().bytes({0, 11}); })), "Rline 0000\n");
  EXPECT_FALSE(window->saving().canSave());
  EXPECT_TRUE(prompter->alerts.empty());

  prompter->modalAnswers.push_back(0);
  QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
  ASSERT_EQ(prompter->modalAlerts.size(), 1u);
  EXPECT_EQ(prompter->modalAlerts[0].messageText, "Reload \u201Capp.txt\u201D and discard unsaved changes?");
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->session.provider != opened; }, kPatience));
  EXPECT_TRUE(prompter->alerts.empty());
  EXPECT_FALSE(banner.isShowing());
  EXPECT_EQ(window->remote, (RemoteDocumentContext{connection, file.string(), RemoteMode::sshOnly, server->host()}));
  EXPECT_FALSE(window->saving().isDirty());
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexEnded(); }, kPatience));
  EXPECT_EQ(buffer().lineCount(), 40'001);
  // The line read is now the host's next one.
  char expected[16];
  std::snprintf(expected, sizeof expected, "line %04d\n", int(line % 10'000));
  EXPECT_EQ(toString(offTheInterfaceThread([&] { return buffer().bytes(buffer().displayByteRange(line + 1)); })),
            expected);
}

// A host's log read in the text lens or the log lens comes back in that lens at the line or row
// read, whether its change is followed (it only grew) or reloaded by the banner (written over), as a
// file of this machine does: not in the lens its name opens in, at its start.
TEST_F(MainWindowControllerRemoteTest, AHostFileReadAgainIsShownInTheLensReadInAtItsPlace) {
  using Mode = DocumentViewMode;
  const std::string log = tenByteLines(1'000'000);  // 153 pages, of which 64 are kept
  struct Case {
    const char* name;
    Mode readIn;
    bool followed;
  };
  for (const Case& c :
       {Case{"written over, read as text", Mode::text, false}, Case{"written over, read in its lens", Mode::log, false},
        Case{"grown, read as text", Mode::text, true}}) {
    SCOPED_TRACE(c.name);
    auto shown = window("server.log", log);
    shown->resize(900, 600);
    shown->show();
    PieceTableBuffer* buffer = shown->session.documentBuffer.get();
    ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, kPatience));
    ASSERT_EQ(shown->viewMode(), Mode::log);
    shown->windowLenses().setViewMode(c.readIn);
    RowLensView& rows = shown->windowLenses().presenter->logLens().logView()->lens();
    if (c.readIn == Mode::log) {
      ASSERT_TRUE(MainQueue::runUntil([&] { return rows.source()->isComplete(); }, kPatience));
    }
    // A line whose page the window let go: reading it finds the change.
    std::shared_ptr<ProgressiveByteSource> pages = buffer->progressiveByteSource();
    int64_t line = 6'554;
    while (line < buffer->lineCount() && pages->pendingRanges({line * 10, line * 10 + 10}).empty()) line += 6'554;
    const int64_t lines = buffer->lineCount();
    ASSERT_LT(line, lines);
    const std::shared_ptr<ContentProvider> opened = shown->session.provider;
    if (c.followed) {
      std::ofstream(dir / "server.log", std::ios::app) << "appended line\n";
    } else {
      // Rewritten in place with a line of the same length before the others: the text's line and the
      // log's byte read are the same place.
      writeFile(dir / "server.log", "inserted!\n" + log);
    }
    QWidget& view = c.readIn == Mode::log ? static_cast<QWidget&>(rows) : shown->editorView()->canvas();
    auto place = [&] {
      return c.readIn == Mode::log ? int64_t(rows.scroll().model.topPosition) : shown->editorView()->currentTopLine();
    };
    if (c.readIn == Mode::log) {
      rows.goToRow(line);
    } else {
      shown->editorView()->goToLine(line);
    }
    ASSERT_EQ(place(), line);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    BannerView& banner = *shown->layout().banner();
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
          view.render(&image);
          return shown->session.provider != opened || banner.isShowing();
        },
        kPatience));
    if (!c.followed) QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown->session.provider != opened; }, kPatience));
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown->session.documentBuffer->isFullyIndexed(); }, kPatience));
    EXPECT_EQ(shown->session.documentBuffer->lineCount(), lines + 1);
    EXPECT_EQ(shown->viewMode(), c.readIn);
    EXPECT_TRUE(MainQueue::runUntil([&] { return place() == line; }, kPatience)) << "at " << place() << ", not " << line;
  }
}
