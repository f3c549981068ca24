#include "QuarnTerminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ShellProcess.h"
#include "TerminalWidget.h"

namespace quarn::terminal {
namespace {

// Generous: only a broken terminal gets near it.
constexpr int kPatience = 30000;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Gone, or a zombie left to whoever adopted it.
bool ended(pid_t pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// A predictable shell: /bin/sh with the prompt "$ " (root would get "# "), no start-up file, and a
// home folder of the test's own.
class QuarnTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    set("SHELL", "/bin/sh");
    set("PS1", "$ ");
    set("HOME", home_.path().toStdString());
    set("ENV", std::nullopt);
  }

  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // A shown terminal of 80 by 24 cells whose shell waits at its first prompt.
  TerminalWidget* make(const char* cwd = nullptr, const char* term = "xterm-256color") {
    void* made = quarn_terminal_make(term, cwd);
    if (!made) return nullptr;
    auto* widget = qobject_cast<TerminalWidget*>(static_cast<QWidget*>(made));
    widget->resize(widget->sizeHint());
    widget->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(widget) == "$"; }, kPatience)) << textOf(widget);
    return widget;
  }

  static std::string textOf(void* terminal) {
    char* text = quarn_terminal_text(terminal);
    if (!text) return "";
    std::string copy(text);
    std::free(text);
    return copy;
  }

  static void type(QWidget* terminal, const QString& command) {
    QTest::keyClicks(terminal, command);
    QTest::keyClick(terminal, Qt::Key_Return);
  }

  static bool showsLine(void* terminal, const std::string& wanted) {
    for (const std::string& line : linesOf(textOf(terminal))) {
      if (line == wanted) return true;
    }
    return false;
  }

  // The shell waits at a prompt of its own. Keys typed before it shows would be echoed by the
  // terminal ahead of the prompt, and the output would then follow the prompt on its line.
  static bool atPrompt(void* terminal) {
    std::vector<std::string> lines = linesOf(textOf(terminal));
    return !lines.empty() && lines.back() == "$";
  }

  // Types the command at the next prompt and waits for a line that reads exactly `wanted`.
  static bool run(QWidget* terminal, const QString& command, const std::string& wanted) {
    if (!QTest::qWaitFor([&] { return atPrompt(terminal); }, kPatience)) return false;
    type(terminal, command);
    return QTest::qWaitFor([&] { return showsLine(terminal, wanted); }, kPatience);
  }

  QTemporaryDir home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(QuarnTerminalTest, TypedCommandsRunAndTheirOutputReadsBack) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(run(terminal, "echo hi", "hi")) << textOf(terminal);

  // Lines keep no trailing spaces and the text no empty lines at its end: the prompt "$ " waiting
  // under the output reads "$".
  ASSERT_TRUE(QTest::qWaitFor([&] { return atPrompt(terminal); }, kPatience));
  std::string text = textOf(terminal);
  EXPECT_EQ(text.find(" \n"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find("$ echo hi\nhi\n$"), 0u) << text;
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, StartsInTheFolderGivenElseAtHomeWithTheTerminalType) {
  QTemporaryDir folder;
  std::string folderPath = QDir(folder.path()).canonicalPath().toStdString();
  std::string homePath = QDir(home_.path()).canonicalPath().toStdString();
  struct Case {
    const char* name;
    std::optional<std::string> cwd;
    const char* term;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"given folder", folderPath, "xterm", folderPath},
      {"no folder", std::nullopt, "vt100", homePath},
      {"missing folder", folderPath + "/missing", "xterm-256color", homePath},
  };
  for (const Case& c : cases) {
    TerminalWidget* terminal = make(c.cwd ? c.cwd->c_str() : nullptr, c.term);
    ASSERT_NE(terminal, nullptr) << c.name;
    EXPECT_TRUE(run(terminal, "echo \"[$TERM]\"; pwd -P", c.folder)) << c.name << "\n" << textOf(terminal);
    EXPECT_TRUE(showsLine(terminal, std::string("[") + c.term + "]")) << c.name;
    quarn_terminal_release(terminal);
  }
}

