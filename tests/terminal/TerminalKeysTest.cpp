/*
 * Checks which bytes a key press becomes for the program in the terminal, and which keys the
 * terminal takes ahead of application shortcuts. A real libvterm instance without a shell does the
 * encoding: a key event goes through TerminalKeys::send into the VTerm, whose output callback
 * appends the answer to a string that the tests compare. Bytes can also be fed in as program
 * output, because modes set that way change what later presses send. Shortcut claims are checked
 * on the event alone, with no VTerm.
 */
#include "TerminalKeys.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <QKeyEvent>
#include <string>
#include <vector>

namespace quarn::terminal {
namespace {

// A terminal whose answers go into a string instead of a shell.
class KeyboardTerminal {
 public:
  // The output callback keeps a pointer to sent_, so the object must stay where it was built: a
  // copy would write into the original's string and free the same VTerm twice.
  KeyboardTerminal() : vterm_(vterm_new(24, 80)) {
    // With UTF-8 on, a non-ASCII character leaves as its encoded bytes, as the case for U+00E9
    // expects: C3 A9.
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(
        vterm_,
        [](const char* bytes, size_t length, void* user) { static_cast<std::string*>(user)->append(bytes, length); },
        &sent_);
    // Obtaining the screen also creates the state layer, which interprets the mode sequences given
    // to receive(); the hard reset puts its modes at their defaults.
    vterm_screen_reset(vterm_obtain_screen(vterm_), 1);
  }
  ~KeyboardTerminal() { vterm_free(vterm_); }

