#include "ui/Dock/Panels/ShellRunContentViewController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "Encoding/UnicodeCharacters.h"
#include "Shell/ShellRunner.h"
#include "UI/Theme.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr int kCaretWidth = 2;
// A panel alone in its dock region has the region's float button over its top right corner, 18 in
// from the region's edge and about 24 wide, past the panel's own margin of 10; the command's text,
// and the placeholder, wrap a few points short of it.
constexpr int kCornerReserve = 40;
constexpr double kStatusFontSize = 11;

int lineHeight() { return int(std::ceil(Theme::lineHeight())); }

}  // namespace

RunInputTextView::RunInputTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setPlaceholderText(QString::fromUtf8(ShellRunContentViewController::kPlaceholder));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTabChangesFocus(true);
  document()->setDocumentMargin(4);
  setViewportMargins(0, 0, kCornerReserve, 0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The caret is drawn here, in the theme's colour.
  setCursorWidth(0);
  blink_ = new QTimer(this);
  connect(blink_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    viewport()->update();
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &RunInputTextView::restartBlink);
  applyTheme();
}

QSize RunInputTextView::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), 3 * lineHeight() + 10}; }

QSize RunInputTextView::minimumSizeHint() const { return {0, lineHeight() + 12}; }

void RunInputTextView::applyTheme() {
  setFont(EditorFont::font());
  QPalette colored = palette();
  colored.setColor(QPalette::Base, ThemeColors::resolve(Theme::palette().backgroundColor, this));
  colored.setColor(QPalette::Text, ThemeColors::resolve(Theme::palette().textColor, this));
  setPalette(colored);
  updateGeometry();
  viewport()->update();
}

void RunInputTextView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Qt would add a line separator for Shift-Return; a command wants a line feed.
    if (event->modifiers() & Qt::ShiftModifier) {
      insertPlainText(QStringLiteral("\n"));
    } else if (onSubmit) {
      onSubmit();
    }
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

QRect RunInputTextView::caretRect() const {
  const QRect cursor = cursorRect();
  return {cursor.left(), cursor.top(), kCaretWidth, cursor.height()};
}

void RunInputTextView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (!hasFocus() || !caretShown_ || isReadOnly()) return;
  QPainter painter(viewport());
  painter.fillRect(caretRect(), ThemeColors::resolve(Theme::caretColor(), this));
}

void RunInputTextView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  restartBlink();
}

void RunInputTextView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  blink_->stop();
  caretShown_ = false;
  viewport()->update();
}

void RunInputTextView::restartBlink() {
  caretShown_ = true;
  const int halfPeriod = QGuiApplication::styleHints()->cursorFlashTime() / 2;
  if (hasFocus() && halfPeriod > 0) {
    blink_->start(halfPeriod);
  } else {
    blink_->stop();
  }
  viewport()->update();
}

ShellRunContentViewController::ShellRunContentViewController(QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().backgroundColor; }, parent) {
  inputView_ = new RunInputTextView(this);
  // Focusing the panel focuses the command field.
  setFocusProxy(inputView_);
  QPointer<ShellRunContentViewController> self(this);
  inputView_->onSubmit = [self] {
    if (self) self->run();
  };

  runButton_ = new QPushButton(QString::fromUtf8(kRunTitle), this);
  runButton_->setToolTip(QString::fromUtf8(kRunToolTip));
  runButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(runButton_, &QPushButton::clicked, this, &ShellRunContentViewController::run);

  statusLabel_ = new PanelLabel(
      Qt::ElideRight, [] { return Theme::palette().gutterTextColor; }, this);
  statusLabel_->setFont(SystemFonts::font(kStatusFontSize));
  statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);
  column->addWidget(inputView_, 1);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(statusLabel_, 1, Qt::AlignVCenter);
  row->addWidget(runButton_, 0, Qt::AlignVCenter);
  column->addLayout(row);

  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

void ShellRunContentViewController::applyTheme() {
  inputView_->applyTheme();
  statusLabel_->applyColor();
}

void ShellRunContentViewController::changeEvent(QEvent* event) {
  ThemedLayerBackgroundView::changeEvent(event);
  // The application's palette reaches the panel after the theme's notification; the command field
  // takes its colours in the panel's palette as it is now, before the change goes on to it.
  if (event->type() == QEvent::PaletteChange && inputView_) inputView_->applyTheme();
}

void ShellRunContentViewController::run() {
  if (running_) return;
  const std::string command = inputView_->toPlainText().trimmed().toStdString();
  if (command.empty()) return;
  running_ = true;
  runButton_->setEnabled(false);
  statusLabel_->setFullText(QString::fromUtf8(kRunningText));

  InsertOutput destination = captureOutputDestination ? captureOutputDestination() : insertOutput;
  ShellRunner::Options options;
  options.workingDirectory = workingDirectory ? workingDirectory() : std::nullopt;
  // Never the terminal that started the program: a command that reads gets end of file.
  options.input = Bytes{};
  options.maxBytes = ShellRunner::kOutputLimit;
  options.timeoutSeconds = ShellRunner::kTimeoutSeconds;
  if (captureCommandOwner) options.owner = captureCommandOwner();

  QPointer<ShellRunContentViewController> self(this);
  ShellRunner::run(command, std::move(options), [self, destination](ShellRunner::Result result) {
    if (!self) return;
    // The run ends once its output is in, which may wait for what the user did in the document
    // before: the note says what was done then.
    auto finish = [self, status = ShellRunner::statusLine(result)](const std::string& note) {
      if (!self) return;
      self->running_ = false;
      self->runButton_->setEnabled(true);
      self->statusLabel_->setFullText(QString::fromStdString(status + " \u00B7 " + note));
    };
    if (result.standardOutput.empty()) return finish("no output");
    if (!destination) return finish("no document destination");
    const std::string inserted =
        "inserted " + std::to_string(UnicodeCharacters::count(result.standardOutput)) + " chars";
    destination(result.standardOutput,
                [finish, inserted](bool went) { finish(went ? inserted : "no document destination"); });
  });
}

}  // namespace quarn
