/*
 * Loads real files into real editor windows and checks that the ribbon above the text matches each
 * window's state: its document type, lens, unsaved edits, selection, lock and toggles. One fixture
 * wires settings, documents, commands and a shown window together; a test then changes state
 * through a command, a click, an edit or a setting and reads the strip back, either as one
 * descriptive string or button by button. Checks that may depend on a later refresh run inside
 * pumpUntil, which keeps events flowing until the condition holds. Ribbon queries need a loaded
 * document, so each test opens a file first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <functional>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Ribbon/RibbonTestSupport.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
using Mode = DocumentViewMode;

namespace {

// The application's real commands over one shown window whose view settings are the test's.
struct RibbonWindow : AppFixture {
  // The order matters: the settings go into the services before any controller receives them, and
  // the commands are registered before the keymap is built from the registry's full command list.
  // Building the keymap earlier would leave it with an empty list.
  RibbonWindow() {
    services.defaults = defaults;
    documents = std::make_shared<DocumentController>(services, defaults);
    window = documents->adopt(new MainWindowController(services));
    documents->registerCommands(registry);
    window->installCommandContext(&registry, Keymap::build(registry.allCommands(), {}, {}));
    window->tab().bringToFront();
    window->window()->resize(1100, 600);
    QApplication::setActiveWindow(window->window());
  }
  // Returns void because the fatal ASSERT macros leave the function with a plain return. The file
  // is written to the fixture's directory and then loaded by the window's own opening code, so the
  // lens and document type come from the real path.
  void open(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    ASSERT_TRUE(window->opening().loadFile(dir / name));
    // Edits wait for the index.
    ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isEditable() && window->editorView()->editController(); }));
    // The strip has its width.
    ASSERT_TRUE(pumpUntil([&] { return window->layout().ribbon().strip()->width() >= 1000; }));
    // Lets events still queued after the resize and load run, so that a test's first look at the
    // strip or its build count is not disturbed by them.
    QApplication::processEvents();
  }
  std::string leading() const { return describeRibbon(window->layout().ribbon().strip()->leadingItems()); }
  std::string trailing() const { return describeRibbon(window->layout().ribbon().strip()->trailingItems()); }
  // Reads the key of the last ribbon build, so it may be called only once the ribbon has been
  // built for a document.
  RibbonDocType docType() const { return window->layout().ribbon().tracker().lastKey->docType; }
  // The lens switch's button of the lens.
  RibbonIconButton* lensButton(const QString& title) const {
    // Lens buttons carry no command ID, which tells them apart from command buttons with the same
    // tooltip. Hidden buttons are passed over, and the result is null when no visible one matches.
    for (auto* button : window->layout().ribbon().strip()->findChildren<RibbonIconButton*>()) {
      if (button->toolTip() == title && button->isVisible() && !button->commandID) return button;
    }
    return nullptr;
  }
  // Takes any JSON value, not just a Boolean, so that wrongly typed settings can be tried. The
  // notification must follow the write, since it is what makes the open window read the setting
  // again.
  void setRibbonSetting(nlohmann::json value) {
    defaults->set("ribbonEnabled", std::move(value));
    NotificationCenter::defaultCenter().post(kViewPreferencesChangedNotification);
  }

  MainWindowController::Services services = windowServices();
  std::shared_ptr<DocumentController> documents;
  // Points to the window that the document controller adopted; the fixture does not delete it.
  MainWindowController* window = nullptr;
  CommandRegistry registry;
};

// The button of the command in the window's ribbon, either group; none when it is not shown.
RibbonIconButton* commandButton(MainWindowController* window, const char* id) {
  std::vector<QWidget*> views = window->layout().ribbon().strip()->leadingItems();
  for (QWidget* view : window->layout().ribbon().strip()->trailingItems()) views.push_back(view);
  for (QWidget* view : views) {
    // The groups hold other widgets besides command buttons, such as the lens switch; the cast
    // gives null for those and they are skipped.
    auto* button = qobject_cast<RibbonIconButton*>(view);
    if (button && button->commandID && button->commandID->rawValue == id) return button;
  }
  return nullptr;
}

// The trailing group as describeRibbon spells it: a space between neighbours and a bar between
// groups. It is compared whole, so a change in order or grouping fails the test too.
const char* const kTrailing = "file.toggleLock | view.outline view.shell view.inspector ai.toggleChat";

}  // namespace

TEST(MainWindowControllerRibbonTest, ACleanJSONFileInTheTextLensShowsItsActionsAndTheBytesLensIsBinary) {
  RibbonWindow app;
  app.open("data.json", "{\"a\": 1}\n");
  ASSERT_EQ(app.window->viewMode(), Mode::text);
  EXPECT_EQ(app.window->layout().ribbonHeight(), 40);
  EXPECT_EQ(app.window->layout().ribbon().strip()->height(), 40);
  std::string lenses = "lenses";
  // The expected lens list comes from the presenter, so a new lens does not break the test. With
  // lenses titled Text and Hex the string would be "lenses:Text:Hex".
  for (const RibbonLens& lens : app.window->windowLenses().presenter->availableRibbonLenses())
    lenses += ":" + lens.title;
  ASSERT_NE(lenses, "lenses:Text") << "a JSON file can be seen in more than one lens";
  // The whole string is compared, which also proves that a clean file offers no save command.
  EXPECT_EQ(app.leading(), lenses +
                               " | view.decreaseFontSize view.increaseFontSize | find.show format.document "
                               "format.minify schema.validate view.toggleWrap");
  EXPECT_EQ(app.trailing(), kTrailing);
  EXPECT_EQ(app.docType(), RibbonDocType::json);
  EXPECT_TRUE(app.lensButton("Text")->isActive());

  // The bytes lens calls every document binary; back in text the extension decides again.
  app.window->windowLenses().setViewMode(Mode::bytes);
  EXPECT_EQ(app.docType(), RibbonDocType::binary);
  EXPECT_NE(app.leading().find("find.show"), std::string::npos);
  EXPECT_EQ(app.leading().find("format.document"), std::string::npos);
  EXPECT_TRUE(app.lensButton("Hex")->isActive());
  QTest::mouseClick(app.lensButton("Text"), Qt::LeftButton);
  EXPECT_EQ(app.window->viewMode(), Mode::text);
  EXPECT_EQ(app.docType(), RibbonDocType::json);

  // A ribbon button runs its command for this window and the ribbon follows: wrapping on.
  RibbonIconButton* wrap = commandButton(app.window, "view.toggleWrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_FALSE(wrap->isActive());
  QTest::mouseClick(wrap, Qt::LeftButton);
  EXPECT_TRUE(app.window->editorView()->isWrapEnabled());
  // The button is looked up again on each pass instead of reusing the earlier pointer, because a
  // refresh may replace the strip's buttons.
  ASSERT_TRUE(pumpUntil([&] {
    RibbonIconButton* shown = commandButton(app.window, "view.toggleWrap");
    return shown && shown->isActive();
  }));
}

TEST(MainWindowControllerRibbonTest, TypingRefreshesTheRibbonOnlyWhenTheDocumentBecomesDirty) {
  RibbonWindow app;
  app.open("notes.txt", "first line\nsecond line\n");
  EXPECT_EQ(app.leading().find("file.save"), std::string::npos);
  EXPECT_NE(app.leading().find("view.toggleOutlineMode"), std::string::npos) << "plain text";
  EditController& editing = *app.window->editorView()->editController();

  // The empty range at offset 0 makes this an insertion before the first byte, and it is the edit
  // that turns the clean document dirty.
  editing.replaceBytes({0, 0}, Bytes{'a'}, "Typing");
  ASSERT_TRUE(app.window->saving().isDirty());
  EXPECT_NE(app.leading().find("file.save view.showChanges"), std::string::npos) << app.leading();
  // Taken after the first edit has already refreshed the ribbon. If the count is 5 here, it must
  // still be 5 after the next two edits.
  const int builds = app.window->layout().ribbon().buildCount();
  editing.replaceBytes({1, 1}, Bytes{'b'}, "Typing");
  editing.replaceBytes({2, 2}, Bytes{'c'}, "Typing");
  EXPECT_EQ(app.window->layout().ribbon().buildCount(), builds) << "already dirty";

  // A selection adds its commands once; moving it keeps the ribbon.
  editing.select({0, 3});
  EXPECT_NE(app.leading().find("| lines.sort"), std::string::npos) << app.leading();
  const int selected = app.window->layout().ribbon().buildCount();
  // The selection grows but stays non-empty, so the same commands apply and no rebuild is due.
  editing.select({0, 4});
  EXPECT_EQ(app.window->layout().ribbon().buildCount(), selected);
}

TEST(MainWindowControllerRibbonTest, TheSettingHidesTheRibbonOnlyWhenItIsFalse) {
  RibbonWindow app;
  app.open("notes.txt", "words\n");
  struct Case {
    nlohmann::json value;
    bool shown;
  };
  // Only a Boolean false hides the ribbon; the string "no" and the number 0 leave it shown. A
  // false stands before each of those two, so they have to bring a hidden ribbon back and cannot
  // pass by leaving it as it was. The closing true sets up the command below, whose single run
  // must then store false.
  for (const Case& c : std::vector<Case>{{false, false}, {"no", true}, {false, false}, {0, true}, {true, true}}) {
    app.setRibbonSetting(c.value);
    EXPECT_EQ(app.window->layout().ribbonHeight(), c.shown ? 40 : 0) << c.value.dump();
    EXPECT_EQ(app.window->layout().ribbon().strip()->isVisible(), c.shown) << c.value.dump();
    EXPECT_EQ(app.registry.command("view.toggleRibbon")->isOn(), c.shown) << c.value.dump();
  }
  // The command writes a Boolean.
  ASSERT_TRUE(app.registry.run("view.toggleRibbon"));
  EXPECT_EQ(app.defaults->boolean("ribbonEnabled"), false);
  EXPECT_EQ(app.window->layout().ribbonHeight(), 0);
}

TEST(MainWindowControllerRibbonTest, ALensFileGoesBackToTextWithOneClickOnTheLensSwitch) {
  struct Case {
    const char* name;
    std::string contents;
    Mode opened;
  };
  const std::vector<Case> cases = {
      {"orders.csv", "id,name\n1,first\n2,second\n", Mode::table},
      {"server.log", "2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n", Mode::log},
      {"readme.md", "# Title\n\nSome *words*.\n", Mode::markdownReading},
  };
  // Each file gets a fresh window, so the lens picked for one cannot carry over to the next.
  for (const Case& c : cases) {
    RibbonWindow app;
    writeFile(app.dir / c.name, c.contents);
    ASSERT_TRUE(app.window->opening().loadFile(app.dir / c.name)) << c.name;
    // Checked without pumping events: the lens is already chosen when loadFile returns.
    ASSERT_EQ(app.window->viewMode(), c.opened) << c.name;
    RibbonIconButton* text = app.lensButton("Text");
    ASSERT_NE(text, nullptr) << c.name;
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_EQ(app.window->viewMode(), Mode::text) << c.name;
    EXPECT_TRUE(pumpUntil([&] { return app.lensButton("Text") && app.lensButton("Text")->isActive(); })) << c.name;
  }
}

TEST(MainWindowControllerRibbonTest, TheRibbonOfAWindowBehindShowsThatWindowsStates) {
  RibbonWindow app;
  app.open("front.txt", "front\n");
  MainWindowController* behind = app.window;
  MainWindowController* front = app.documents->adopt(new MainWindowController(app.services));
  front->installCommandContext(&app.registry, Keymap::build(app.registry.allCommands(), {}, {}));
  front->opening().setUpUntitled();
  front->tab().bringToFront();
  // Told directly, so the active window does not hinge on the platform delivering focus events.
  app.documents->didBecomeActive(front);
  ASSERT_EQ(app.documents->active(), front);

  // The window behind is locked and edited: its own ribbon shows the lock on and offers the
  // changes, although the front window is clean and unlocked.
  behind->editorView()->editController()->replaceBytes({0, 0}, Bytes{'x'}, "Typing");
  // Locked after the edit, so the test does not rely on a locked document accepting changes.
  behind->fileActions()->toggleLock();
  ASSERT_TRUE(behind->saving().isLockedByUser());
  ASSERT_NE(commandButton(behind, "file.toggleLock"), nullptr);
  EXPECT_TRUE(commandButton(behind, "file.toggleLock")->isActive());
  ASSERT_NE(commandButton(behind, "view.showChanges"), nullptr);
  EXPECT_TRUE(commandButton(behind, "view.showChanges")->isEnabled());
  // The same command gives two answers: asked through the registry it speaks for the active front
  // window, while the ribbon behind was built with its own window as the scoped target.
  EXPECT_FALSE(app.registry.command("file.toggleLock")->isOn()) << "the front window's";
  EXPECT_EQ(app.documents->scopedTarget, nullptr) << "put back after the build";

  // The guard puts the previous target back even when the build throws.
  try {
    // Declared inside the try block so that unwinding destroys it before the handler runs. The
    // target was null beforehand, so null is what must come back.
    DocumentController::ScopedTarget scoped(*app.documents, behind);
    EXPECT_EQ(app.documents->scopedTarget, behind);
    throw std::runtime_error("build failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(app.documents->scopedTarget, nullptr);
}

// A toggle changed elsewhere than on the ribbon (the palette and keys run the same commands as
// the menus) is shown lit or unlit on the ribbon all the same, each way on and off again.
TEST(MainWindowControllerRibbonTest, EveryToggleShowsItsStateHoweverItWasChanged) {
  RibbonWindow app;
  app.open("notes.txt", "first line\nsecond line\n");
  for (const char* id : {"view.toggleWrap", "view.toggleOutlineMode", "file.toggleLock", "view.outline", "view.shell",
                         "view.inspector", "ai.toggleChat"}) {
    // Every toggle starts off: turn 0 switches it on and turn 1 off again, which leaves the window
    // as it was for the next command.
    for (int turn = 0; turn < 2; ++turn) {
      SCOPED_TRACE(std::string(id) + (turn == 0 ? " on" : " off"));
      ASSERT_TRUE(app.registry.run(id));
      const bool on = app.registry.command(id)->isOn();
      EXPECT_EQ(on, turn == 0);
      EXPECT_TRUE(pumpUntil([&] {
        RibbonIconButton* button = commandButton(app.window, id);
        return button && button->isActive() == on;
      }));
    }
  }

  // The log lens's Follow (⤓), turned on and off from the palette and from its check box.
  RibbonWindow log;
  // A second fixture with its own registry and window, since the Follow command is tested on a
  // document in the log lens.
  log.open("server.log", "2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n");
  ASSERT_EQ(log.window->viewMode(), Mode::log);
  LogLensMode& lens = log.window->windowLenses().presenter->logLens();
  struct Way {
    const char* what;
    std::function<void()> toggle;
  };
  const Way ways[] = {
      {"the palette", [&] { ASSERT_TRUE(log.registry.run("log.toggleFollow")); }},
      {"the Follow check box", [&] { QTest::mouseClick(lens.followCheckbox(), Qt::LeftButton); }},
  };
  for (const Way& way : ways) {
    // Ends with Follow off, so the second way starts from the same state as the first.
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(way.what) + (on ? " on" : " off"));
      way.toggle();
      // The log view's own flag is the reference. The check box must agree with it at once, while
      // the ribbon button may catch up later and is polled.
      ASSERT_EQ(lens.logView()->following, on);
      EXPECT_EQ(lens.followCheckbox()->isChecked(), on);
      EXPECT_TRUE(pumpUntil([&] {
        RibbonIconButton* follow = commandButton(log.window, "log.toggleFollow");
        return follow && follow->isActive() == on;
      }));
    }
  }
}