  // What the terminal sends for one press, or nothing when it does not take it.
  std::string press(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool* taken = nullptr) {
    // Drops the bytes of earlier presses, and any reply to received output, so that the result
    // belongs to this press alone.
    sent_.clear();
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    bool took = TerminalKeys::send(vterm_, event);
    if (taken) *taken = took;
    return sent_;
  }
  // Output of a program, as the shell would write it.
  void receive(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

 private:
  VTerm* vterm_;
  std::string sent_;
};

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
  // A std::string because Ctrl+Space sends one zero byte, which a plain C string would read as
  // empty.
  std::string sent;
};

TEST(TerminalKeysTest, SendsWhatATerminalSends) {
  // Modified cursor keys carry 1 plus the modifier bits (Shift 1, Alt 2, Ctrl 4): Ctrl+Right gives
  // 1+4, hence "1;5C", and Alt+Left 1+2, hence "1;3D". Ctrl with a letter keeps its low five bits,
  // so C (0x43) becomes 0x03. Alt puts an escape in front, also before a control character, as in
  // Ctrl+Alt+a.
  const std::vector<KeyCase> cases = {
      {"letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
      {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
      {"shifted space", Qt::Key_Space, Qt::ShiftModifier, " ", " "},
      {"non-ASCII", Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00E9"), "\xC3\xA9"},
      {"Return", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
      {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\r", "\r"},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\x7f"},
      {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, "", "\x08"},
      {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, "", "\x1b\x7f"},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
      {"Up", Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
      {"Down", Qt::Key_Down, Qt::NoModifier, "", "\x1b[B"},
      {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, "", "\x1b[1;5C"},
      {"Alt+Left", Qt::Key_Left, Qt::AltModifier, "", "\x1b[1;3D"},
      {"Home", Qt::Key_Home, Qt::NoModifier, "", "\x1b[H"},
      {"End", Qt::Key_End, Qt::NoModifier, "", "\x1b[F"},
      {"Insert", Qt::Key_Insert, Qt::NoModifier, "", "\x1b[2~"},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~"},
      {"PageUp", Qt::Key_PageUp, Qt::NoModifier, "", "\x1b[5~"},
      {"PageDown", Qt::Key_PageDown, Qt::NoModifier, "", "\x1b[6~"},
      {"F1", Qt::Key_F1, Qt::NoModifier, "", "\x1bOP"},
      {"F4", Qt::Key_F4, Qt::NoModifier, "", "\x1bOS"},
      {"F5", Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
      {"F12", Qt::Key_F12, Qt::NoModifier, "", "\x1b[24~"},
      // The window system's text for a Ctrl chord is the control character; the key decides.
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
      {"Ctrl+D without text", Qt::Key_D, Qt::ControlModifier, "", "\x04"},
      {"Ctrl+Shift+C", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03", "\x03"},
      {"Ctrl+I", Qt::Key_I, Qt::ControlModifier, "\t", "\t"},
      {"Ctrl+J", Qt::Key_J, Qt::ControlModifier, "\n", "\n"},
      {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, "\r", "\r"},
      {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
      {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, "\x1d", "\x1d"},
      {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, " ", std::string(1, '\0')},
      {"Ctrl+/", Qt::Key_Slash, Qt::ControlModifier, "/", "\x1f"},
      {"Alt+x", Qt::Key_X, Qt::AltModifier, "x", "\x1bx"},
      {"Alt+Shift+x", Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier, "X", "\x1bX"},
      {"Ctrl+Alt+a", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "", "\x1b\x01"},
  };
  // One terminal can serve the whole table, since no case changes a mode.
  KeyboardTerminal terminal;
  for (const KeyCase& c : cases) {
    bool taken = false;
    EXPECT_EQ(terminal.press(c.key, c.modifiers, c.text, &taken), c.sent) << c.name;
    EXPECT_TRUE(taken) << c.name;
  }
}

TEST(TerminalKeysTest, LeavesKeysThatMeanNothingToATerminal) {
  KeyboardTerminal terminal;
  bool taken = true;
  EXPECT_EQ(terminal.press(Qt::Key_Shift, Qt::ShiftModifier, "", &taken), "");
  EXPECT_FALSE(taken);
  // The event carries the text "x", yet nothing may be sent: the Meta modifier outweighs the text.
  EXPECT_EQ(terminal.press(Qt::Key_X, Qt::MetaModifier, "x", &taken), "");
  EXPECT_FALSE(taken);
}

TEST(TerminalKeysTest, CursorKeysFollowTheModeTheProgramAsksFor) {
  KeyboardTerminal terminal;
  // Switches cursor keys to application mode, where Up starts with ESC O instead of ESC [. The
  // mode lives in the VTerm, so both presses must use the same terminal.
  terminal.receive("\x1b[?1h");
  EXPECT_EQ(terminal.press(Qt::Key_Up, Qt::NoModifier, ""), "\x1bOA");
  terminal.receive("\x1b[?1l");
  EXPECT_EQ(terminal.press(Qt::Key_Up, Qt::NoModifier, ""), "\x1b[A");
}

TEST(TerminalKeysTest, ClaimsItsKeysBeforeTheApplicationsShortcuts) {
  struct Claim {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool claimed;
  };
  // Being claimed and being sendable differ: Ctrl+Shift+C yields 0x03 when it reaches send(), but
  // is left unclaimed here so that an application shortcut can have it first.
  const std::vector<Claim> cases = {
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", true},
      {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, "\x17", true},
      {"Alt+f", Qt::Key_F, Qt::AltModifier, "f", true},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", true},
      {"F5", Qt::Key_F5, Qt::NoModifier, "", true},
      {"Shift+PageUp", Qt::Key_PageUp, Qt::ShiftModifier, "", true},
      {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, "", true},
      {"Ctrl+Shift+C", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03", false},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "", false},
      {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier, "", false},
      {"Meta+x", Qt::Key_X, Qt::MetaModifier, "x", false},
      {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", false},
  };
  for (const Claim& c : cases) {
    // Qt sends this event type before it looks for a matching shortcut; accepting it makes the key
    // arrive as an ordinary press instead.
    QKeyEvent event(QEvent::ShortcutOverride, c.key, c.modifiers, c.text);
    EXPECT_EQ(TerminalKeys::claims(event), c.claimed) << c.name;
  }
}

}  // namespace
}  // namespace quarn::terminal