TEST_F(QuarnTerminalTest, TheShellStartsWithDefaultSignalsAndAnEmptyMask) {
  // As in the program: SIGPIPE ignored, and here SIGUSR1 blocked on the thread that starts it.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
  TerminalWidget* terminal = make();
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_NE(terminal, nullptr);

  ASSERT_TRUE(run(terminal, "grep -E '^Sig(Blk|Ign)' /proc/self/status; echo end", "end")) << textOf(terminal);
  std::map<std::string, unsigned long long> masks;
  for (const std::string& line : linesOf(textOf(terminal))) {
    if (line.rfind("Sig", 0) == 0 && line.size() > 8)
      masks[line.substr(0, 6)] = std::stoull(line.substr(8), nullptr, 16);
  }
  ASSERT_EQ(masks.size(), 2u) << textOf(terminal);
  EXPECT_EQ(masks["SigBlk"], 0u);
  EXPECT_EQ(masks["SigIgn"] & (1ull << (SIGPIPE - 1)), 0u);
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, CtrlCInterruptsTheRunningProgram) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  type(terminal, "sleep 100");
  // The shell's child becomes sleep once it has started the program.
  std::string children =
      "/proc/" + std::to_string(terminal->shellPid()) + "/task/" + std::to_string(terminal->shellPid()) + "/children";
  auto sleeping = [&] {
    QFile list(QString::fromStdString(children));
    if (!list.open(QIODevice::ReadOnly)) return false;
    QByteArray child = list.readAll().trimmed();
    if (child.isEmpty()) return false;
    QFile command("/proc/" + child + "/comm");
    return command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "sleep";
  };
  ASSERT_TRUE(QTest::qWaitFor(sleeping, kPatience));
  // The screen can lag behind the shell: until the command's echo shows, the old prompt would pass
  // for the one after the interrupt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsLine(terminal, "$ sleep 100"); }, kPatience)) << textOf(terminal);
  QTest::keyClick(terminal, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(run(terminal, "echo after", "after")) << textOf(terminal);
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, FollowsItsSizeAndTellsTheShell) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->columns(), 80);
  EXPECT_EQ(terminal->rows(), 24);
  QSize start = terminal->size();
  for (double scale : {1.25, 0.5}) {
    terminal->resize(int(start.width() * scale), int(start.height() * scale));
    EXPECT_EQ(terminal->columns() > 80, scale > 1);
    EXPECT_EQ(terminal->rows() > 24, scale > 1);
    std::string size = std::to_string(terminal->rows()) + " " + std::to_string(terminal->columns());
    EXPECT_TRUE(run(terminal, "stty size", size)) << textOf(terminal);
  }
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, KeepsWhatScrolledOffTheScreen) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(run(terminal, "seq 1 300", "300"));
  EXPECT_GT(terminal->historyLines(), 250);
  std::vector<std::string> lines = linesOf(textOf(terminal));
  auto first = std::find(lines.begin(), lines.end(), "1");
  ASSERT_NE(first, lines.end());
  for (int n = 1; n <= 300; ++n, ++first) {
    ASSERT_NE(first, lines.end());
    ASSERT_EQ(*first, std::to_string(n));
  }

  // The wheel and Shift+PageUp look back; typing returns to the live screen.
  QTest::keyClick(terminal, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(terminal->scrollOffset(), terminal->rows() - 1);
  QWheelEvent wheel(QPointF(5, 5), terminal->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(terminal, &wheel);
  EXPECT_EQ(terminal->scrollOffset(), terminal->rows() - 1 + 3);
  QTest::keyClick(terminal, Qt::Key_Space);
  EXPECT_EQ(terminal->scrollOffset(), 0);
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, DrawsInItsColoursWith256ColoursAndACaret) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  terminal->activateWindow();
  terminal->setFocus();
  quarn_terminal_set_colors(terminal, 0.0, 0.0, 0.5, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0);
  EXPECT_EQ(terminal->backgroundColor(), QColor::fromRgbF(0, 0, 0.5));
  EXPECT_EQ(terminal->foregroundColor(), QColor::fromRgbF(1, 1, 0));
  EXPECT_EQ(terminal->caretColor(), QColor::fromRgbF(0, 1, 0));
  // Colour 196 of the 256 is pure red; reverse video fills with the foreground.
  ASSERT_TRUE(run(terminal, "printf '\\033[48;5;196m  \\033[0m\\033[7m  \\033[0mX\\n'", "    X"));

  QImage image = terminal->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto contains = [&](QColor color) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) == color.rgb()) return true;
      }
    }
    return false;
  };
  EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), terminal->backgroundColor().rgb());
  EXPECT_TRUE(contains(QColor(255, 0, 0)));
  EXPECT_TRUE(contains(terminal->foregroundColor()));
  EXPECT_TRUE(contains(terminal->caretColor()));
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, BinaryOutputAndResizesKeepEveryCharacterOnTheScreen) {
  // Output that libvterm would take the cursor off the screen with, so that the next character
  // lands outside the screen's memory, shown by `cat` between resizes of the view.
  struct Step {
    std::string output;         // shown by `cat` when not empty
    int columns = 0, rows = 0;  // else the view's new size in cells
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string line;  // a line the terminal shows at the end
  };
  const std::string wide = std::string(78, 'x') + "\xE6\xBC\xA2";
  const std::vector<Case> cases = {
      {"C1 controls written in UTF-8",
       {{"x\n\xC2\x9C\xC2\x9C"
         "B\n"}},
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "B"},
      {"a cursor saved on a row the shrunk screen no longer has",
       {{"\x1b[24;1H\x1b"
         "7"},
        {"", 80, 10},
        {"\x1b"
         "8\x1b#6restored\x1b[K\n"}},
       "restored"},
      {"a wide character at the end of a line given back to a narrower screen",
       {{"\x1b[24;1H" + wide + std::string(24, '\n')}, {"", 79, 24}, {"", 79, 30}},
       wide},
      {"the cursor above text that the shrink keeps",
       {{"\x1b[24;1Hbottom-line\x1b[1;1H\x1b[2K"}, {"", 80, 10}},
       "bottom-line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWidget* terminal = make();
    ASSERT_NE(terminal, nullptr);
    const double cellWidth = terminal->width() / 80.0, cellHeight = terminal->height() / 24.0;
    int shown = 0;
    for (const Step& step : c.steps) {
      if (step.output.empty()) {
        terminal->resize(int((step.columns + 0.5) * cellWidth), int((step.rows + 0.5) * cellHeight));
        ASSERT_EQ(terminal->columns(), step.columns);
        ASSERT_EQ(terminal->rows(), step.rows);
        continue;
      }
      const QString file = home_.filePath(QString("shown%1").arg(++shown));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(step.output.data(), qint64(step.output.size()));
      out.close();
      ASSERT_TRUE(
          run(terminal, "cat " + file + "; echo shown" + QString::number(shown), "shown" + std::to_string(shown)))
          << textOf(terminal);
    }
    // The terminal goes on working, and shows what was written where it belongs. The prompt may
    // stand above text kept at the bottom of the screen.
    type(terminal, "echo after");
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLine(terminal, "after"); }, kPatience)) << textOf(terminal);
    const std::vector<std::string> lines = linesOf(textOf(terminal));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(c.line) != std::string::npos;
    })) << textOf(terminal);
    quarn_terminal_release(terminal);
  }
}

