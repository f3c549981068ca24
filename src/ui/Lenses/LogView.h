#pragma once
// The log lens's view: the rows of a document in a RowLensView, each drawn as its decoded text
// with log levels and a leading timestamp coloured, a streaming row filter, and a follow mode that
// keeps the end of the file in sight while the line index grows. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lenses/HighlightRules.h"
#include "Lenses/RowFilterCoordinator.h"
#include "Rendering/MeasuredLine.h"
#include "Rendering/RowSource.h"

class QPainter;

namespace quarn {

class CellTextPainter;
class DocumentByteReader;
class RowLensView;

class LogView final : public QWidget {
 public:
  static constexpr double kLeftPadding = 6;
  // A row longer than this is drawn from its first bytes only.
  static constexpr int64_t kMaxRowBytes = 262'144;

  explicit LogView(QWidget* parent = nullptr);
  ~LogView() override;

  RowLensView& lens() const { return *lens_; }
  // Shows the rows of the source, read through the reader (held weakly); any filter stops.
  void configure(std::shared_ptr<RowSource> source, std::shared_ptr<DocumentByteReader> reader);
  // Keeps only the rows containing the text (case-sensitive); nothing or "" shows every row.
  void applyFilter(const std::optional<std::string>& text);
  // Starts the filter again when the rows have some it will not judge (they grew after calling
  // themselves complete); the row at the top stays there. A running filter follows the rows itself.
  void reapplyFilterIfBaseGrew();

  const std::shared_ptr<RowSource>& lineSource() const { return lineSource_; }
  const std::shared_ptr<RowSource>& activeSource() const { return activeSource_; }
  const std::optional<std::string>& filterQuery() const { return filterQuery_; }
  const std::optional<FilterReadout>& filterReadout() const { return filterReadout_; }

  // Compiled when a row is first coloured: every window makes a log lens, few show one.
  const HighlightRules& highlightRules();
  bool following = false;
  std::function<void(const std::optional<FilterReadout>&)> onFilterReadout;

  // The characters of the row in view, each in the colour of the last rule matching it; the rules
  // run over the characters in view and HighlightRules::kSliceMargin bytes on either side.
  void drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  std::optional<HighlightRules> highlightRules_;
  // The row's bytes as they are measured: its first bytes when the columns up to toColumn lie in
  // them, else through the reader's line cache, else whole.
  MeasuredLine measureRow(DocumentByteReader& reader, ByteRange range, int64_t toColumn) const;

 private:
  RowLensView* lens_ = nullptr;
  std::shared_ptr<RowSource> lineSource_;
  std::shared_ptr<RowSource> activeSource_;
  RowFilterCoordinator filterCoordinator_;
  std::weak_ptr<DocumentByteReader> reader_;
  std::optional<FilterReadout> filterReadout_;
  std::optional<std::string> filterQuery_;
  int64_t baseRowsWhenFiltered_ = 0;
  std::unique_ptr<CellTextPainter> textPainter_;
};

}  // namespace quarn
