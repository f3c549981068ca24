/*
 * Shows a document that is not UTF-8 through a row source reading a snapshot of its buffer.
 * Activation cancels the source in use, has the factory make a new one, hands its rows to the view
 * and only then starts it; deactivation and destruction cancel it. Reading positions are passed on
 * to the view's row lens.
 */
#include "ui/Lenses/EncodedLensMode.h"

#include "Model/PieceTableBuffer.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"

namespace quarn {

EncodedLensMode::Source EncodedLensMode::makeStandardSource(const LensContext& context) {
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*context.buffer});
  auto source = std::make_shared<EncodedDocumentRowSource>(snapshot, context.encoding, context.bomLength);
  // One object fills both roles, so start and cancel act on the very rows the view shows.
  return {source, source};
}

EncodedLensMode::EncodedLensMode(SourceFactory makeSource) : makeSource_(std::move(makeSource)) {
  encodedView_ = new EncodedTextView;
}

EncodedLensMode::~EncodedLensMode() {
  cancelSource();
  deleteIfOrphan(encodedView_);
}

QWidget* EncodedLensMode::view() const { return encodedView_; }

std::string EncodedLensMode::displayName() const {
  return LensKinds::displayName(DocumentViewMode::encoded, encoding_);
}

bool EncodedLensMode::isApplicable(const LensContext& context) const {
  return context.encoding != DetectedEncoding::utf8();
}

void EncodedLensMode::cancelSource() {
  // The lifecycle is empty before the first activation and after a cancel, so cancelling again
  // does nothing.
  if (source_.lifecycle) source_.lifecycle->cancel();
  source_ = {};
}

void EncodedLensMode::activate(const LensContext& context) {
  encoding_ = context.encoding;
  cancelSource();
  // Without a buffer the lens holds no source, though displayName() already uses the new encoding.
  if (!context.buffer) return;
  source_ = makeSource_(context);
  encodedView_->setSource(source_.rows);
  if (source_.lifecycle) source_.lifecycle->start();
}

void EncodedLensMode::deactivate() { cancelSource(); }

void EncodedLensMode::makeFirstResponder(QWidget* window) {
  if (window && encodedView_->window() == window) encodedView_->setFocus(Qt::OtherFocusReason);
}

std::optional<int64_t> EncodedLensMode::readingOffset() const { return encodedView_->lens().readingPlace(); }

bool EncodedLensMode::showReadingOffset(int64_t offset, PieceTableBuffer&) {
  encodedView_->lens().goToRowHolding(offset);
  return true;
}

void EncodedLensMode::showUntilPlaced(const QPixmap& picture) { encodedView_->lens().showUntilPlaced(picture); }

}  // namespace quarn
