#include "ui/Lenses/MarkdownLensMode.h"

#include <QSizePolicy>
#include <span>
#include <string>

#include "Detection/BinaryDetector.h"
#include "Encoding/UTF8Decoding.h"
#include "Markdown/MarkdownParser.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"

namespace quarn {

MarkdownLensMode::MarkdownLensMode(MarkdownRenderPolicy policy) : policy_(policy) {
  markdownView_ = new MarkdownView;
  markdownView_->policy = policy_;
  markdownView_->setMeasuresHeight(false);
  // A long document's first screens come before the rest is laid out.
  markdownView_->setShowsBeginningFirst(true);
  // The view scrolls its text itself: the height of the content is no size for the lens area.
  markdownView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  markdownView_->textView()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

MarkdownLensMode::~MarkdownLensMode() { deleteIfOrphan(markdownView_); }

QWidget* MarkdownLensMode::view() const { return markdownView_; }

bool MarkdownLensMode::isApplicable(int64_t byteCount, std::span<const uint8_t> sample) const {
  return byteCount <= policy_.maxReadingBytes && !BinaryDetector::classify(sample);
}

bool MarkdownLensMode::isApplicable(const LensContext& context) const {
  return context.buffer && isApplicable(context.buffer->byteCount(), context.sample);
}

void MarkdownLensMode::activate(const LensContext& context) {
  if (context.buffer) render(context.buffer->searchSnapshotReader(), context.fileURL, context.sample);
}

void MarkdownLensMode::render(std::shared_ptr<DocumentByteReader> document,
                              const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample) {
  markdownView_->baseURL = fileURL ? std::optional(fileURL->parent_path()) : std::nullopt;
  const int64_t byteCount = document->byteCount();
  if (byteCount > policy_.maxReadingBytes) {
    markdownView_->setNotice(policy_.oversizeNotice());
    return;
  }
  if (BinaryDetector::classify(sample)) {
    markdownView_->setNotice(kBinaryNotice);
    return;
  }
  markdownView_->renderInBackground([document = std::move(document), byteCount,
                                     policy = policy_](const MarkdownParser::Beginning& beginning) {
    // Read straight into the text, which is repaired only when it is not UTF-8: fresh memory is
    // slow to touch for the first time, and 8 MiB were touched three times over.
    std::string text(size_t(std::max<int64_t>(byteCount, 0)), '\0');
    const auto bytes = [&] { return std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()); };
    size_t filled = 0;
    while (filled < text.size()) {
      int64_t got = document->read(int64_t(filled), bytes().subspan(filled));
      if (got <= 0) break;
      filled += size_t(got);
    }
    text.resize(filled);
    if (!isValidUTF8(bytes())) text = decodeUTF8Replacing(bytes());
    // Only what the view can show is parsed into runs; the first blocks are shown while the rest
    // is parsed.
    return MarkdownParser::parseDocument(text, policy, size_t(MarkdownView::kBeginningCharacters), beginning);
  });
}

void MarkdownLensMode::makeFirstResponder(QWidget* window) {
  if (window && markdownView_->window() == window) markdownView_->textView()->setFocus(Qt::OtherFocusReason);
}

}  // namespace quarn
