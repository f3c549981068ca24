#pragma once
// Key presses turned into what a terminal sends. libvterm encodes the special keys (in the
// cursor-key mode the program asked for) and the modified characters; Ctrl chords of letters and
// of @ [ \ ] ^ _ and space go out as their control bytes, as every terminal sends them, where
// libvterm would use an escape form for Ctrl+I, Ctrl+J, Ctrl+M and Ctrl+[ that shells do not read.
class QKeyEvent;
typedef struct VTerm VTerm;

namespace quarn::terminal::TerminalKeys {

// Feeds the press to the terminal's keyboard; false when it means nothing to a terminal.
bool send(VTerm* terminal, const QKeyEvent& event);

// Whether the terminal takes the press before the application's shortcuts: every key it sends,
// except chords with Meta, with both Ctrl and Shift, and Ctrl with Tab, PageUp or PageDown, which
// stay with the application (tab switching and its own commands).
bool claims(const QKeyEvent& event);

}  // namespace quarn::terminal::TerminalKeys
