#pragma once
// The entry points of libQuarnTerminal, which the program looks up by name after loading the
// library. A terminal is its own view: a QWidget of the application's Qt, handed over as an
// opaque pointer that the program places in a container and gives back to the other calls.
// Main thread only; a QApplication must exist.

#ifdef __cplusplus
extern "C" {
#endif

#define QUARN_TERMINAL_EXPORT __attribute__((visibility("default")))

// A new terminal running the user's shell with TERM set to `term` (UTF-8), in `cwd` or, when it is
// null or cannot be entered, the home folder. The view follows its own size and takes the keyboard.
// Null when no terminal could be made.
QUARN_TERMINAL_EXPORT void* quarn_terminal_make(const char* term, const char* cwd);

// Hangs up the terminal's shell and deletes the view, without waiting for the shell: it and what
// it started are killed when they ignore the hang-up for 2 s, and reaped, on a thread of its own.
// Once per terminal.
QUARN_TERMINAL_EXPORT void quarn_terminal_release(void* terminal);

// The terminal's history and screen as UTF-8: one line per row without its trailing spaces,
// joined by line feeds, without empty lines at the end. From malloc; the caller frees it. Null
// for a null terminal.
QUARN_TERMINAL_EXPORT char* quarn_terminal_text(void* terminal);

// The name of the program the terminal's shell runs in the foreground (a command waiting for it,
// not a job sent to the background), as UTF-8 from malloc that the caller frees; null while the
// shell itself waits for a command, after it has ended, and for a null terminal.
QUARN_TERMINAL_EXPORT char* quarn_terminal_foreground_job(void* terminal);

// The default background, the default foreground and the caret, as sRGB components from 0 to 1.
QUARN_TERMINAL_EXPORT void quarn_terminal_set_colors(void* terminal, double backgroundRed, double backgroundGreen,
                                                     double backgroundBlue, double foregroundRed,
                                                     double foregroundGreen, double foregroundBlue, double caretRed,
                                                     double caretGreen, double caretBlue);

#ifdef __cplusplus
}
#endif
