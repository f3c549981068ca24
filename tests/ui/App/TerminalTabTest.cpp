// A terminal tab among the application's windows, over the real terminal library: a file opened
// while it is active gets a tab of its own, binary output streaming into the terminal while a
// file opens beside it, the window is resized and the tab closes harms nothing, and closing a tab
// whose shell runs a program asks first. The stream comes through a pipe the test writes, so
// every step happens at a known point of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "App/TerminalLoader.h"
#include "support/PredictableShell.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"

using namespace quarn;
using namespace quarn::test;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Gone, or a zombie left to whoever adopted it. Read with read(2): a process that ends between the
// open and the read fails the read (ESRCH), which a stream would throw.
bool ended(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return true;
  const std::string stat(buffer, size_t(got));
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// Writes pseudo-random bytes into a pipe, counting what went in; stops when the reader is gone or
// when told to.
class BinaryStream {
 public:
  explicit BinaryStream(const std::filesystem::path& fifo) {
    thread_ = std::thread([this, fifo] {
      // The reader going away must end the writing, not the test.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      // Never blocked for long, so that the test can always end it.
      int fd = -1;
      while (fd < 0 && !stop_) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::mt19937 random(20241215);
      std::vector<char> chunk(65536);
      size_t offset = chunk.size();
      while (fd >= 0 && !stop_) {
        if (offset == chunk.size()) {
          for (char& byte : chunk) byte = char(random());
          offset = 0;
        }
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 50) <= 0) continue;
        if (writable.revents & (POLLERR | POLLHUP)) break;
        const ssize_t put = ::write(fd, chunk.data() + offset, chunk.size() - offset);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) break;
        offset += size_t(put);
        written_ += size_t(put);
      }
      if (fd < 0) return;
      ::close(fd);
    });
  }
  ~BinaryStream() {
    stop_ = true;
    thread_.join();
  }
  size_t written() const { return written_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> written_ = 0;
  std::thread thread_;
};

struct TerminalApp : AppFixture {
  TerminalApp() {
    MainWindowController::Services services = windowServices();
    services.terminalLoader = &loader;
    documents = std::make_shared<DocumentController>(services, defaults, DocumentController::Factories{});
    documents->liveSession = true;
  }

  PredictableShell shell;
  TerminalLoader loader{[] { return std::vector<std::filesystem::path>{buildFolder()}; }};
  std::shared_ptr<DocumentController> documents;
};

std::string terminalText(MainWindowController& window) {
  return window.windowLenses().presenter->terminalLens().terminalText().value_or("");
}

// Types the command into the window's terminal once its shell waits at a prompt.
bool type(MainWindowController& window, const std::string& command) {
  QWidget* terminal = window.windowLenses().presenter->terminalLens().terminalView();
  if (!terminal || !pumpUntil([&] {
        std::vector<std::string> lines = linesOf(terminalText(window));
        return !lines.empty() && lines.back() == "$";
      }))
    return false;
  QTest::keyClicks(terminal, QString::fromStdString(command));
  QTest::keyClick(terminal, Qt::Key_Return);
  return true;
}

// The process id of the window's shell, as it says it; 0 when it does not.
pid_t shellOf(MainWindowController& window) {
  if (!type(window, "echo \"pid=$$\"")) return 0;
  pid_t shell = 0;
  pumpUntil([&] {
    for (const std::string& line : linesOf(terminalText(window)))
      if (line.rfind("pid=", 0) == 0 && line.size() > 4) shell = pid_t(std::stol(line.substr(4)));
    return shell > 0;
  });
  return shell;
}

}  // namespace

TEST(TerminalTabTest, StreamingBinaryOutputWhileAFileOpensBesideItAndTheTabCloses) {
  TerminalApp app;
  app.documents->newTerminalTab();
  MainWindowController* terminal = app.documents->active();
  ASSERT_NE(terminal, nullptr);
  TabGroupWindow::of(terminal)->resize(900, 600);
  TabGroupWindow::of(terminal)->show();
  ASSERT_EQ(terminal->viewMode(), DocumentViewMode::terminal);

  // The shell's id, then a stream of binary output that lasts until the test has done its steps.
  const pid_t shell = shellOf(*terminal);
  ASSERT_GT(shell, 0);
  const std::filesystem::path fifo = app.dir / "stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(type(*terminal, "cat '" + fifo.string() + "'"));
  BinaryStream stream(fifo);
  size_t mark = 0;
  // The output goes only as fast as the terminal takes it, which on a loaded machine can be a lot
  // slower than an ordinary wait allows.
  auto streamed = [&](size_t bytes) {
    mark += bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (stream.written() < mark) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      MainQueue::runUntil([&] { return stream.written() >= mark; }, std::chrono::milliseconds(10));
    }
    return true;
  };
  ASSERT_TRUE(streamed(2 << 20));

  // A file opened now, as a later start hands it over or File ▸ Open does, gets a tab of its own.
  writeFile(app.dir / "b.txt", "beside\n");
  app.documents->open(app.dir / "b.txt");
  MainWindowController* file = app.documents->active();
  ASSERT_NE(file, terminal);
  EXPECT_EQ(file->session.fileURL, app.dir / "b.txt");
  EXPECT_EQ(terminal->viewMode(), DocumentViewMode::terminal);
  EXPECT_FALSE(terminal->session.fileURL);
  EXPECT_NE(terminal->windowLenses().presenter->terminalLens().terminalView(), nullptr);
  EXPECT_FALSE(terminal->tab().flow.isReusableEmptyUntitled());
  ASSERT_TRUE(streamed(2 << 20));

  // Back to the terminal, its window resized while the output goes on.
  terminal->tab().bringToFront();
  for (QSize size : {QSize(500, 300), QSize(1000, 700), QSize(640, 200), QSize(900, 600)}) {
    TabGroupWindow::of(terminal)->resize(size);
    ASSERT_TRUE(streamed(1 << 20));
  }

  // Closing the tab while it streams, once the question about the running program is answered,
  // hangs up the shell and what runs in it.
  ScriptedPrompter& prompter = scriptedPrompter(*terminal);
  prompter.modalAnswers.push_back(0);
  ASSERT_TRUE(terminal->tab().flow.performClose());
  ASSERT_EQ(prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(prompter.modalAlerts.front().messageText, "Close the terminal while \u201Ccat\u201D is running?");
  // The window goes, as the program's event loop deletes it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pumpUntil([&] { return ended(shell); }));
  EXPECT_EQ(app.documents->controllers(), std::vector<MainWindowController*>{file});
  EXPECT_EQ(file->session.fileURL, app.dir / "b.txt");
}

