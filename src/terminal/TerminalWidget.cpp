/*
 * Runs a shell in a widget, with libvterm as the terminal between them. Bytes read from the
 * pseudo-terminal pass through the sanitizer into libvterm, whose callbacks record the cursor,
 * move lines in and out of the scrollback and ask for a repaint. Keys go into libvterm too; its
 * encoded bytes gather in pendingOutput_, so code that may make it answer calls flushOutput()
 * afterwards. Painting fetches each row from the scrollback or the live screen, depending on
 * scrollOffset_. Once the shell has ended, input stops but the text can still be read and
 * scrolled.
 */
#include "TerminalWidget.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <string>
#include <string_view>

#include "ShellProcess.h"
#include "TerminalKeys.h"

namespace quarn::terminal {

namespace {

// libvterm puts this in the first character of the cell behind a wide character.
constexpr uint32_t kContinuation = uint32_t(-1);
// A turn of the event loop reads and interprets output for at most this long, in chunks of this
// size, before the window draws and takes keys again; what is left wakes the next turn. A program
// that writes without pause (a binary file, a runaway loop) then costs every tab a few
// milliseconds a turn, not the whole turn.
constexpr size_t kReadChunk = 16384;
constexpr auto kReadBudget = std::chrono::milliseconds(3);
// One wheel notch (120) scrolls three lines.
constexpr int kWheelUnitsPerLine = 40;

}  // namespace

// What the cells of one text run have in common; paintRow() starts a new run where it changes. The
// background is absent because it is filled in a pass of its own.
struct TerminalWidget::Style {
  QColor foreground;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool operator==(const Style&) const = default;
};

// libvterm's screen reports, forwarded to the widget.
struct TerminalWidget::Callbacks {
  // The pointer is the widget the constructor registered, which frees libvterm in its destructor,
  // so it outlives these calls.
  static TerminalWidget* self(void* user) { return static_cast<TerminalWidget*>(user); }

  // The rectangle is not used: the whole widget is marked, and Qt merges repeated update() calls
  // into one paint.
  static int damage(VTermRect, void* user) {
    self(user)->update();
    return 1;
  }
  static int moveRect(VTermRect, VTermRect, void* user) {
    self(user)->update();
    return 1;
  }
  static int moveCursor(VTermPos position, VTermPos, int visible, void* user) {
    TerminalWidget* widget = self(user);
    widget->cursor_ = position;
    widget->cursorVisible_ = visible != 0;
    widget->update();
    return 1;
  }
  // Properties the widget does not keep are accepted as well, since libvterm stores a change, such
  // as the switch to the alternate screen, only when this returns nonzero.
  static int setTermProp(VTermProp property, VTermValue* value, void* user) {
    TerminalWidget* widget = self(user);
    switch (property) {
      case VTERM_PROP_CURSORVISIBLE: widget->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_REVERSE: widget->reverseScreen_ = value->boolean != 0; break;
      default: break;
    }
    widget->update();
    return 1;
  }
  static int bell(void*) { return 1; }
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    TerminalWidget* widget = self(user);
    widget->scrollback_.push(cells, columns);
    // A view scrolled back keeps showing the same lines while output arrives.
    if (widget->scrollOffset_ > 0) widget->scrollOffset_ = std::min(widget->scrollOffset_ + 1, widget->historyLines());
    return 1;
  }
  static int popLine(int columns, VTermScreenCell* cells, void* user) {
    TerminalWidget* widget = self(user);
    // libvterm asks for lines back when the screen grows taller; 0 tells it that there are none
    // left.
    if (!widget->scrollback_.pop(cells, columns)) return 0;
    widget->scrollOffset_ = std::min(widget->scrollOffset_, widget->historyLines());
    return 1;
  }
  // Called from inside libvterm, so the bytes are only queued here; flushOutput() writes them in
  // the order they came.
  static void output(const char* bytes, size_t length, void* user) { self(user)->pendingOutput_.append(bytes, length); }
};

