/*
 * Shows a document as log lines, with a text filter and a follow switch that keeps the end in
 * view. Rows come from a snapshot taken at activation; the live buffer is held only weakly, to
 * recognise the same document at the next activation and to learn when its indexing is complete.
 * The checkbox and the filter field mirror the view: the user's changes arrive through their
 * signals, while changes made by code block those signals and update the view directly.
 */
#include "ui/Lenses/LogLensMode.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "Detection/BinaryDetector.h"
#include "Lenses/BufferLineRowSource.h"
#include "Lenses/EmptyRowSource.h"
#include "Lenses/LensApplicability.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Chrome/DeferredClearButton.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

LogLensMode::LogLensMode() {
  logView_ = new LogView;
  followCheckbox_ = new QCheckBox("Follow");
  followCheckbox_->setToolTip("Stick to the end of the file as new lines are appended");
  QObject::connect(followCheckbox_, &QCheckBox::toggled, logView_, [this](bool on) {
    if (on != logView_->following) setFollowing(on);
  });

  filterField_ = new QLineEdit;
  filterField_->setFixedWidth(180);
  enableClearButtonWhenShown(filterField_);
  filterField_->setToolTip("Show only lines containing this text (streams; the file is not modified)");
  QObject::connect(filterField_, &QLineEdit::textChanged, logView_, [this](const QString& text) {
    // An empty field means no filter rather than a filter for empty text, as in activeFilter().
    logView_->applyFilter(text.isEmpty() ? std::nullopt : std::optional(text.toStdString()));
  });

  clearButton_ = new QPushButton("Clear");
  clearButton_->setToolTip("Clear the filter and show every line again");
  QObject::connect(clearButton_, &QPushButton::clicked, logView_, [this] { setFilterText(std::nullopt); });
}

LogLensMode::~LogLensMode() {
  deleteIfOrphan(followCheckbox_);
  deleteIfOrphan(filterField_);
  deleteIfOrphan(clearButton_);
  deleteIfOrphan(logView_);
}

QWidget* LogLensMode::view() const { return logView_; }

std::vector<QWidget*> LogLensMode::ribbonItems() const {
  return {followCheckbox_.data(), filterField_.data(), clearButton_.data()};
}

void LogLensMode::setFollowing(bool on) {
  // Compared before applyFollowing() writes the new state; afterwards the two would be equal and
  // onFollowingChanged would never be called.
  const bool changed = on != logView_->following;
  applyFollowing(on);
  if (changed && onFollowingChanged) onFollowingChanged();
}

// Changes the view and the checkbox without calling onFollowingChanged, so activate() can restore
// or reset the state without reporting it as a change.
void LogLensMode::applyFollowing(bool on) {
  logView_->following = on;
  // Tells the rows at once, so that following does not wait for the next contentDidChange().
  if (on) logView_->lens().rowCountDidChange(true);
  QSignalBlocker quiet(followCheckbox_);
  followCheckbox_->setChecked(on);
}

// The field's text and the view's filter together, whatever the field's signals.
void LogLensMode::setFilterText(const std::optional<std::string>& text) {
  {
    // QLineEdit emits textChanged only when the text differs, so the signal cannot be relied on to
    // apply the filter. It is blocked, and the filter is applied exactly once below.
    QSignalBlocker quiet(filterField_);
    filterField_->setText(text ? QString::fromStdString(*text) : QString());
  }
  logView_->applyFilter(text);
}

void LogLensMode::activate(const LensContext& context) {
  // The old buffer, filter and follow state are read before anything below overwrites them. They
  // carry over only when the same live buffer is activated again; on the first activation, or once
  // the old buffer is gone, lock() gives null and both start off.
  std::shared_ptr<PieceTableBuffer> previous = buffer_.lock();
  const bool same = previous && previous == context.buffer;
  std::optional<std::string> filter = same ? activeFilter() : std::nullopt;
  bool following = same && logView_->following;

  buffer_ = context.buffer;
  frozen_ =
      context.buffer ? std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*context.buffer}) : nullptr;
  {
    QSignalBlocker quiet(filterField_);
    filterField_->clear();
  }
  // No buffer or binary content gets an empty row source, and the filter and follow state carried
  // over above are dropped.
  if (!frozen_ || BinaryDetector::classify(context.sample)) {
    logView_->configure(std::make_shared<EmptyRowSource>(), frozen_);
    logView_->applyFilter(std::nullopt);
    applyFollowing(false);
    return;
  }
  logView_->configure(std::make_shared<BufferLineRowSource>(frozen_), frozen_);
  setFilterText(filter);
  applyFollowing(following);
}

StatusReadout LogLensMode::statusReadout() const {
  // Waiting for the row read, the rows counted so far are not the reader's.
  if (logView_->lens().isWaitingForPlace()) return StatusReadout::none();
  // The readout counts from one: a top position of 41 is shown as row 42.
  return StatusReadout::rowOf(int64_t(logView_->lens().scroll().model.topPosition) + 1);
}

bool LogLensMode::goTo(const LensGoTo& target, PieceTableBuffer& buffer) {
  // An offset is converted to its line by the live buffer passed in, not by the snapshot; other
  // targets are used as row numbers unchanged.
  int64_t row = target.kind == LensGoTo::Kind::offset ? buffer.position(target.value).line : target.value;
  logView_->lens().goToRow(row);
  return true;
}

std::optional<int64_t> LogLensMode::readingOffset() const { return logView_->lens().readingPlace(); }

bool LogLensMode::showReadingOffset(int64_t offset, PieceTableBuffer&) {
  logView_->lens().goToRowHolding(offset);
  return true;
}

void LogLensMode::showUntilPlaced(const QPixmap& picture) { logView_->lens().showUntilPlaced(picture); }

void LogLensMode::makeFirstResponder(QWidget* window) {
  if (window && logView_->window() == window) logView_->lens().setFocus(Qt::OtherFocusReason);
}

void LogLensMode::contentDidChange(EditController*) {
  logView_->lens().rowCountDidChange(logView_->following);
  std::shared_ptr<PieceTableBuffer> live = buffer_.lock();
  // This method also runs while the line index is still advancing, so refiltering waits until the
  // live buffer is fully indexed.
  if (live && live->isFullyIndexed()) logView_->reapplyFilterIfBaseGrew();
}

bool LogLensMode::isApplicable(const LensContext& context) const {
  return isLogLensApplicable(context.fileURL, context.sample);
}

// Unlike isApplicable(), this leaves out the file URL and judges by the sampled content alone.
bool LogLensMode::canRender(const LensContext& context) const { return canLogLensRender(context.sample); }

std::optional<std::string> LogLensMode::activeFilter() const {
  QString text = filterField_->text();
  return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
}

void LogLensMode::restoreFilter(const std::optional<std::string>& filter) { setFilterText(filter); }

}  // namespace quarn