TEST(TerminalTabTest, AFileDroppedOnTheTerminalOpensInATabOfItsOwnAndTheShellRunsOn) {
  TerminalApp app;
  app.documents->newTerminalTab();
  MainWindowController* terminal = app.documents->active();
  ASSERT_NE(terminal, nullptr);
  ScriptedPrompter& questions = scriptedPrompter(*terminal);
  TabGroupWindow::of(terminal)->show();
  const pid_t shell = shellOf(*terminal);
  ASSERT_GT(shell, 0);

  writeFile(app.dir / "dropped.txt", "dropped\n");
  dropFile(*terminal, app.dir / "dropped.txt");
  MainWindowController* file = app.documents->active();
  ASSERT_NE(file, terminal);
  EXPECT_EQ(file->session.fileURL, app.dir / "dropped.txt");
  EXPECT_EQ(TabGroupWindow::of(file), TabGroupWindow::of(terminal));
  EXPECT_EQ(terminal->viewMode(), DocumentViewMode::terminal);
  EXPECT_FALSE(terminal->session.fileURL);
  EXPECT_TRUE(questions.modalAlerts.empty());
  // The shell still answers.
  terminal->tab().bringToFront();
  ASSERT_TRUE(type(*terminal, "echo still-$((6*7))"));
  EXPECT_TRUE(pumpUntil([&] {
    const std::vector<std::string> lines = linesOf(terminalText(*terminal));
    return std::find(lines.begin(), lines.end(), "still-42") != lines.end();
  }));
  EXPECT_FALSE(ended(shell));
}

TEST(TerminalTabTest, TheCloseButtonAsksBeforeEndingAProgramTheShellRuns) {
  TerminalApp app;
  writeFile(app.dir / "a.txt", "beside\n");
  app.documents->open(app.dir / "a.txt");
  MainWindowController* file = app.documents->active();
  app.documents->newTerminalTab();
  MainWindowController* busy = app.documents->active();
  ASSERT_NE(busy, file);
  ScriptedPrompter& prompter = scriptedPrompter(*busy);

  // The program prints its own id before it becomes the one the shell waits for.
  ASSERT_TRUE(type(*busy, "sh -c 'echo job=$$; exec sleep 300'"));
  pid_t job = 0;
  ASSERT_TRUE(pumpUntil([&] {
    for (const std::string& line : linesOf(terminalText(*busy)))
      if (line.rfind("job=", 0) == 0 && line.size() > 4) job = pid_t(std::stol(line.substr(4)));
    return job > 0 && busy->windowLenses().presenter->terminalLens().foregroundJob() == "sleep";
  }));

  // Cancel keeps the tab and the program.
  prompter.modalAnswers.push_back(1);
  busy->tab().flow.closeButtonClicked();
  ASSERT_EQ(prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(prompter.modalAlerts.front(),
            (AlertRequest{AlertRequest::Style::warning, "Close the terminal while \u201Csleep\u201D is running?",
                          "Closing the terminal ends \u201Csleep\u201D and everything it started.",
                          {"Close", "Cancel"}}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app.documents->controllers().size(), 2u);
  EXPECT_NE(busy->windowLenses().presenter->terminalLens().terminalView(), nullptr);
  EXPECT_FALSE(ended(job));

  // Close ends both.
  prompter.modalAnswers.push_back(0);
  busy->tab().flow.closeButtonClicked();
  EXPECT_EQ(prompter.modalAlerts.size(), 2u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app.documents->controllers(), std::vector<MainWindowController*>{file});
  EXPECT_TRUE(pumpUntil([&] { return ended(job); }));

  // A shell waiting for a command closes without a question.
  app.documents->newTerminalTab();
  MainWindowController* idle = app.documents->active();
  ScriptedPrompter& quiet = scriptedPrompter(*idle);
  ASSERT_TRUE(type(*idle, "true"));
  ASSERT_TRUE(pumpUntil([&] {
    std::vector<std::string> lines = linesOf(terminalText(*idle));
    return lines.size() >= 2 && lines.back() == "$";
  }));
  EXPECT_EQ(idle->windowLenses().presenter->terminalLens().foregroundJob(), std::nullopt);
  idle->tab().flow.closeButtonClicked();
  EXPECT_TRUE(quiet.modalAlerts.empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app.documents->controllers(), std::vector<MainWindowController*>{file});
}