TEST_F(QuarnTerminalTest, AReleaseWhileBinaryOutputStreamsAndResizesHarmsNeitherItNorAnotherTerminal) {
  // Pseudo-random bytes, the same in every run, shown again and again until the terminal goes.
  const QString noise = home_.filePath("noise");
  {
    QFile out(noise);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    uint32_t state = 20241215;
    QByteArray bytes(1 << 20, '\0');
    for (char& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = char(state >> 24);
    }
    out.write(bytes);
  }
  TerminalWidget* beside = make();
  ASSERT_NE(beside, nullptr);
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  const pid_t shell = terminal->shellPid();
  const QSize full = terminal->size();
  type(terminal, "while :; do cat " + noise + "; done");
  // Steps of the event loop, in which the terminal reads and shows what arrived.
  auto pump = [](int rounds) {
    for (int round = 0; round < rounds; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  pump(200);
  for (QSize size : {QSize(full.width() / 2, full.height() / 3), QSize(full.width() * 2, full.height()),
                     QSize(40, 20), QSize(full.width(), full.height() / 5), full}) {
    terminal->resize(size);
    pump(100);
  }
  QPointer<QWidget> view(terminal);
  quarn_terminal_release(terminal);
  EXPECT_TRUE(view.isNull());
  pump(100);
  // The shell and the loop that streamed into it end with it; the other terminal goes on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone(shell); }, kPatience));
  EXPECT_TRUE(run(beside, "echo still-here", "still-here")) << textOf(beside);
  quarn_terminal_release(beside);
}

TEST_F(QuarnTerminalTest, ReleaseReturnsAtOnceAndTheShellIsHungUpAndReapedOnItsOwnThread) {
  struct Case {
    const char* name;
    QString command;         // typed before the release; empty: the shell waits at its prompt
    bool outlivesRelease;    // ignores SIGHUP, so only the kill after the grace period ends it
    bool startsJob = false;  // the command starts a job in a group of its own and prints "job <pid>"
  };
  const std::vector<Case> cases = {
      {"a shell at its prompt", "", false},
      {"a program that ignores SIGHUP", "trap '' HUP; exec sleep 60", true},
      {"a background job that ignores SIGHUP", "(trap '' HUP; exec sleep 60) & echo \"job $!\"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWidget* terminal = make();
    ASSERT_NE(terminal, nullptr);
    const pid_t pid = terminal->shellPid();
    ASSERT_TRUE(run(terminal, "echo \"pid $$\"", "pid " + std::to_string(pid)));
    pid_t job = 0;
    if (c.startsJob) {
      type(terminal, c.command);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            for (const std::string& line : linesOf(textOf(terminal)))
              if (line.rfind("job ", 0) == 0) job = pid_t(std::stol(line.substr(4)));
            return job > 0;
          },
          kPatience));
      auto sleeping = [&] {
        QFile command(QString("/proc/%1/comm").arg(job));
        return command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "sleep";
      };
      ASSERT_TRUE(QTest::qWaitFor(sleeping, kPatience));
    } else if (!c.command.isEmpty()) {
      type(terminal, c.command);
      auto sleeping = [&] {
        QFile command(QString("/proc/%1/comm").arg(pid));
        return command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "sleep";
      };
      ASSERT_TRUE(QTest::qWaitFor(sleeping, kPatience));
    }
    QPointer<QWidget> view(terminal);
    QElapsedTimer clock;
    clock.start();
    quarn_terminal_release(terminal);
    const qint64 elapsed = clock.elapsed();
    // The release waits for nothing: the program that ignores the hang-up is still there when it
    // returns. Waiting for it used to take the whole 2 s grace period; the bound leaves a loaded
    // machine room and still tells the two apart.
    EXPECT_LT(elapsed, 250);
    if (c.outlivesRelease) {
      EXPECT_FALSE(gone(pid));
    }
    EXPECT_TRUE(view.isNull());
    // Neither running nor a zombie in the end: the id is free.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone(pid); }, kPatience));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // Nothing started in the terminal outlives it, also in a group of its own.
    if (job > 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return ended(job); }, kPatience));
    }
  }
}

