/*
 * Tests the path from a key event to a command: the event is turned into a chord, the keymap gives
 * the command bound to it, and the registry runs that command if it is registered and enabled.
 * Asking whether a key is claimed is kept apart from handling it, because Qt asks first, with
 * ShortcutOverride, and sends the key press afterwards. The last test puts a text view and a
 * window shortcut on the same key to show that exactly one of them acts.
 */
#include "ui/Commands/CommandKeyResponder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <optional>
#include <vector>

#include "support/CommandSupport.h"
#include "ui/Commands/QtKeyChord.h"

using namespace quarn;
using quarn::test::CommandCalls;
using quarn::test::countingCommand;

namespace {

// Records the chord of every key press it gets.
class ChordRecorder : public QWidget {
 public:
  std::vector<std::optional<KeyChord>> chords;

 protected:
  // An empty optional is stored too, so a key without a chord still adds an entry and can be told
  // from a press that never came.
  void keyPressEvent(QKeyEvent* event) override { chords.push_back(QtKeyChord::chord(*event)); }
};

// A text view wired to the keymap the way the editor view is: it claims a bound, enabled chord on
// ShortcutOverride and runs it in keyPressEvent, else edits as usual.
class KeymapTextView : public QPlainTextEdit {
 public:
  // Keeps references only, so the registry and the keymap must outlive the view.
  KeymapTextView(const CommandRegistry& registry, const Keymap& keymap) : registry_(registry), keymap_(keymap) {}

 protected:
  bool event(QEvent* event) override {
    // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes Qt deliver the key
    // as an ordinary press, so a menu shortcut on the same key does not run the command as well. A
    // key that is not claimed goes on to the base class, which may claim it for its own editing.
    if (event->type() == QEvent::ShortcutOverride &&
        CommandKeyResponder::claims(*static_cast<QKeyEvent*>(event), registry_, keymap_)) {
      event->accept();
      return true;
    }
    return QPlainTextEdit::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Nothing is typed when a command ran. When handle returns false, as for a bound but disabled
    // Tab, the key edits the text as usual.
    if (CommandKeyResponder::handle(*event, registry_, keymap_)) return event->accept();
    QPlainTextEdit::keyPressEvent(event);
  }

 private:
  const CommandRegistry& registry_;
  const Keymap& keymap_;
};

std::optional<KeyChord> chord(const char* text) { return KeyChord::parse(text); }

}  // namespace

TEST(QtKeyChordTest, AKeyPressGivesTheChordOfItsKeyCodeAndModifiers) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::optional<KeyChord> expected;
  };
  // Qt's Control becomes cmd, Alt becomes opt and Meta becomes ctrl. Backtab gives shift+tab
  // whether or not Shift is reported, and the key called delete in a chord is Backspace, so Qt's
  // Delete key has no chord.
  const Case cases[] = {
      {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, chord("cmd+s")},
      {"Ctrl+Shift+P", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, chord("shift+cmd+p")},
      {"Alt+Z", Qt::Key_Z, Qt::AltModifier, chord("opt+z")},
      {"Meta+T", Qt::Key_T, Qt::MetaModifier, chord("ctrl+t")},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, chord("escape")},
      {"Return", Qt::Key_Return, Qt::NoModifier, chord("return")},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, chord("return")},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, chord("delete")},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, chord("shift+tab")},
      {"Backtab without Shift", Qt::Key_Backtab, Qt::NoModifier, chord("shift+tab")},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, chord("shift+cmd+tab")},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, chord("cmd+tab")},
      {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, chord("cmd+,")},
      {"Ctrl+Shift+= types +", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, chord("shift+cmd++")},
      {"Alt+Ctrl+.", Qt::Key_Period, Qt::AltModifier | Qt::ControlModifier, chord("opt+cmd+.")},
      {"AltGr is no modifier", Qt::Key_At, Qt::GroupSwitchModifier, KeyChord("@", KeyModifiers::none)},
      {"keypad 5", Qt::Key_5, Qt::KeypadModifier, KeyChord("5", KeyModifiers::none)},
      {"a Cyrillic letter", Qt::Key(0x0416), Qt::ControlModifier, KeyChord("ж", KeyModifiers::command)},
      {"Left arrow", Qt::Key_Left, Qt::NoModifier, std::nullopt},
      {"Ctrl+F1", Qt::Key_F1, Qt::ControlModifier, std::nullopt},
      {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, std::nullopt},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, std::nullopt},
  };
  for (const Case& c : cases) {
    ChordRecorder recorder;
    // Without a text, as X11 sends Ctrl+S.
    QTest::sendKeyEvent(QTest::Click, &recorder, c.key, QString(), c.modifiers);
    // The modifier keys are pressed first.
    ASSERT_FALSE(recorder.chords.empty()) << c.name;
    // Hence only the last entry belongs to the key under test: Ctrl+S records the Control press
    // first, then cmd+s.
    EXPECT_EQ(recorder.chords.back(), c.expected) << c.name;
  }
}

