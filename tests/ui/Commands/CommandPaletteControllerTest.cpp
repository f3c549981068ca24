/*
 * Runs the command palette in a host window and checks listing, filtering, keyboard handling,
 * execution and drawing. Typing in the field filters the rows, arrows move the selection, and
 * Return closes the panel and leaves the command to the next turn of the event loop. Tests
 * therefore process events before they look at what ran, also when nothing should have run. The
 * fixture records runs, beeps and whether the panel was visible during the last run.
 */
#include "ui/Commands/CommandPaletteController.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <memory>
#include <string>

#include "Commands/CommandRegistry.h"
#include "PaletteTestSupport.h"

using namespace quarn;
using quarn::test::listed;
using quarn::test::paintedRow;
using quarn::test::PanelHost;

namespace {

struct Fixture {
  // Two of the five start disabled, which lets the tests see them sorted behind the others. Go to
  // Line gets its chord only from the user's binding, cmd+k.
  Fixture() {
    add({.id = "file.save", .title = "Save", .defaultChord = KeyChord::parse("cmd+s")});
    add({.id = "file.revert", .title = "Revert to Saved"}, false);
    add({.id = "command.palette", .title = "Command Palette…", .defaultChord = KeyChord::parse("shift+cmd+p")});
    add({.id = "nav.gotoLine", .title = "Go to Line…", .subtitle = "Jump to a line number"});
    add({.id = "view.palette", .title = "Show Palette"}, false);
    keymap = Keymap::build(registry->allCommands(), {}, {{"cmd+k", "nav.gotoLine"}});
    palette.beep = [this] { ++beeps; };
  }

  void add(Command command, bool startsEnabled = true) {
    const std::string id = command.id.rawValue;
    enabled[id] = startsEnabled;
    // Looks the flag up at each call, so a test can change it after registration. The id is
    // captured by value because it is local to this function; the captured this pointer means a
    // fixture must stay where it was built.
    command.isEnabled = [this, id] { return enabled[id]; };
    command.run = [this, id] {
      ran += id + ";";
      panelVisibleWhenRun = palette.panel()->isVisible();
    };
    registry->registerCommand(std::move(command));
  }

  void present() { palette.present(&host.window, registry, keymap); }
  QLineEdit& field() { return palette.panel()->field(); }

  // Declared before the palette, so the window, parent of the panel, is destroyed after the
  // controller.
  PanelHost host;
  std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
  std::map<std::string, bool> enabled;
  Keymap keymap;
  CommandPaletteController palette;
  std::string ran;
  // Starts as true, so a false after a run can only come from a command that saw the panel closed.
  bool panelVisibleWhenRun = true;
  int beeps = 0;
};

TEST(CommandPaletteControllerTest, PresentsCentredWithEveryCommandEnabledFirstAndTheFirstRowSelected) {
  Fixture f;
  f.present();
  PickerPanel& panel = *f.palette.panel();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.parentWidget(), &f.host.window);
  EXPECT_EQ(panel.geometry(), QRect(170, 120, 560, 360));
  EXPECT_EQ(f.field().placeholderText(), "Run a command…");
  EXPECT_TRUE(f.field().hasFocus());
  // Enabled commands keep their order of registration; the two disabled ones follow in theirs.
  EXPECT_EQ(listed(panel),
            (std::vector<std::string>{"Save", "Command Palette…", "Go to Line…", "Revert to Saved", "Show Palette"}));
  EXPECT_EQ(panel.selectedRow(), 0);
  EXPECT_EQ(panel.list().visualRect(panel.list().model()->index(1, 0)).height(), 26);

  // Title, subtitle or category (none for the "command" area), the chord after the user's keymap.
  const auto texts = [&](int row) {
    const CommandPaletteController::RowTexts t = f.palette.rowTexts(row);
    return (t.title + " / " + t.detail + " / " + t.shortcut + (t.enabled ? "" : " / off")).toStdString();
  };
  EXPECT_EQ(texts(0), "Save / File / Ctrl+S");
  EXPECT_EQ(texts(1), "Command Palette… /  / Ctrl+Shift+P");
  EXPECT_EQ(texts(2), "Go to Line… / Jump to a line number / Ctrl+K");
  EXPECT_EQ(texts(3), "Revert to Saved / File /  / off");
  EXPECT_FALSE(panel.grab().isNull());
}

TEST(CommandPaletteControllerTest, TypingFiltersWithWordPrefixesFirstAndDisabledMatchesAfterTheirGroup) {
  Fixture f;
  f.present();
  QTest::keyClicks(&f.field(), "pal");
  EXPECT_EQ(listed(*f.palette.panel()), (std::vector<std::string>{"Command Palette…", "Show Palette"}));
  EXPECT_EQ(f.palette.panel()->selectedRow(), 0);

  // Added to the text already there, so the query is now "palzz" and matches nothing.
  QTest::keyClicks(&f.field(), "zz");
  EXPECT_EQ(listed(*f.palette.panel()), std::vector<std::string>{});
  EXPECT_EQ(f.palette.panel()->selectedRow(), -1);
  QTest::keyClick(&f.field(), Qt::Key_Return);  // nothing to run
  // A command would run on the next turn, so without this the empty record below would prove
  // nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.palette.panel()->isVisible());
  EXPECT_EQ(f.ran, "");
}

