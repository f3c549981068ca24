/*
 * Runs the terminal lens against a real /bin/sh through the library in the build folder, and
 * against folders where no usable library exists. A lens gets its shell on activation; the helpers
 * then wait for a prompt, type into the terminal widget and poll the terminal's text until the
 * expected line shows up. The fixture sets the environment before a test creates a lens, so the
 * shell starts with a known prompt. The remaining checks cover when a terminal is kept, replaced
 * or torn down, and what shows in its place when loading fails.
 */
#include "ui/Lenses/TerminalLensMode.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cerrno>
#include <sstream>

#include "TestProgramPaths.h"
#include "support/ScopedEnvironment.h"
#include "support/TestGrammars.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Generous: only a broken terminal gets near it.
constexpr int kPatience = 30000;

// A final newline adds no empty last line, because getline stops there: "hi\n$" and "hi\n$\n" both
// give two lines. Empty text gives no lines, which is why atPrompt checks for that before it reads
// the last one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The shell is hung up and reaped on a thread of its own, so its end is waited for.
bool endsAndIsReaped(pid_t pid) {
  // Signal 0 delivers nothing and only tests whether the process exists. A process that has ended
  // but not been waited for still counts as existing, so ESRCH proves that it was reaped and not
  // merely that it ended.
  return QTest::qWaitFor([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, kPatience);
}

// The lens over the real library built beside the program, with a predictable /bin/sh.
class TerminalLensModeTest : public ::testing::Test {
 protected:
  // An interactive sh reads the startup file that ENV names, and such a file could replace the
  // prompt that atPrompt looks for. HOME points to an empty temporary folder to keep the user's
  // own files out.
  TerminalLensModeTest() {
    environment_.set("SHELL", "/bin/sh");
    environment_.set("PS1", "$ ");
    environment_.set("HOME", home_.path().string());
    environment_.set("ENV", std::nullopt);
  }

  std::string textOf(TerminalLensMode& lens) { return lens.terminalText().value_or(""); }

  // True only when the last line is the bare prompt. PS1 ends in a space but the comparison is
  // with "$" alone, so this relies on the terminal's text coming without trailing blanks.
  bool atPrompt(TerminalLensMode& lens) {
    std::vector<std::string> lines = linesOf(textOf(lens));
    return !lines.empty() && lines.back() == "$";
  }

  // Types the command at the next prompt and waits for a line that reads exactly `wanted`.
  bool run(TerminalLensMode& lens, const QString& command, const std::string& wanted) {
    // The whole line must match because the terminal also echoes what is typed: after "echo hi"
    // the screen holds "$ echo hi" as well as "hi", and only the second one counts.
    return runUntil(lens, command, [&](const std::string& line) { return line == wanted; });
  }

  // Waits for the prompt first, so keys are not sent while an earlier command still runs. The
  // search then covers all the text and not just new output, so a wanted line left by an earlier
  // command would match at once. False means that one of the two waits ran out.
  bool runUntil(TerminalLensMode& lens, const QString& command, const std::function<bool(const std::string&)>& wanted) {
    if (!QTest::qWaitFor([&] { return atPrompt(lens); }, kPatience)) return false;
    QTest::keyClicks(lens.terminalView(), command);
    QTest::keyClick(lens.terminalView(), Qt::Key_Return);
    return QTest::qWaitFor(
        [&] {
          std::vector<std::string> lines = linesOf(textOf(lens));
          return std::find_if(lines.begin(), lines.end(), wanted) != lines.end();
        },
        kPatience);
  }

  // The shell's process id, as it reports it; -1 when it does not.
  pid_t shellPid(TerminalLensMode& lens) {
    // Accepts "pid=" followed by at least one digit and nothing else. The echoed command begins
    // with "$ " and is passed over, and position 4 is the first character after the prefix.
    auto reported = [](const std::string& line) {
      return line.size() > 4 && line.rfind("pid=", 0) == 0 &&
             line.find_first_not_of("0123456789", 4) == std::string::npos;
    };
    if (!runUntil(lens, "echo \"pid=$$\"", reported)) return -1;
    // runUntil reports only that a matching line exists, so the text is read again to get the
    // number out of it.
    for (const std::string& line : linesOf(textOf(lens))) {
      if (reported(line)) return pid_t(std::stoi(line.substr(4)));
    }
    return -1;
  }

  test::TempDir home_;
  test::ScopedEnvironment environment_;
  test::ThemeSources theme_;
  TerminalLoader loader_{[] { return std::vector<fs::path>{test::buildFolder()}; }};
};

TEST_F(TerminalLensModeTest, ActivationMountsARunningTerminalOfTheStoredType) {
  // An unknown stored type must not reach the shell: the lens falls back to "xterm-256color",
  // which both the pop-up and $TERM confirm below.
  theme_.settings->setTerminalType("screen");  // not one of the three
  TerminalLensMode lens(loader_, theme_.settings);
  EXPECT_EQ(lens.displayName(), "Terminal");
  EXPECT_EQ(lens.symbolName(), "terminal");
  EXPECT_EQ(lens.goToPrompt(), LensGoToPrompt::none);
  EXPECT_FALSE(lens.supportsByteAddressing());
  EXPECT_FALSE(lens.isApplicable(LensContext{}));
  EXPECT_FALSE(lens.canRender(LensContext{}));
  ASSERT_EQ(lens.ribbonItems(), std::vector<QWidget*>{lens.termPopup()});
  EXPECT_EQ(lens.termPopup()->toolTip(), "TERM type for this terminal");
  std::vector<QString> items;
  for (int i = 0; i < lens.termPopup()->count(); ++i) items.push_back(lens.termPopup()->itemText(i));
  EXPECT_EQ(items, (std::vector<QString>{"xterm-256color", "xterm", "vt100"}));

  QTemporaryDir folder;
  // Set before activation, because the shell is started there and takes its folder from this
  // callback.
  lens.workingDirectory = [&] { return std::optional<fs::path>(folder.path().toStdString()); };
  QWidget window;
  lens.view()->setParent(&window);
  window.resize(800, 500);
  lens.view()->resize(800, 500);
  window.show();
  lens.activate(LensContext{});
  ASSERT_NE(lens.terminalView(), nullptr);
  EXPECT_EQ(lens.termPopup()->currentText(), "xterm-256color");
  EXPECT_EQ(lens.currentTerm(), "xterm-256color");
  EXPECT_EQ(lens.terminalView()->parentWidget(), lens.view());
  EXPECT_FALSE(lens.notice()->isVisible());

  lens.makeFirstResponder(&window);
  EXPECT_EQ(window.focusWidget(), lens.terminalView());
  // pwd -P prints the path with symbolic links resolved, and the temporary folder may lie behind
  // one, so the expected path is resolved too.
  std::string cwd = QDir(folder.path()).canonicalPath().toStdString();
  // The wait is for the output of pwd, the second command. Once that line is there, the $TERM line
  // printed before it is there as well and can be checked without another wait.
  EXPECT_TRUE(run(lens, "echo \"[$TERM]\"; pwd -P", cwd)) << textOf(lens);
  std::vector<std::string> lines = linesOf(textOf(lens));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[xterm-256color]"), lines.end());
  EXPECT_TRUE(run(lens, "echo hi", "hi")) << textOf(lens);
  EXPECT_TRUE(lens.statusReadout() == StatusReadout::none());
}

TEST_F(TerminalLensModeTest, TheSameTypeKeepsTheTerminalAndAnotherOrAChoiceRestartsIt) {
  TerminalLensMode lens(loader_, theme_.settings);
  lens.activate(LensContext{});
  // A QPointer turns null when its widget is deleted, so it can tell a replaced terminal from a
  // kept one even if a new widget were to get the same address.
  QPointer<QWidget> first = lens.terminalView();
  ASSERT_TRUE(first);
  pid_t firstShell = shellPid(lens);
  // Stops the test on -1, which kill would take as every process it may signal, so endsAndIsReaped
  // could not succeed.
  ASSERT_GT(firstShell, 0);

  // Another lens in between, and the same type: the same terminal, still running.
  lens.deactivate();
  lens.activate(LensContext{});
  EXPECT_EQ(lens.terminalView(), first.data());

  theme_.settings->setTerminalType("vt100");
  // A changed setting takes effect at the next activation. The old widget is gone as soon as
  // activate returns, while its shell may take longer to end.
  lens.activate(LensContext{});
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(endsAndIsReaped(firstShell));
  EXPECT_EQ(lens.currentTerm(), "vt100");
  EXPECT_TRUE(run(lens, "echo \"[$TERM]\"", "[vt100]")) << textOf(lens);

  // Choosing in the pop-up stores the type and restarts, also for the type already running.
  QPointer<QWidget> second = lens.terminalView();
  // Emits the pop-up's signal as a user's choice would. Index 2 is "vt100", the type already
  // running, and the terminal is still replaced.
  lens.termPopup()->activated(2);
  EXPECT_TRUE(second.isNull());
  ASSERT_NE(lens.terminalView(), nullptr);
  EXPECT_EQ(theme_.settings->terminalType(), "vt100");
  QPointer<QWidget> third = lens.terminalView();
  // Emitting activated does not move the selection, and setCurrentIndex does not emit activated,
  // so both calls are needed to imitate a choice of "xterm".
  lens.termPopup()->setCurrentIndex(1);
  lens.termPopup()->activated(1);
  EXPECT_TRUE(third.isNull());
  EXPECT_EQ(theme_.settings->terminalType(), "xterm");
  EXPECT_EQ(lens.currentTerm(), "xterm");
}

TEST_F(TerminalLensModeTest, TheTerminalTakesTheThemesColoursOnEveryChange) {
  TerminalLensMode lens(loader_, theme_.settings);
  lens.view()->resize(400, 300);
  lens.activate(LensContext{});
  ASSERT_NE(lens.terminalView(), nullptr);
  // The bottom right pixel lies away from the prompt at the top left, so it shows plain
  // background. The size comes from the image, which may be larger than the widget on a scaled
  // display.
  auto corner = [&] {
    QImage image = lens.terminalView()->grab().toImage();
    return QColor(image.pixel(image.width() - 1, image.height() - 1));
  };
  // The lens is not activated again between the presets, so the colours have to reach the terminal
  // that is already running.
  for (ThemePreset preset : {ThemePreset::dracula, ThemePreset::solarized}) {
    theme_.use(preset);
    EXPECT_EQ(corner(), ThemeColors::resolve(Theme::palette().backgroundColor, lens.view())) << int(preset);
  }
  EXPECT_EQ(lens.terminalView()->font().family(), EditorFont::font().family());
}

TEST_F(TerminalLensModeTest, TheShellIsReapedWhenTheLensOrItsWindowGoes) {
  // Both orders of destruction must end the shell. With the window first, the lens outlives its
  // view, has to report no terminal, and must then be destroyed without touching the deleted
  // widgets.
  for (bool windowFirst : {false, true}) {
    auto window = std::make_unique<QWidget>();
    auto lens = std::make_unique<TerminalLensMode>(loader_, theme_.settings);
    lens->view()->setParent(window.get());
    lens->activate(LensContext{});
    pid_t shell = shellPid(*lens);
    ASSERT_GT(shell, 0) << windowFirst;
    if (windowFirst) {
      // The container releases the terminal before Qt would delete it as a child.
      window.reset();
      EXPECT_TRUE(endsAndIsReaped(shell));
      EXPECT_EQ(lens->terminalView(), nullptr);
      lens.reset();
    } else {
      lens.reset();
      EXPECT_TRUE(endsAndIsReaped(shell));
      window.reset();
    }
  }
}

TEST_F(TerminalLensModeTest, WithoutAUsableLibraryOnlyTheNoticeShows) {
  test::TempDir root;
  struct Case {
    const char* name;
    const char* library;
  };
  const std::vector<Case> cases = {
      {"missing", nullptr},
      {"no make", QUARN_FAKE_TERMINAL_NO_MAKE},
      {"make fails", QUARN_FAKE_TERMINAL_MAKE_FAILS},
  };
  for (const Case& c : cases) {
    fs::path folder = root / c.name;
    fs::create_directories(folder);
    // The copy takes the file name the loader looks for. A null library leaves the folder empty,
    // which is the "missing" case.
    if (c.library) fs::copy_file(c.library, folder / TerminalLoader::kLibraryFileName);
    int searches = 0;
    // Counts how often the loader asks for folders. Two activations and one choice in the pop-up
    // must add up to a single search, so a failed load is remembered and not tried again.
    TerminalLoader loader([&] {
      ++searches;
      return std::vector<fs::path>{folder};
    });
    TerminalLensMode lens(loader, theme_.settings);
    QWidget window;
    lens.view()->setParent(&window);
    window.show();
    for (int activation = 0; activation < 2; ++activation) {
      lens.activate(LensContext{});
      EXPECT_EQ(lens.terminalView(), nullptr) << c.name;
      EXPECT_TRUE(lens.notice()->isVisible()) << c.name;
      EXPECT_EQ(lens.notice()->text().toStdString(),
                "Terminal unavailable \u2014 libQuarnTerminal.so could not be loaded.")
          << c.name;
    }
    lens.termPopup()->activated(1);
    EXPECT_TRUE(lens.notice()->isVisible()) << c.name;
    EXPECT_EQ(searches, 1) << c.name;
    EXPECT_EQ(lens.terminalText(), std::nullopt);
    // With no terminal to receive it, the focus goes to the window itself.
    lens.makeFirstResponder(&window);
    EXPECT_EQ(window.focusWidget(), &window) << c.name;
  }
}

}  // namespace
}  // namespace quarn
