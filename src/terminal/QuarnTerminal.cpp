/*
 * Wraps TerminalWidget in C functions that pass it around as an untyped pointer. The make call
 * hands out a QWidget pointer, the other calls turn it back into the widget, and release ends its
 * life. Text goes out as malloc copies, so no C++ type crosses the boundary.
 */
#include "QuarnTerminal.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "TerminalWidget.h"

namespace {

using quarn::terminal::TerminalWidget;

// Null stays null, and a QWidget of another class gives null too. The cast reads the object, so
// the pointer must not have been released.
TerminalWidget* terminalOf(void* terminal) {
  return terminal ? qobject_cast<TerminalWidget*>(static_cast<QWidget*>(terminal)) : nullptr;
}

// NaN is caught first because std::clamp would return it unchanged; 1.5 becomes 1 and -0.2 becomes
// 0.
QColor colorOf(double red, double green, double blue) {
  auto clamped = [](double component) { return std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0); };
  return QColor::fromRgbF(float(clamped(red)), float(clamped(green)), float(clamped(blue)));
}

// A copy the caller frees with free().
char* copyOf(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" {

void* quarn_terminal_make(const char* term, const char* cwd) {
  // A plain QCoreApplication is not enough, since widgets need a QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  std::string type = term && *term ? term : "xterm-256color";
  // Held as QWidget* before it becomes void*, because the other calls cast back to exactly that
  // type.
  QWidget* view = TerminalWidget::create(type, cwd ? cwd : "");
  return view;
}

// Deleting null does nothing.
void quarn_terminal_release(void* terminal) { delete static_cast<QWidget*>(terminal); }

char* quarn_terminal_text(void* terminal) {
  TerminalWidget* widget = terminalOf(terminal);
  return widget ? copyOf(widget->text()) : nullptr;
}

char* quarn_terminal_foreground_job(void* terminal) {
  TerminalWidget* widget = terminalOf(terminal);
  if (!widget) return nullptr;
  std::optional<std::string> job = widget->foregroundJob();
  return job ? copyOf(*job) : nullptr;
}

void quarn_terminal_set_colors(void* terminal, double backgroundRed, double backgroundGreen, double backgroundBlue,
                               double foregroundRed, double foregroundGreen, double foregroundBlue, double caretRed,
                               double caretGreen, double caretBlue) {
  TerminalWidget* widget = terminalOf(terminal);
  if (!widget) return;
  widget->setColors(colorOf(backgroundRed, backgroundGreen, backgroundBlue),
                    colorOf(foregroundRed, foregroundGreen, foregroundBlue), colorOf(caretRed, caretGreen, caretBlue));
}

}  // extern "C"
