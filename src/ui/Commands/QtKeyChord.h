#pragma once
// Key chords on the Linux keyboard. A chord keeps the keymap's four modifier words; here they meet
// the keys: "cmd" is Ctrl, "opt" is Alt, "ctrl" is Super (Meta to Qt), "shift" is Shift. The key
// name comes from the key code, never from the typed text, which is empty for Ctrl+S; Alt does not
// change the key code, so an Alt chord matches on any layout.
#include <QKeySequence>
#include <QString>
#include <optional>

#include "Commands/KeyChord.h"

class QKeyEvent;

namespace quarn::QtKeyChord {

// The chord of a key press: letters in lower case; Escape "escape"; Return and the keypad's Enter
// "return"; Backspace "delete"; Tab and Shift+Tab "tab"; any other key that types a character that
// character, shifted symbols as typed ("+" for Ctrl+Shift+=). Keys without a character (arrows,
// function keys, lone modifiers) give none. AltGr and the keypad are no modifiers.
std::optional<KeyChord> chord(const QKeyEvent& event);

// A press held with Ctrl, Alt or Super is a chord, whatever text Qt hands it: the window's, to run
// the keymap's command or nothing. It never types, and a view keeps one only as a key of its own
// (undo, a move to the document's start), never for the plain key's meaning: Ctrl+Tab switches no
// column, Alt+1 writes no digit. AltGr, which types the third level of the layout, is none of them.
bool isChord(const QKeyEvent& event);
// What the press types: its text, none for a chord or a control character.
QString typedText(const QKeyEvent& event);

// The same chord as Qt writes shortcuts, for menus and hints; empty for a key no press gives.
QKeySequence keySequence(const KeyChord& chord);
// "Ctrl+Shift+P": how menus, the palette and hints show a chord; empty when no press gives it.
QString displayString(const KeyChord& chord);

}  // namespace quarn::QtKeyChord