TerminalWidget* TerminalWidget::create(const std::string& term, const std::string& folder) {
  std::unique_ptr<TerminalWidget> widget(new TerminalWidget);
  widget->shell_ = ShellProcess::start(term, folder, widget->rows_, widget->columns_);
  // Returning here destroys the widget; on success the caller receives ownership.
  if (!widget->shell_) return nullptr;
  int descriptor = widget->shell_->masterDescriptor();
  widget->readNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, widget.get());
  connect(widget->readNotifier_, &QSocketNotifier::activated, widget.get(), &TerminalWidget::readFromShell);
  widget->writeNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Write, widget.get());
  // A terminal can be written to nearly all the time, so an enabled notifier would wake the event
  // loop without pause. flushOutput() enables it only while bytes are waiting.
  widget->writeNotifier_->setEnabled(false);
  connect(widget->writeNotifier_, &QSocketNotifier::activated, widget.get(), &TerminalWidget::flushOutput);
  return widget.release();
}

TerminalWidget::TerminalWidget() {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Qt then does not clear the widget before painting, so paintEvent() has to fill all of it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::IBeamCursor);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setStyleHint(QFont::Monospace);
  fixed.setFixedPitch(true);
  setFont(fixed);
  background_ = palette().color(QPalette::Base);
  foreground_ = palette().color(QPalette::Text);
  caret_ = foreground_;
  measure();

  // Static because libvterm keeps the pointer, not a copy. The entries follow the order of its
  // struct; the empty one is the resize report, which is not needed as updateGrid() sets the size
  // itself.
  static const VTermScreenCallbacks callbacks = {
      Callbacks::damage, Callbacks::moveRect, Callbacks::moveCursor, Callbacks::setTermProp, Callbacks::bell,
      nullptr,           Callbacks::pushLine, Callbacks::popLine,
  };
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Damage is now held back until vterm_screen_flush_damage(), so whatever feeds libvterm output
  // has to call that at the end.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm needs a reset before first use. It comes after the callbacks are set, so the widget
  // hears of the initial cursor state.
  vterm_screen_reset(screen_, 1);
}

TerminalWidget::~TerminalWidget() {
  // The notifiers watch the descriptor the hang-up closes.
  delete readNotifier_;
  // As children the notifiers would otherwise go only with the base class, after the shell had
  // closed their descriptor.
  delete writeNotifier_;
  shell_.reset();
  vterm_free(vterm_);
}

pid_t TerminalWidget::shellPid() const { return shell_ ? shell_->pid() : -1; }

// Nothing means no job is in the foreground; an empty string means there is one whose name could
// not be read.
std::optional<std::string> TerminalWidget::foregroundJob() const {
  if (!shell_ || shellEnded_ || shell_->masterDescriptor() < 0) return std::nullopt;
  // A shell with job control gives the terminal to each command it waits for; while it reads a
  // command line, the terminal's foreground is its own group again.
  const pid_t group = ::tcgetpgrp(shell_->masterDescriptor());
  // The shell leads its own session and therefore its own group, whose number is its process id.
  if (group <= 0 || group == shell_->pid()) return std::nullopt;
  // The group's leader names the job; one that has ended already leaves it unnamed.
  std::string name;
  const std::string path = "/proc/" + std::to_string(group) + "/comm";
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[64];
    // The kernel cuts these names to 15 characters and adds a newline, so one read into 64 bytes
    // gets all of it.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got > 0) name.assign(buffer, size_t(got));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  }
  return name;
}

QSize TerminalWidget::sizeHint() const {
  return QSize(int(std::ceil(80 * cellWidth_)), int(std::ceil(24 * cellHeight_)));
}

void TerminalWidget::setColors(const QColor& background, const QColor& foreground, const QColor& caret) {
  background_ = background;
  foreground_ = foreground;
  caret_ = caret;
  // From now on changeEvent() leaves the colours alone when the palette changes.
  colorsSet_ = true;
  update();
}

