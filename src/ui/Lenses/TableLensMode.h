#pragma once
// The table lens: a CSV, TSV or NDJSON document as a table. Every activation takes a snapshot of
// the document, chooses the rows for the file's kind (the background record index for CSV and TSV,
// one row per line for NDJSON, none for binary content), configures the TableView and starts the
// index on a queue of its own. The ribbon holds a streaming filter field, kept across activations
// on the same document, and the button that shows or hides the SQL panel. Main thread only.
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Model/PieceTableBuffer.h"
#include "Tabular/CSVRecordIndex.h"
#include "ui/Lenses/LensMode.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace quarn {

class TableView;

class TableLensMode final : public LensMode {
 public:
  static constexpr int64_t kIndexChunkSize = 1'048'576;
  static constexpr const char* kFilterToolTip =
      "Show only rows containing this text (streams; the file is not modified)";
  static constexpr const char* kQueryTitle = "Query\u2026";
  static constexpr const char* kQueryToolTip =
      "Run SQL over this table in the SQL panel \u2014 read-only, nothing is copied";
  static constexpr int kFilterFieldWidth = 180;

  TableLensMode();
  ~TableLensMode() override;
  TableLensMode(const TableLensMode&) = delete;
  TableLensMode& operator=(const TableLensMode&) = delete;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override;
  std::string displayName() const override { return "Table"; }
  std::string symbolName() const override { return "tablecells"; }
  LensGoToPrompt goToPrompt() const override { return LensGoToPrompt::row; }
  // A row goes to that row (clamped); lines and offsets are not the table's to handle.
  bool goTo(const LensGoTo& target, PieceTableBuffer& buffer) override;
  // The first byte of the top record (or the byte the table still waits to reach); the record
  // holding a byte (or the next one a filter shows) becomes the top row, once the record index
  // reaches it.
  std::optional<int64_t> readingOffset() const override;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) override;
  // Until its index reaches the record read, the lens shows the picture of the lens it replaced.
  bool mayWaitForReadingOffset() const override { return true; }
  void showUntilPlaced(const QPixmap& picture) override;

  // The context's buffer, file and sample; see the activation below.
  void activate(const LensContext& context) override;
  // Shows the document: `buffer` is the live one, the sample its first bytes (at most 8,192).
  void activate(const std::shared_ptr<PieceTableBuffer>& buffer, const std::optional<std::filesystem::path>& fileURL,
                std::span<const uint8_t> sample);
  // The index goes on in the background and keeps the hidden table current.
  void deactivate() override {}
  // "Row N" of the first visible row; none while the table waits for the row read.
  StatusReadout statusReadout() const override;
  // The one-based number of the first visible row.
  int64_t statusRow() const;
  void makeFirstResponder(QWidget* window) override;
  // The document's line index advanced.
  void contentDidChange(EditController* editController) override;
  // Command output is not inserted into a table.
  void insertText(const std::string&, EditController&) override {}

  // CSV, TSV and NDJSON files, or content the detector takes for a table; never binary samples.
  bool isApplicable(const LensContext& context) const override;
  // Anything that is not binary.
  bool canRender(const LensContext& context) const override;
  std::optional<std::string> activeFilter() const override;
  void restoreFilter(const std::optional<std::string>& text) override;

  // Scrolls the table so the zero-based row (clamped into the rows) is at the top. Always handled.
  bool goToRow(int64_t row);

  // Stops and drops the record index of the last activation; another document replaces this one.
  void cancelIndex();
  // Run by the query button; the window shows or hides the SQL panel.
  std::function<void()> onQueryRequested;
  // The bytes the record index reads a step; tests take a few, so a small table has many steps.
  int64_t indexChunkSize = kIndexChunkSize;

  TableView* tableView() const;
  QLineEdit* filterField() const;
  QPushButton* queryButton() const;
  const std::shared_ptr<CSVRecordIndex>& csvRecordIndex() const { return csvRecordIndex_; }
  const std::shared_ptr<PieceTableBuffer>& frozen() const { return frozen_; }

 private:
  void filterChanged();

  QPointer<TableView> tableView_;
  std::shared_ptr<CSVRecordIndex> csvRecordIndex_;
  QPointer<QLineEdit> filterField_;
  QPointer<QPushButton> queryButton_;
  std::weak_ptr<PieceTableBuffer> buffer_;
  std::shared_ptr<PieceTableBuffer> frozen_;
};

}  // namespace quarn
