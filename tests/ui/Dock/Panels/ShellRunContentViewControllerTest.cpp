#include "ui/Dock/Panels/ShellRunContentViewController.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Shell/ShellRunner.h"
#include "TestProgramPaths.h"
#include "support/TestFiles.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/SidebarContainerView.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A panel whose output goes to a recorded list, as a window's document would take it.
struct Panel {
  Panel() {
    panel->insertOutput = [this](const std::string& text, const std::function<void(bool)>& done) {
      inserted.push_back(text);
      done(true);
    };
    panel->resize(640, 200);
    panel->show();
  }
  void type(const std::string& command) { panel->inputView()->setPlainText(QString::fromStdString(command)); }
  std::string status() const { return panel->statusLabel()->fullText().toStdString(); }
  bool waitForCompletion() {
    return pumpUntil([&] { return !panel->isRunning(); });
  }
  void runAndWait(const std::string& command) {
    type(command);
    panel->run();
    ASSERT_TRUE(waitForCompletion());
  }

  std::unique_ptr<ShellRunContentViewController> panel = std::make_unique<ShellRunContentViewController>();
  std::vector<std::string> inserted;
};

// Puts $SHELL back when the test ends.
struct ShellVariable {
  explicit ShellVariable(const char* value) {
    if (const char* old = ::getenv("SHELL")) saved = old;
    ::setenv("SHELL", value, 1);
  }
  ~ShellVariable() {
    if (saved) {
      ::setenv("SHELL", saved->c_str(), 1);
    } else {
      ::unsetenv("SHELL");
    }
  }
  std::optional<std::string> saved;
};

}  // namespace

TEST(ShellRunContentViewControllerTest, FixedTexts) {
  Panel p;
  EXPECT_EQ(p.panel->inputView()->placeholderText().toStdString(),
            "Run a command (Enter), output inserts at the cursor \u00B7 Shift-Enter for a new line");
  EXPECT_EQ(p.panel->runButton()->text(), "Run");
  EXPECT_EQ(p.panel->runButton()->toolTip(), "Run the command and insert its output at the cursor (one undo step)");
  EXPECT_EQ(p.status(), "");
  EXPECT_GE(p.panel->inputView()->height(), int(Theme::lineHeight()) + 12);
}