void TerminalWidget::measure() {
  QFont regular = font();
  // The index is 1 for bold plus 2 for italic, so 3 is both; the paint methods compute it the same
  // way.
  fonts_ = {regular, regular, regular, regular};
  fonts_[1].setBold(true);
  fonts_[2].setItalic(true);
  fonts_[3].setBold(true);
  fonts_[3].setItalic(true);
  QFontMetricsF metrics(regular);
  // The lower limits keep updateGrid() from dividing by zero with a font that reports no size.
  cellWidth_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
  cellHeight_ = std::max(1.0, std::ceil(metrics.height()));
  ascent_ = metrics.ascent();
  underlineOffset_ = std::max(1.0, metrics.underlinePos());
  strikeOutOffset_ = metrics.strikeOutPos();
}

void TerminalWidget::updateGrid() {
  // Setting the font in the constructor gets here before the screen exists.
  if (!vterm_) return;
  // A wide character needs two columns, and libvterm at least one row, even while the widget has
  // no size yet. A width of 645 with cells of 8 gives 80 columns and leaves 5 pixels of
  // background.
  int columns = std::max(2, int(width() / cellWidth_));
  int rows = std::max(1, int(height() / cellHeight_));
  if (rows == rows_ && columns == columns_) return;
  const bool shrinks = rows < rows_ || columns < columns_;
  // Set before the resize is followed up, as keepCursorOnScreen() checks against the new size.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  keepCursorOnScreen(shrinks);
  vterm_screen_flush_damage(screen_);
  if (shell_) shell_->resize(rows, columns, width(), height());
  scrollOffset_ = std::min(scrollOffset_, historyLines());
  update();
}

void TerminalWidget::keepCursorOnScreen(bool shrunk) {
  // libvterm's resize can leave the cursor above the screen or past its edges, and keeps a saved
  // cursor where it was; the next character, or one after a restore, would be written outside the
  // screen's memory. The cursor is moved onto the screen, and after a shrink the saved one is the
  // current one.
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  if (position.row < 0 || position.row >= rows_ || position.col < 0 || position.col >= columns_) {
    // The sequence counts from 1. On a grid of 24 by 80, row -1 and column 85 are clamped to 0 and
    // 79 and sent as 1;80.
    const std::string move = "\x1b[" + std::to_string(std::clamp(position.row, 0, rows_ - 1) + 1) + ";" +
                             std::to_string(std::clamp(position.col, 0, columns_ - 1) + 1) + "H";
    vterm_input_write(vterm_, move.data(), move.size());
  }
  // ESC 7 saves the cursor. The literal is split because "\x1b7" would be read as one longer
  // hexadecimal escape.
  if (shrunk)
    vterm_input_write(vterm_,
                      "\x1b"
                      "7",
                      2);
}

void TerminalWidget::readFromShell() {
  char buffer[kReadChunk];
  int descriptor = shell_->masterDescriptor();
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kReadBudget;
  // The time is checked between reads only, so a chunk once read is interpreted to its end.
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count > 0) {
      text.clear();
      // A read can end in the middle of a character or an escape sequence, so the same sanitizer
      // serves all chunks.
      sanitizer_.feed(std::string_view(buffer, size_t(count)), text);
      vterm_input_write(vterm_, text.data(), text.size());
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // Everything available has been read; the notifier fires again when more arrives.
    if (count < 0 && errno == EAGAIN) break;
    // End of file or EIO: nothing holds the terminal open any more.
    text.clear();
    sanitizer_.finish(text);
    vterm_input_write(vterm_, text.data(), text.size());
    // This also disables the read notifier, which would otherwise keep firing on the closed
    // terminal.
    shellEnded();
    break;
  }
  // Shows the damage held back while the chunks were interpreted.
  vterm_screen_flush_damage(screen_);
  // libvterm answers some requests itself (cursor position, device attributes).
  flushOutput();
}

