#pragma once
// A terminal view: libvterm's screen drawn cell by cell in the widget's fixed-pitch font, fed by
// the shell's output and feeding the shell the keys typed. libvterm keeps the screen; lines it
// scrolls off the top go into the view's own history, which the wheel and Shift+PageUp/PageDown
// page through. The widget's size decides the rows and columns, and the shell is told each change.
#include <sys/types.h>

#include <QColor>
#include <QFont>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scrollback.h"
#include "UTF8Sanitizer.h"

class QSocketNotifier;

namespace quarn::terminal {

class ShellProcess;

class TerminalWidget : public QWidget {
  Q_OBJECT

 public:
  // A terminal running the user's shell; null when the shell could not be started. Its font is
  // the system's fixed font until the caller sets another.
  static TerminalWidget* create(const std::string& term, const std::string& folder);
  // Hangs up the shell without waiting for it.
  ~TerminalWidget() override;

  // The history, then the screen: one line per row without trailing spaces, joined by LF, without
  // the empty lines at the end.
  std::string text() const;
  void setColors(const QColor& background, const QColor& foreground, const QColor& caret);
  QColor backgroundColor() const { return background_; }
  QColor foregroundColor() const { return foreground_; }
  QColor caretColor() const { return caret_; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Lines of history above the screen, and how far the view is scrolled back into them.
  int historyLines() const { return int(scrollback_.size()); }
  int scrollOffset() const { return scrollOffset_; }
  pid_t shellPid() const;
  // The name of the program in the terminal's foreground when it is not the shell: a command the
  // shell waits for. Nothing while the shell waits for a command or after it has ended.
  std::optional<std::string> foregroundJob() const;
  // The shell and everything else on its terminal have closed it.
  bool shellHasEnded() const { return shellEnded_; }

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Tab belongs to the shell, not to focus changes.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  struct Callbacks;
  struct Style;

  TerminalWidget();
  void measure();
  void updateGrid();
  void keepCursorOnScreen(bool shrunk);
  void readFromShell();
  void flushOutput();
  void shellEnded();
  void scrollBy(int lines);
  void afterInput();

  std::vector<VTermScreenCell> screenRow(int row) const;
  std::vector<VTermScreenCell> visibleRow(int row) const;
  QColor resolve(VTermColor color) const;
  Style styleOf(const VTermScreenCell& cell) const;
  void paintRow(QPainter& painter, int row, const std::vector<VTermScreenCell>& cells);
  void paintCaret(QPainter& painter);
  double x(int column) const { return column * cellWidth_; }

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::unique_ptr<ShellProcess> shell_;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  std::string pendingOutput_;
  UTF8Sanitizer sanitizer_;
  bool shellEnded_ = false;

  Scrollback scrollback_;
  int rows_ = 24;
  int columns_ = 80;
  int scrollOffset_ = 0;
  int wheelRemainder_ = 0;
  VTermPos cursor_{0, 0};
  bool cursorVisible_ = true;
  bool reverseScreen_ = false;

  // Regular, bold, italic, bold italic.
  std::array<QFont, 4> fonts_;
  double cellWidth_ = 8;
  double cellHeight_ = 16;
  double ascent_ = 12;
  double underlineOffset_ = 1;
  double strikeOutOffset_ = 4;

  QColor background_;
  QColor foreground_;
  QColor caret_;
  bool colorsSet_ = false;
};

}  // namespace quarn::terminal
