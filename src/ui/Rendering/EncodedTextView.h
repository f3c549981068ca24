#pragma once
// The decoded-text lens's view: a document in UTF-16, UTF-32 or a legacy 8-bit encoding as plain
// read-only text, one row per line found by the source's background index. Each row's text is
// decoded when it is drawn, from at most 64 KiB of its bytes, so a gigantic line costs no more than
// that; nothing is cached. Text wider than the view is cut at its right edge. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "Encoding/EncodedDocumentRowSource.h"

namespace quarn {

class RowLensView;

class EncodedTextView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int64_t kRowBytes = EncodedDocumentRowSource::kViewRowBytes;
  static constexpr double kLeftPadding = 6;

  explicit EncodedTextView(QWidget* parent = nullptr);

  RowLensView& lens() { return *lens_; }
  // Held strongly; rows found so far appear at once, later ones as they are reported, and the view
  // returns to the top.
  void setSource(std::shared_ptr<EncodedRowTextSource> source);
  const std::shared_ptr<EncodedRowTextSource>& source() const { return source_; }
  // After the view took the rows the source reported: how many it has found and whether its pass
  // is done.
  std::function<void(int64_t rowCount, bool done)> onRowsCounted;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset) const;

  RowLensView* lens_ = nullptr;
  std::shared_ptr<EncodedRowTextSource> source_;
};

}  // namespace quarn