// Writes as much of the queue as the terminal takes. It runs after input and again from the write
// notifier while something is left.
void TerminalWidget::flushOutput() {
  while (!pendingOutput_.empty() && !shellEnded_) {
    ssize_t written = ::write(shell_->masterDescriptor(), pendingOutput_.data(), pendingOutput_.size());
    if (written > 0) {
      // A write may be partial: if 4 of 10 bytes went out, the loop tries the other 6.
      pendingOutput_.erase(0, size_t(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // The terminal is full. The rest stays queued and the notifier calls this method again once
      // there is room.
      writeNotifier_->setEnabled(true);
      return;
    }
    break;
  }
  // Reached with an empty queue, an ended shell or a failed write; in the last two cases the
  // remaining bytes are dropped.
  pendingOutput_.clear();
  writeNotifier_->setEnabled(false);
}

// The descriptor stays open until the widget is destroyed. The repaint removes the caret, which is
// not drawn for an ended shell.
void TerminalWidget::shellEnded() {
  shellEnded_ = true;
  readNotifier_->setEnabled(false);
  writeNotifier_->setEnabled(false);
  pendingOutput_.clear();
  update();
}

// Positive values go back into the history and 0 is the live screen. With 10 lines of history, an
// offset of 8 and 5 more lines stop at 10.
void TerminalWidget::scrollBy(int lines) {
  int offset = std::clamp(scrollOffset_ + lines, 0, historyLines());
  if (offset == scrollOffset_) return;
  scrollOffset_ = offset;
  update();
}

// Typing brings a view that was scrolled back to the live screen before the bytes go out.
void TerminalWidget::afterInput() {
  scrollBy(-scrollOffset_);
  flushOutput();
}

bool TerminalWidget::event(QEvent* event) {
  // Qt asks with this event before it tries shortcuts; accepting it makes the press arrive in
  // keyPressEvent() instead. After the shell has ended, shortcuts get every key.
  if (event->type() == QEvent::ShortcutOverride && !shellEnded_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (TerminalKeys::claims(*key)) {
      key->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
  bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
  // Tested ahead of shellEnded_, so the history can be paged after the shell is gone. Shift has to
  // be the only modifier.
  if (page && event->modifiers() == Qt::ShiftModifier) {
    // One line of the old page stays in view: 24 rows scroll by 23. A single row still scrolls by
    // 1.
    scrollBy((event->key() == Qt::Key_PageUp ? 1 : -1) * std::max(1, rows_ - 1));
    return;
  }
  if (shellEnded_ || !TerminalKeys::send(vterm_, *event)) {
    QWidget::keyPressEvent(event);
    return;
  }
  afterInput();
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is sent; text still being composed is ignored.
  if (shellEnded_ || event->commitString().isEmpty()) return;
  for (char32_t c : event->commitString().toUcs4()) vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
  afterInput();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle) {
    return QRectF(x(cursor_.col), cursor_.row * cellHeight_, cellWidth_, cellHeight_).toRect();
  }
  if (query == Qt::ImFont) return font();
  return QWidget::inputMethodQuery(query);
}

void TerminalWidget::wheelEvent(QWheelEvent* event) {
  // Fine-grained devices send small steps, so the rest is carried over. Three events of 15 add up
  // to 45, which scrolls one line and leaves 5. Division rounds towards zero, so scrolling down
  // works alike.
  wheelRemainder_ += event->angleDelta().y();
  int lines = wheelRemainder_ / kWheelUnitsPerLine;
  wheelRemainder_ -= lines * kWheelUnitsPerLine;
  scrollBy(lines);
  event->accept();
}

void TerminalWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // libvterm reports the focus to programs that asked for it, hence the flush. The repaint changes
  // the caret from an outline to a solid block.
  vterm_state_focus_in(vterm_obtain_state(vterm_));
  flushOutput();
  update();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  vterm_state_focus_out(vterm_obtain_state(vterm_));
  flushOutput();
  update();
}

void TerminalWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateGrid();
}

void TerminalWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cell size has to be known before the grid is computed from it. The grid may come out the
    // same, in which case updateGrid() returns early, so the repaint is requested separately.
    measure();
    updateGrid();
    update();
  } else if (event->type() == QEvent::PaletteChange && !colorsSet_) {
    background_ = palette().color(QPalette::Base);
    foreground_ = palette().color(QPalette::Text);
    caret_ = foreground_;
    update();
  }
}

