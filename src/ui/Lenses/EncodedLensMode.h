#pragma once
// The decoded-text lens: a document in UTF-16, UTF-32, Latin-1 or Windows-1252 shown read-only as
// lines of decoded text. Every activation takes a new snapshot and builds a new line index over it
// in the background; the previous one is cancelled.
#include <QPointer>
#include <functional>
#include <memory>

#include "Encoding/EncodedDocumentRowSource.h"
#include "ui/Lenses/LensMode.h"

namespace quarn {

class EncodedTextView;

class EncodedLensMode final : public LensMode {
 public:
  // What the lens shows: a source both of rows with their text and with a start and a cancel.
  struct Source {
    std::shared_ptr<EncodedRowTextSource> rows;
    std::shared_ptr<EncodedRowTextLifecycle> lifecycle;
  };
  using SourceFactory = std::function<Source(const LensContext&)>;

  // A snapshot of the context's buffer, read in the context's encoding past its byte-order mark.
  static Source makeStandardSource(const LensContext& context);

  explicit EncodedLensMode(SourceFactory makeSource = makeStandardSource);
  ~EncodedLensMode() override;
  EncodedLensMode(const EncodedLensMode&) = delete;
  EncodedLensMode& operator=(const EncodedLensMode&) = delete;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override { return {}; }
  // "Encoded · " and the name of the encoding of the last activation.
  std::string displayName() const override;
  std::string symbolName() const override { return "textformat"; }

  void activate(const LensContext& context) override;
  // Cancels the index build and lets the source go.
  void deactivate() override;
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  void makeFirstResponder(QWidget* window) override;
  // The first byte of the row at the top, as the other row lenses read it; a row the index has not
  // reached yet is waited for.
  std::optional<int64_t> readingOffset() const override;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) override;
  bool mayWaitForReadingOffset() const override { return true; }
  void showUntilPlaced(const QPixmap& picture) override;
  // Only for documents that are not UTF-8.
  bool isApplicable(const LensContext& context) const override;
  bool canRender(const LensContext& context) const override { return isApplicable(context); }

  EncodedTextView* encodedView() const { return encodedView_; }
  DetectedEncoding encoding() const { return encoding_; }
  const Source& source() const { return source_; }

 private:
  void cancelSource();

  QPointer<EncodedTextView> encodedView_;
  DetectedEncoding encoding_ = DetectedEncoding::utf8();
  Source source_;
  const SourceFactory makeSource_;
};

}  // namespace quarn
