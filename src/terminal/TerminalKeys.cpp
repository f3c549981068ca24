/*
 * Sorts each key press into one of four encodings and acts on the result: send() hands the press
 * to libvterm as a named key, a control byte or characters, and claims() decides whether the
 * terminal gets it ahead of shortcuts. Both start from the same sorting, so they agree on which
 * presses have no encoding at all. libvterm passes the resulting bytes to the output callback its
 * owner set, and the owner has to write them out afterwards.
 */
#include "TerminalKeys.h"

#include <vterm.h>

#include <QKeyEvent>
#include <optional>

namespace quarn::terminal::TerminalKeys {

namespace {

std::optional<VTermKey> specialKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; send() adds the Shift again.
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
  }
  // Qt numbers F1 to F35 in sequence, so F5 comes out as 4 + 1 = 5.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
  return std::nullopt;
}

// The control byte a Ctrl chord of the key stands for.
std::optional<uint32_t> controlByte(int key) {
  // Ctrl+C gives 3, as C is the third letter, and Ctrl+M gives 13, the byte of a carriage return.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key - Qt::Key_A + 1);
  switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space:
    // Zero is a real byte here, so "no control byte" needs the empty optional.
    case Qt::Key_2: return 0x00;
    case Qt::Key_BracketLeft: return 0x1B;
    case Qt::Key_Backslash: return 0x1C;
    case Qt::Key_BracketRight: return 0x1D;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return 0x1E;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash: return 0x1F;
    default: return std::nullopt;
  }
}

VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers) {
  int mod = VTERM_MOD_NONE;
  if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
  if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
  if (modifiers & Qt::AltModifier) mod |= VTERM_MOD_ALT;
  return VTermModifier(mod);
}

enum class Encoding { none, special, control, text };

// The order decides. Enter and Tab also carry text, and a Ctrl chord may, so named keys come
// first, then control bytes, and text last.
Encoding encodingOf(const QKeyEvent& event) {
  if (event.modifiers() & Qt::MetaModifier) return Encoding::none;
  if (specialKey(event.key())) return Encoding::special;
  if ((event.modifiers() & Qt::ControlModifier) && controlByte(event.key())) return Encoding::control;
  if (!event.text().isEmpty()) return Encoding::text;
  return Encoding::none;
}

}  // namespace

bool send(VTerm* terminal, const QKeyEvent& event) {
  VTermModifier mod = modifiersOf(event.modifiers());
  switch (encodingOf(event)) {
    case Encoding::none: return false;
    case Encoding::special: {
      VTermKey key = *specialKey(event.key());
      if (event.key() == Qt::Key_Backtab) mod = VTermModifier(mod | VTERM_MOD_SHIFT);
      if (key == VTERM_KEY_BACKSPACE && (mod & VTERM_MOD_CTRL)) {
        // Ctrl is dropped because 0x08 already stands for it; Backspace without Ctrl goes on below
        // as the plain key.
        vterm_keyboard_unichar(terminal, 0x08, VTermModifier(mod & VTERM_MOD_ALT));
        return true;
      }
      // libvterm writes Shift or Ctrl with Enter, Backspace and Escape in an escape form that
      // shells show as garbage; terminals send the plain key.
      if (key == VTERM_KEY_ENTER || key == VTERM_KEY_BACKSPACE || key == VTERM_KEY_ESCAPE) {
        mod = VTermModifier(mod & VTERM_MOD_ALT);
      }
      vterm_keyboard_key(terminal, key, mod);
      return true;
    }
    case Encoding::control:
      // The byte already holds the Ctrl, so only Alt is left for libvterm to add.
      vterm_keyboard_unichar(terminal, *controlByte(event.key()), VTermModifier(mod & VTERM_MOD_ALT));
      return true;
    case Encoding::text: {
      bool sent = false;
      for (char32_t c : event.text().toUcs4()) {
        // Control characters in the text come from chords handled above or from nowhere useful.
        if (c < 0x20 || c == 0x7F) continue;
        // The text already carries Shift.
        vterm_keyboard_unichar(terminal, c, VTermModifier(mod & ~VTERM_MOD_SHIFT));
        sent = true;
      }
      return sent;
    }
  }
  return false;
}

bool claims(const QKeyEvent& event) {
  if (encodingOf(event) == Encoding::none) return false;
  Qt::KeyboardModifiers modifiers = event.modifiers();
  bool control = modifiers & Qt::ControlModifier;
  if (control && (modifiers & Qt::ShiftModifier)) return false;
  // Shift+PageUp and Shift+PageDown are claimed as well, so that they reach the widget, which
  // scrolls with them.
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return !control;
    default: return true;
  }
}

}  // namespace quarn::terminal::TerminalKeys