std::vector<VTermScreenCell> TerminalWidget::screenRow(int row) const {
  std::vector<VTermScreenCell> cells(size_t(columns_), blankCell());
  for (int column = 0; column < columns_; ++column) vterm_screen_get_cell(screen_, {row, column}, &cells[column]);
  return cells;
}

std::vector<VTermScreenCell> TerminalWidget::visibleRow(int row) const {
  int line = historyLines() - scrollOffset_ + row;
  if (line < historyLines()) return scrollback_.line(size_t(line), columns_);
  return screenRow(line - historyLines());
}

std::string TerminalWidget::text() const {
  std::vector<std::string> lines;
  lines.reserve(scrollback_.size() + size_t(rows_));
  for (size_t index = 0; index < scrollback_.size(); ++index) {
    // A line stored when the grid was wider is taken at its own width, so its end is not cut off.
    lines.push_back(rowText(scrollback_.line(index, std::max(columns_, scrollback_.width(index)))));
  }
  for (int row = 0; row < rows_; ++row) lines.push_back(rowText(screenRow(row)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) text += '\n';
    text += lines[index];
  }
  return text;
}

QColor TerminalWidget::resolve(VTermColor color) const {
  // The defaults are tested first because they are the widget's own colours, not libvterm's. The
  // conversion below changes the colour in place, which is why it is passed by value.
  if (VTERM_COLOR_IS_DEFAULT_FG(&color)) return foreground_;
  if (VTERM_COLOR_IS_DEFAULT_BG(&color)) return background_;
  // Indexed colours go through libvterm's palette of 256.
  vterm_screen_convert_color_to_rgb(screen_, &color);
  return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalWidget::Style TerminalWidget::styleOf(const VTermScreenCell& cell) const {
  Style style;
  style.foreground = resolve(cell.attrs.reverse != reverseScreen_ ? cell.bg : cell.fg);
  style.bold = cell.attrs.bold;
  style.italic = cell.attrs.italic;
  // Double and curly underlines are drawn as the same single line.
  style.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
  style.strike = cell.attrs.strike;
  return style;
}

void TerminalWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), reverseScreen_ ? foreground_ : background_);
  // Only rows touching the damaged area are drawn: with cells 20 high, an area from 50 to 99
  // covers rows 2 to 4.
  int first = std::max(0, int(event->rect().top() / cellHeight_));
  int last = std::min(rows_ - 1, int(event->rect().bottom() / cellHeight_));
  for (int row = first; row <= last; ++row) paintRow(painter, row, visibleRow(row));
  // Last, as a solid caret covers the character and draws it again.
  paintCaret(painter);
}