// What a finished command leaves: its output inserted whole (whatever its status), or the reason
// nothing was. A command that reads its input finds it at its end at once, never the terminal
// that started the program.
TEST(ShellRunContentViewControllerTest, InsertsWhatTheCommandPrinted) {
  TempDir dir;
  struct Case {
    const char* command;
    std::vector<std::string> inserted;
    std::string status;
  };
  const Case cases[] = {
      {"printf abc", {"abc"}, "exit 0 \u00B7 inserted 3 chars"},
      {"true", {}, "exit 0 \u00B7 no output"},
      {"cat", {}, "exit 0 \u00B7 no output"},
      {"  printf 'caf\\303\\251'  \n", {"caf\u00E9"}, "exit 0 \u00B7 inserted 4 chars"},
      {"printf 'half'; echo 'went wrong' >&2; exit 3", {"half"}, "exit 3 \u00B7 went wrong \u00B7 inserted 4 chars"},
      {"pwd",
       {dir.path().string() + "\n"},
       "exit 0 \u00B7 inserted " + std::to_string(dir.path().string().size() + 1) + " chars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Panel p;
    p.panel->workingDirectory = [&]() -> std::optional<std::filesystem::path> { return dir.path(); };
    p.runAndWait(c.command);
    EXPECT_EQ(p.inserted, c.inserted);
    EXPECT_EQ(p.status(), c.status);
    EXPECT_TRUE(p.panel->runButton()->isEnabled());
  }
}

// Return and keypad Enter run; with Shift they add a line instead; a blank command does nothing
// at all, and the field keeps what was typed.
TEST(ShellRunContentViewControllerTest, ReturnRunsAndShiftReturnAddsALine) {
  Panel p;
  p.type("   \n  ");
  QTest::keyClick(p.panel->inputView(), Qt::Key_Return);
  EXPECT_FALSE(p.panel->isRunning());
  EXPECT_EQ(p.status(), "");

  p.type("printf one");
  p.panel->inputView()->moveCursor(QTextCursor::End);
  QTest::keyClick(p.panel->inputView(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_FALSE(p.panel->isRunning());
  QTest::keyClicks(p.panel->inputView(), "printf two");
  EXPECT_EQ(p.panel->inputView()->toPlainText(), "printf one\nprintf two");

  QTest::keyClick(p.panel->inputView(), Qt::Key_Return);
  EXPECT_TRUE(p.panel->isRunning());
  EXPECT_EQ(p.status(), "Running\u2026");
  EXPECT_FALSE(p.panel->runButton()->isEnabled());
  ASSERT_TRUE(p.waitForCompletion());
  EXPECT_EQ(p.inserted, std::vector<std::string>{"onetwo"});
  EXPECT_EQ(p.panel->inputView()->toPlainText(), "printf one\nprintf two");

  QTest::keyClick(p.panel->inputView(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(p.panel->isRunning());
  ASSERT_TRUE(p.waitForCompletion());
  EXPECT_EQ(p.inserted.size(), 2u);
}

// One run at a time: Run while a command runs is ignored.
TEST(ShellRunContentViewControllerTest, RunsOneCommandAtATime) {
  Panel p;
  p.type("sleep 0.3; printf once");
  p.panel->run();
  p.panel->run();
  QTest::mouseClick(p.panel->runButton(), Qt::LeftButton);
  ASSERT_TRUE(p.waitForCompletion());
  EXPECT_EQ(p.inserted, std::vector<std::string>{"once"});
}

// The destination is the window active when the run started, even when another became active
// before the output came; without any window the output is dropped and said so.
TEST(ShellRunContentViewControllerTest, OutputGoesWhereTheRunStarted) {
  Panel p;
  std::map<std::string, std::vector<std::string>> windows;
  std::string active = "A";
  p.panel->captureOutputDestination = [&]() -> ShellRunContentViewController::InsertOutput {
    if (active.empty()) return nullptr;
    return [&windows, window = active](const std::string& text, const std::function<void(bool)>& done) {
      windows[window].push_back(text);
      done(true);
    };
  };
  p.type("sleep 0.2; printf late");
  p.panel->run();
  active = "B";
  ASSERT_TRUE(p.waitForCompletion());
  EXPECT_EQ(windows["A"], std::vector<std::string>{"late"});
  EXPECT_TRUE(windows["B"].empty());
  EXPECT_TRUE(p.inserted.empty());

  active.clear();
  p.runAndWait("printf nowhere");
  EXPECT_EQ(p.status(), "exit 0 \u00B7 no document destination");

  // The window it started from closed before the output came: nothing was inserted.
  p.panel->captureOutputDestination = [] {
    return [](const std::string&, const std::function<void(bool)>& done) { done(false); };
  };
  p.runAndWait("printf closed");
  EXPECT_EQ(p.status(), "exit 0 \u00B7 no document destination");

  Panel bare;
  bare.panel->insertOutput = nullptr;
  bare.runAndWait("printf x");
  EXPECT_EQ(bare.status(), "exit 0 \u00B7 no document destination");
}

TEST(ShellRunContentViewControllerTest, AShellThatCannotStartSaysSo) {
  ShellVariable missing("/nonexistent/shell");
  Panel p;
  p.runAndWait("printf abc");
  EXPECT_TRUE(p.inserted.empty());
  EXPECT_TRUE(p.status().starts_with("exit -1 \u00B7 Failed to launch shell: ")) << p.status();
  EXPECT_TRUE(p.status().ends_with(" \u00B7 no output")) << p.status();
}

// A command that kills the guard it runs below: the panel leaves "Running…" once the shell's group
// has ended, though nobody is left to tell how the shell ended.
TEST(ShellRunContentViewControllerTest, ACommandThatKillsItsGuardStillFinishes) {
  ShellRunner::guardCommandsWith(QUARN_BINARY);
  Panel p;
  // Never the test itself, should the command run unguarded.
  p.runAndWait("[ $PPID -ne " + std::to_string(::getpid()) + " ] && kill -9 $PPID; printf after");
  EXPECT_EQ(p.inserted, std::vector<std::string>{"after"});
  EXPECT_EQ(p.status(), "exit -1 \u00B7 inserted 5 chars");
  EXPECT_TRUE(p.panel->runButton()->isEnabled());
}

// More than 5 MiB: the first 5 MiB go in, and the status says the output was cut.
TEST(ShellRunContentViewControllerTest, LongOutputIsCutAtTheLimit) {
  Panel p;
  p.runAndWait("head -c 6000000 /dev/zero | tr '\\0' a");
  ASSERT_EQ(p.inserted.size(), 1u);
  EXPECT_EQ(p.inserted[0].size(), size_t(ShellRunner::kOutputLimit));
  EXPECT_EQ(p.status(), "exit 0 \u00B7 (output truncated) \u00B7 inserted 5242880 chars");
}

// A panel released while its command runs does nothing when the command ends.
TEST(ShellRunContentViewControllerTest, AReleasedPanelIgnoresTheCompletion) {
  TempDir dir;
  Panel p;
  const std::filesystem::path marker = dir / "done";
  p.type("sleep 0.2; printf late; : > '" + marker.string() + "'");
  p.panel->run();
  p.panel.reset();
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(marker); }));
  // The completion is delivered right after the shell ends.
  QTest::qWait(300);
  MainQueue::drain();
  EXPECT_TRUE(p.inserted.empty());
}

TEST(ShellRunContentViewControllerTest, AloneInItsDockRegionItsTextStaysClearOfTheFloatButton) {
  // The region's float button lies over the panel's top right corner; the command field's text
  // area, where the placeholder and the command are drawn, ends before it at any width.
  for (int width : {360, 640, 1200}) {
    SidebarContainerView sidebar;
    ShellRunContentViewController panel;
    sidebar.resize(width, 140);
    sidebar.setPanels({{"shell", "Shell", &panel, 0}}, std::nullopt);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    QWidget* text = panel.inputView()->viewport();
    const QRect textArea(text->mapTo(&sidebar, QPoint(0, 0)), text->size());
    EXPECT_FALSE(textArea.intersects(sidebar.floatButton()->geometry()))
        << width << ": text " << textArea.x() << "+" << textArea.width() << ", button at "
        << sidebar.floatButton()->geometry().x();
    EXPECT_GT(textArea.width(), width / 2) << width;
  }
}