TEST(QtKeyChordTest, ChordsShowAsLinuxShortcutsAndRoundTripThroughKeyEvents) {
  struct Case {
    const char* chord;
    const char* shown;
  };
  // The shown order of modifiers can differ from the chord's: opt+cmd+. is displayed as Ctrl+Alt+.
  // with the two swapped.
  const Case cases[] = {
      {"cmd+s", "Ctrl+S"},
      {"shift+cmd+p", "Ctrl+Shift+P"},
      {"opt+z", "Alt+Z"},
      {"ctrl+cmd+t", "Meta+Ctrl+T"},
      {"escape", "Esc"},
      {"cmd+,", "Ctrl+,"},
      {"shift+cmd+tab", "Ctrl+Shift+Tab"},
      {"opt+cmd+.", "Ctrl+Alt+."},
      {"cmd+delete", "Ctrl+Backspace"},
  };
  for (const Case& c : cases) {
    KeyChord parsed = *KeyChord::parse(c.chord);
    EXPECT_EQ(QtKeyChord::displayString(parsed).toStdString(), c.shown) << c.chord;
    if (parsed.key == "tab") continue;  // Shift+Tab arrives as Backtab, covered above
    // The trip back: cmd+s gives a sequence whose first combination is S with Control, and a press
    // built from it must yield cmd+s again.
    QKeyCombination combination = QtKeyChord::keySequence(parsed)[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    EXPECT_EQ(QtKeyChord::chord(press), parsed) << c.chord;
  }
  EXPECT_TRUE(QtKeyChord::keySequence(*KeyChord::parse("cmd+space")).isEmpty());
  EXPECT_TRUE(QtKeyChord::displayString(*KeyChord::parse("cmd+f1")).isEmpty());
}

TEST(CommandKeyResponderTest, OnlyABoundRegisteredEnabledCommandRunsAndConsumesTheKey) {
  CommandRegistry registry;
  CommandCalls calls;
  bool enabled = true;
  registry.registerCommand(countingCommand("file.save", calls, enabled, "cmd+s"));
  Keymap keymap = Keymap::build(registry.allCommands(), {}, {{"cmd+o", "file.open"}});
  keymap.bind(*chord("cmd+w"), "window.close");  // bound, never registered

  QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(CommandKeyResponder::claims(save, registry, keymap));
  // Claiming only asks; the command runs in handle.
  EXPECT_EQ(calls.ran, 0);
  EXPECT_TRUE(CommandKeyResponder::handle(save, registry, keymap));
  EXPECT_EQ(calls.ran, 1);

  // Ctrl+W and Ctrl+O are bound to commands that were never registered, Alt+S is bound to nothing,
  // and Ctrl+Left has no chord at all.
  for (auto [key, modifiers] : {std::pair{Qt::Key_W, Qt::ControlModifier},
                                {Qt::Key_O, Qt::ControlModifier},
                                {Qt::Key_S, Qt::AltModifier},
                                {Qt::Key_Left, Qt::ControlModifier}}) {
    QKeyEvent other(QEvent::KeyPress, key, modifiers);
    EXPECT_FALSE(CommandKeyResponder::claims(other, registry, keymap)) << key;
    EXPECT_FALSE(CommandKeyResponder::handle(other, registry, keymap)) << key;
  }

  enabled = false;
  EXPECT_FALSE(CommandKeyResponder::claims(save, registry, keymap));
  EXPECT_FALSE(CommandKeyResponder::handle(save, registry, keymap));
  EXPECT_EQ(calls.ran, 1);
}

// In a window whose menu has an application shortcut on the same key, as the menu bar will.
TEST(CommandKeyResponderTest, InATextViewAnEnabledChordRunsOnceAndADisabledOneLeavesTheKeyToTheView) {
  CommandRegistry registry;
  CommandCalls saveCalls;
  CommandCalls indentCalls;
  bool saveEnabled = true;
  bool indentEnabled = true;
  registry.registerCommand(countingCommand("file.save", saveCalls, saveEnabled, "cmd+s"));
  registry.registerCommand(countingCommand("text.indent", indentCalls, indentEnabled, "tab"));
  Keymap keymap = Keymap::build(registry.allCommands(), {}, {});

  // Declared after the registry and the keymap, so the view it owns is destroyed before the
  // objects it refers to.
  QMainWindow window;
  auto* view = new KeymapTextView(registry, keymap);
  window.setCentralWidget(view);
  int menuShortcut = 0;
  QAction* menuSave = window.addAction("Save");
  menuSave->setShortcut(QKeySequence("Ctrl+S"));
  QObject::connect(menuSave, &QAction::triggered, [&] { ++menuShortcut; });
  window.show();
  // Qt fires window shortcuts in the active window only, so the menu counter means nothing until
  // the window is active.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();

  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(saveCalls.ran, 1);
  EXPECT_EQ(indentCalls.ran, 1);
  EXPECT_EQ(menuShortcut, 0);
  EXPECT_EQ(view->toPlainText(), "");

  // With both disabled, Ctrl+S is left to the window shortcut and Tab is typed, so the text
  // becomes a tab followed by x.
  saveEnabled = false;
  indentEnabled = false;
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::keyClick(view, Qt::Key_X);
  EXPECT_EQ(saveCalls.ran, 1);
  EXPECT_EQ(indentCalls.ran, 1);
  EXPECT_EQ(menuShortcut, 1);  // the key went on, here to the window's own shortcut
  EXPECT_EQ(view->toPlainText(), "\tx");
}