// All backgrounds are filled before any text, so a glyph that leans over its cell is not cut off
// by the next cell's background.
void TerminalWidget::paintRow(QPainter& painter, int row, const std::vector<VTermScreenCell>& cells) {
  double top = row * cellHeight_;
  QColor base = reverseScreen_ ? foreground_ : background_;
  for (int column = 0; column < columns_; ++column) {
    const VTermScreenCell& cell = cells[size_t(column)];
    QColor background = resolve(cell.attrs.reverse != reverseScreen_ ? cell.fg : cell.bg);
    // paintEvent() has already filled the widget with this colour.
    if (background == base) continue;
    int width = std::max(1, int(cell.width));
    // Whole pixels, so neighbouring cells neither overlap nor leave a seam.
    QRectF area(QPointF(std::floor(x(column)), top), QPointF(std::floor(x(column + width)), top + cellHeight_));
    painter.fillRect(area, background);
  }

  // Text in runs of one style; ASCII runs are drawn in one call, anything else a cell at a time
  // so that a glyph from another font cannot push its neighbours out of their cells.
  QString run;
  int runStart = 0;
  Style runStyle;
  auto flush = [&] {
    if (run.isEmpty()) return;
    painter.setFont(fonts_[(runStyle.bold ? 1 : 0) + (runStyle.italic ? 2 : 0)]);
    painter.setPen(runStyle.foreground);
    double baseline = top + ascent_;
    painter.drawText(QPointF(x(runStart), baseline), run);
    double end = x(runStart + int(run.size()));
    if (runStyle.underline)
      painter.fillRect(QRectF(x(runStart), baseline + underlineOffset_, end - x(runStart), 1), runStyle.foreground);
    if (runStyle.strike)
      painter.fillRect(QRectF(x(runStart), baseline - strikeOutOffset_, end - x(runStart), 1), runStyle.foreground);
    run.clear();
  };
  for (int column = 0; column < columns_;) {
    const VTermScreenCell& cell = cells[size_t(column)];
    // At least 1, since the loop advances by it and would not end with 0.
    int width = std::max(1, int(cell.width));
    uint32_t first = cell.chars[0];
    if (first == kContinuation) {
      ++column;
      continue;
    }
    Style style = styleOf(cell);
    // A second character in the cell is a combining mark, which must be drawn together with its
    // base. An empty cell counts as ASCII and becomes a space, so gaps do not break a run.
    bool ascii = first < 0x80 && cell.chars[1] == 0 && width == 1;
    // The cells a, b, é, c of one style are drawn as "ab", "é" and "c".
    if (!run.isEmpty() && (!ascii || !(style == runStyle))) flush();
    if (ascii) {
      if (run.isEmpty()) {
        runStart = column;
        runStyle = style;
      }
      run += QChar(first == 0 ? ' ' : char16_t(first));
    } else {
      runStart = column;
      runStyle = style;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        char32_t c = cell.chars[i];
        run += QString::fromUcs4(&c, 1);
      }
      flush();
    }
    column += width;
  }
  // The last ASCII run has no following cell to end it.
  flush();
}

void TerminalWidget::paintCaret(QPainter& painter) {
  if (!cursorVisible_ || scrollOffset_ != 0 || shellEnded_) return;
  // The position comes from libvterm's last report and may not fit the present grid.
  if (cursor_.row < 0 || cursor_.row >= rows_ || cursor_.col < 0 || cursor_.col >= columns_) return;
  VTermScreenCell cell = blankCell();
  vterm_screen_get_cell(screen_, cursor_, &cell);
  int width = std::max(1, int(cell.width));
  QRectF area(QPointF(std::floor(x(cursor_.col)), cursor_.row * cellHeight_),
              QPointF(std::floor(x(cursor_.col + width)), (cursor_.row + 1) * cellHeight_));
  if (!hasFocus()) {
    painter.setPen(caret_);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half a pixel so that the line of the outline stays inside the cell.
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    return;
  }
  painter.fillRect(area, caret_);
  // An empty cell has no character to draw again over the block.
  if (cell.chars[0] == 0 || cell.chars[0] == kContinuation) return;
  QString text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    char32_t c = cell.chars[i];
    text += QString::fromUcs4(&c, 1);
  }
  painter.setFont(fonts_[(cell.attrs.bold ? 1 : 0) + (cell.attrs.italic ? 2 : 0)]);
  painter.setPen(reverseScreen_ ? foreground_ : background_);
  painter.drawText(QPointF(x(cursor_.col), cursor_.row * cellHeight_ + ascent_), text);
}

}  // namespace quarn::terminal