TEST(CommandPaletteControllerTest, ArrowsClampAndAClickOnlySelects) {
  Fixture f;
  f.present();
  PickerPanel& panel = *f.palette.panel();
  panel.selectRow(-1);
  QTest::keyClick(&f.field(), Qt::Key_Down);
  EXPECT_EQ(panel.selectedRow(), 0);  // no selection: down selects the first row
  panel.selectRow(-1);
  QTest::keyClick(&f.field(), Qt::Key_Up);
  EXPECT_EQ(panel.selectedRow(), 0);  // and so does up
  QTest::keyClick(&f.field(), Qt::Key_Up);
  EXPECT_EQ(panel.selectedRow(), 0);
  // Seven presses from row 0 with five rows: the selection stops at 4, the last one.
  for (int k = 0; k < 7; ++k) QTest::keyClick(&f.field(), Qt::Key_Down);
  EXPECT_EQ(panel.selectedRow(), 4);
  // Shift+Up belongs to the field.
  QTest::keyClick(&f.field(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(panel.selectedRow(), 4);

  // visualRect is in viewport coordinates, which is why the clicks go to the viewport and not to
  // the list.
  const QPoint second = panel.list().visualRect(panel.list().model()->index(1, 0)).center();
  QTest::mouseClick(panel.list().viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(panel.selectedRow(), 1);
  QTest::mouseDClick(panel.list().viewport(), Qt::LeftButton, {}, second);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ran, "");
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(f.field().hasFocus());
}

TEST(CommandPaletteControllerTest, ReturnClosesThePanelAndRunsTheCommandOnTheNextTurn) {
  Fixture f;
  f.present();
  QTest::keyClicks(&f.field(), "go");
  QTest::keyClick(&f.field(), Qt::Key_Return);
  // The panel closes and gives the focus back at once; the command runs only when events are
  // processed, and so does not see the palette open.
  EXPECT_FALSE(f.palette.panel()->isVisible());
  EXPECT_EQ(f.ran, "");
  EXPECT_TRUE(f.host.editor->hasFocus());  // the focus goes back where it was
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ran, "nav.gotoLine;");
  EXPECT_FALSE(f.panelVisibleWhenRun);

  // A new presentation starts with an empty query.
  f.present();
  EXPECT_EQ(f.field().text(), "");
  EXPECT_EQ(listed(*f.palette.panel()).size(), 5u);
}

TEST(CommandPaletteControllerTest, ADisabledRowBeepsAndStays) {
  Fixture f;
  f.present();
  QTest::keyClicks(&f.field(), "revert");
  ASSERT_EQ(listed(*f.palette.panel()), std::vector<std::string>{"Revert to Saved"});
  QTest::keyClick(&f.field(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.beeps, 1);
  EXPECT_TRUE(f.palette.panel()->isVisible());
  EXPECT_EQ(f.ran, "");
}

TEST(CommandPaletteControllerTest, EscapeClosesAndRunsNothingEvenWhenAShortcutUsesIt) {
  Fixture f;
  int shortcut = 0;
  QAction* closeFind = f.host.window.addAction("Close Find");
  // A shortcut of the host window on the same key; the field must take Escape first, or closing
  // the palette would also trigger it.
  closeFind->setShortcut(QKeySequence(Qt::Key_Escape));
  QObject::connect(closeFind, &QAction::triggered, [&] { ++shortcut; });
  f.present();
  QTest::keyClick(&f.field(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.palette.panel()->isVisible());
  EXPECT_EQ(f.ran, "");
  EXPECT_EQ(shortcut, 0);
}

TEST(CommandPaletteControllerTest, ARegistryGoneListsNothingAndACommandChosenBeforeItWentDoesNotRun) {
  Fixture f;
  f.present();
  QTest::keyClick(&f.field(), Qt::Key_Return);  // Save, after the panel closed
  // Drops the fixture's pointer while the chosen command is still waiting, so the palette must not
  // keep the registry alive by itself.
  f.registry.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ran, "");

  f.present();
  EXPECT_EQ(listed(*f.palette.panel()), std::vector<std::string>{});
  QTest::keyClick(&f.field(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.palette.panel()->isVisible());
}

TEST(CommandPaletteControllerTest, ATitleThatFitsItsRowIsDrawnWholeAtEveryFontSize) {
  PanelHost host;
  auto registry = std::make_shared<CommandRegistry>();
  int number = 0;
  for (const std::string& title : test::kShortAndLongTitles) {
    // With and without a chord and a subtitle beside the title.
    const bool extras = number % 2 == 0;
    // The initialisers are evaluated in order, so the chord sees the counter after its increment:
    // the first command is test.command0 with cmd+1, the third test.command2 with cmd+3.
    registry->registerCommand(
        {.id = CommandID("test.command" + std::to_string(number++)),
         .title = title,
         .subtitle = extras ? std::optional<std::string>("What it does") : std::nullopt,
         .defaultChord = extras ? KeyChord::parse("cmd+" + std::to_string(number % 10)) : std::nullopt});
  }
  CommandPaletteController palette;
  palette.present(&host.window, registry, Keymap::build(registry->allCommands(), {}, {}));
  const PickerPanel& panel = *palette.panel();
  ASSERT_EQ(listed(panel).size(), test::kShortAndLongTitles.size());
  for (int dpi : test::kResolutions) {
    for (int row = 0; row < int(test::kShortAndLongTitles.size()); ++row) {
      const QString title = palette.rowTexts(row).title;
      const QString painted = paintedRow(panel, row, dpi);
      // U+2026 is the ellipsis. A shortened text gets an extra one, so the count has to equal the
      // title's own, which is one for a title such as "Go to Line…".
      EXPECT_TRUE(painted.contains(title) && painted.count(QChar(0x2026)) == title.count(QChar(0x2026)))
          << title.toStdString() << " at " << dpi << " dpi is drawn as " << painted.toStdString();
    }
  }
}

}  // namespace