TEST_F(QuarnTerminalTest, BothEndsOfTheTerminalAreClosedOnExecFromTheStart) {
  std::optional<PseudoTerminal> pair = openPseudoTerminal(24, 80);
  ASSERT_TRUE(pair);
  for (int descriptor : {pair->master, pair->terminal}) EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
  // A program started right then holds neither end.
  char name[128];
  ASSERT_EQ(::ptsname_r(pair->master, name, sizeof name), 0);
  QProcess listing;
  listing.start("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"});
  ASSERT_TRUE(listing.waitForFinished(kPatience));
  const std::string held = listing.readAllStandardOutput().toStdString();
  EXPECT_EQ(held.find(name), std::string::npos) << held;
  EXPECT_EQ(held.find("/dev/ptmx"), std::string::npos) << held;
  ::close(pair->master);
  ::close(pair->terminal);
}

TEST_F(QuarnTerminalTest, AShellThatExitsByItselfIsReaped) {
  TerminalWidget* terminal = make();
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(run(terminal, "echo bye", "bye"));
  pid_t pid = terminal->shellPid();
  type(terminal, "exit");
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone(pid) && terminal->shellHasEnded(); }, kPatience));
  // What it showed stays readable, and typing does nothing.
  EXPECT_TRUE(showsLine(terminal, "bye"));
  QTest::keyClicks(terminal, "ls");
  quarn_terminal_release(terminal);
}

TEST_F(QuarnTerminalTest, CallsWithoutATerminalDoNothing) {
  EXPECT_EQ(quarn_terminal_text(nullptr), nullptr);
  quarn_terminal_set_colors(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  quarn_terminal_release(nullptr);
}

}  // namespace
}  // namespace quarn::terminal
