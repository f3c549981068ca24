/*
 * Translates Qt key events into the keymap's chords and chords back into Qt's shortcuts. chord
 * names the key through keyName, and keySequence goes back through qtKey. The two name tables and
 * the two lists of modifier pairs must agree, or a menu would show a shortcut that its own press
 * does not match.
 */
#include "ui/Commands/QtKeyChord.h"

#include <QKeyEvent>

namespace quarn::QtKeyChord {

namespace {

// Qt gives the keys that type characters codes below this; above it are keys without one.
constexpr int kFirstSpecialKey = 0x01000000;

std::optional<std::string> keyName(int key) {
  // The named keys are handled before the range test, which would refuse their codes as special
  // keys.
  switch (key) {
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "return";
    case Qt::Key_Backspace: return "delete";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    default: break;
  }
  if (key < 0x20 || key == 0x7F || key >= kFirstSpecialKey) return std::nullopt;
  char32_t character = char32_t(key);
  // Surrogate halves and codes past the end of Unicode are below kFirstSpecialKey but are no
  // characters.
  if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
  // Qt reports the S key as 0x53, a capital, which becomes "s".
  return QString::fromUcs4(&character, 1).toLower().toStdString();
}

int qtKey(const std::string& name) {
  if (name == "escape") return Qt::Key_Escape;
  if (name == "return") return Qt::Key_Return;
  if (name == "tab") return Qt::Key_Tab;
  if (name == "delete") return Qt::Key_Backspace;
  QList<uint> characters = QString::fromStdString(name).toUcs4();
  // 0 stands for no key: an empty name, one of several characters, or a control character.
  if (characters.size() != 1 || characters.front() < 0x20) return 0;
  // Qt names letter keys by their capital.
  return int(QChar::toUpper(char32_t(characters.front())));
}

}  // namespace

std::optional<KeyChord> chord(const QKeyEvent& event) {
  std::optional<std::string> key = keyName(event.key());
  if (!key) return std::nullopt;
  const Qt::KeyboardModifiers pressed = event.modifiers();
  KeyModifiers modifiers = KeyModifiers::none;
  if (pressed & Qt::ControlModifier) modifiers |= KeyModifiers::command;
  if (pressed & Qt::AltModifier) modifiers |= KeyModifiers::option;
  if (pressed & Qt::MetaModifier) modifiers |= KeyModifiers::control;
  // Shift+Tab arrives as Backtab, whatever the modifiers say.
  if ((pressed & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab) modifiers |= KeyModifiers::shift;
  return KeyChord(std::move(*key), modifiers);
}

bool isChord(const QKeyEvent& event) {
  return event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

QString typedText(const QKeyEvent& event) {
  if (isChord(event)) return {};
  const QString text = event.text();
  for (QChar c : text) {
    // One control character drops the whole text, as with the "\r" of Return.
    if (c.category() == QChar::Other_Control) return {};
  }
  return text;
}

// Names shared by two keys come back as one of them: a chord made from Backtab gives Shift+Tab,
// and one from the keypad's Enter gives Return.
QKeySequence keySequence(const KeyChord& chord) {
  int key = qtKey(chord.key);
  if (key == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if (contains(chord.modifiers, KeyModifiers::command)) modifiers |= Qt::ControlModifier;
  if (contains(chord.modifiers, KeyModifiers::option)) modifiers |= Qt::AltModifier;
  if (contains(chord.modifiers, KeyModifiers::control)) modifiers |= Qt::MetaModifier;
  if (contains(chord.modifiers, KeyModifiers::shift)) modifiers |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

QString displayString(const KeyChord& chord) { return keySequence(chord).toString(QKeySequence::NativeText); }

}  // namespace quarn::QtKeyChord
