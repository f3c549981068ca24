#pragma once
// What the table view knows and decides, without drawing: the rows shown (all, or those of a
// running filter), where their bytes are read, how a record becomes cells, the columns and their
// widths, where each column starts, which cells of a row fall inside the view and as what text,
// the inspection of a clicked row and the stable snapshot a query reads. The document is never
// held in memory: each row is read when it is asked for, at most 262,144 bytes of it. Main thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lenses/RecordInspector.h"
#include "Lenses/RowFilterCoordinator.h"
#include "Lenses/TableColumns.h"
#include "Model/DocumentByteReader.h"
#include "Rendering/RowSource.h"
#include "Tabular/TableRecordFormat.h"
#include "Tabular/TabularSource.h"

namespace quarn {

class TableViewModel {
 public:
  static constexpr int64_t kMaxRecordBytes = 262'144;
  static constexpr int64_t kHeaderReadStep = 4'096;
  static constexpr double kLeftPadding = 6;
  static constexpr int kMinColumnWidth = 3;
  static constexpr size_t kMaxInspectionCharacters = 4'000;
  static constexpr int64_t kKeyWalkRows = 10'000;
  static constexpr int64_t kKeyWalkBytes = 1'048'576;
  // A drawn cell shows at most 80 characters: of a delimited field only this many first bytes are
  // kept while drawing, enough for 81 characters unless they carry many combining marks.
  static constexpr size_t kDrawnFieldBytes = 4'096;
  static constexpr const char* kNotReadyMessage =
      "Table is not ready for a stable query snapshot. Wait for indexing and try again.";

  // A text to draw at x (view coordinates, the horizontal scroll taken off). A column name comes
  // with the room it has before the next column starts; drawn wider, it is cut to that.
  struct PlacedText {
    double x = 0;
    std::string text;
    double room = 0;
    friend bool operator==(const PlacedText&, const PlacedText&) = default;
  };
  // How wide a column name draws in the header's font, in points.
  using MeasureName = std::function<double(const std::string&)>;
  struct RowLayout {
    std::vector<PlacedText> cells;
    // A column grew: the offsets are stale and the view draws once more.
    bool widthsGrew = false;
  };

  TableViewModel();
  TableViewModel(const TableViewModel&) = delete;
  TableViewModel& operator=(const TableViewModel&) = delete;

  // The rows shown changed (configuration, filter): the row list binds them.
  std::function<void(std::shared_ptr<RowSource>)> onShowSource;
  // The filter published more rows.
  std::function<void()> onRowsChanged;
  // Every readout of the filter, and none when it is cleared.
  std::function<void(std::optional<FilterReadout>)> onFilterReadout;

  // Binds a table: the reader (held weakly), the format, and for a delimited table with a header
  // its first line as the column names, the rows then starting below it. Cancels the running
  // filter but keeps its text, which the caller applies again or clears.
  void configure(std::shared_ptr<RowSource> source, const std::shared_ptr<DocumentByteReader>& reader,
                 TableRecordFormat mode, bool hasHeader);
  // Starts, replaces or clears (nothing or "") the row filter over the unfiltered rows.
  void applyFilter(std::optional<std::string> query);
  // Restarts the filter when the unfiltered rows have rows it will not judge (a base that grew
  // after calling itself complete); true when it did. A running filter follows the rows itself.
  bool reapplyFilterIfBaseGrew();

  // The advance of one character; a change moves every column.
  void setCharWidth(double width);
  double charWidth() const { return charWidth_; }
  void rebuildColumnOffsets();
  // Where column i starts, also for a column found after the offsets were built.
  double columnX(size_t column) const;
  // The column that starts at or left of the offset.
  size_t firstVisibleColumn(double xOffset) const;
  // The last offset + 6, or 12 without offsets.
  double contentWidth() const;
  // The width a column is drawn in: its own, else its name's length; at least 3.
  int columnWidth(const std::string& name) const;

  // The cells of a row of the shown rows inside a view `width` wide, scrolled by xOffset, as
  // they are drawn; notes their widths. A row that is not fixed yet (RowSource::fixedRowCount)
  // has no cells here, nor below, nor an inspection: its end is not known.
  RowLayout layoutRow(int64_t row, double width, double xOffset);
  // The column names from the first visible column. With `measure`, a column whose name would run
  // into the next one widens to fit it (at most 80 characters; `widthsGrew` then says the rows
  // drawn so far used the old offsets); a name wider still is for the view to cut to its room.
  struct HeaderLayout {
    std::vector<PlacedText> names;
    bool widthsGrew = false;
  };
  HeaderLayout layoutHeader(double width, double xOffset, const MeasureName& measure = nullptr);
  // The row's cells in column order (by position for delimited records). The range defaults to
  // the row's own. Reading a row may add columns.
  std::vector<std::string> cells(int64_t row, std::optional<ByteRange> range = std::nullopt);

  // The record of a shown row, numbered by its position among them; nothing without rows.
  std::optional<RecordInspection> inspection(int64_t row);
  // The shown rows as a query table, fixed as they are now; an unavailable source that says why
  // when they cannot be fixed yet; nothing without rows, reader or columns. NDJSON keys of the
  // first rows are discovered first, within a bounded walk.
  std::shared_ptr<TabularSource> lazyQuerySource();

  // At most 262,144 bytes of the range; nothing without a reader.
  Bytes readRange(ByteRange range) const;
  // The first line of the document, cut at the first line feed (even inside quotes), at most
  // 262,144 bytes, one trailing carriage return dropped.
  Bytes readFirstLine() const;

  const std::shared_ptr<RowSource>& displaySource() const { return displaySource_; }
  const std::shared_ptr<RowSource>& activeSource() const { return activeSource_; }
  std::shared_ptr<DocumentByteReader> reader() const { return reader_.lock(); }
  const TableRecordFormat& mode() const { return mode_; }
  const ColumnModel& columns() const { return columns_; }
  const ColumnLayout& columnLayout() const { return columnLayout_; }
  const std::vector<double>& columnOffsets() const { return columnOffsets_; }
  bool offsetsDirty() const { return offsetsDirty_; }
  const std::optional<std::string>& filterQuery() const { return filterQuery_; }
  const std::optional<FilterReadout>& filterReadout() const { return filterReadout_; }
  int64_t baseRowsWhenFiltered() const { return baseRowsWhenFiltered_; }
  RowFilterCoordinator& filterCoordinator() { return filterCoordinator_; }

  std::shared_ptr<const RecordInspecting> recordInspector = std::make_shared<RecordInspector>();

 private:
  // A delimited record's cells by position, or an NDJSON object's by key.
  struct RowCells {
    bool isObject = false;
    std::vector<std::string> fields;
    std::unordered_map<std::string, std::string> object;
  };
  // With `drawing`, delimited cells keep only the bytes a drawn cell can show.
  std::optional<RowCells> rowCells(int64_t row, std::optional<ByteRange> range, bool drawing = false);
  static const std::string& valueForColumn(const RowCells& cells, size_t index, const std::string& name);

  std::shared_ptr<RowSource> displaySource_;
  std::shared_ptr<RowSource> activeSource_;
  RowFilterCoordinator filterCoordinator_;
  std::weak_ptr<DocumentByteReader> reader_;
  TableRecordFormat mode_ = TableRecordFormat::ndjson();
  ColumnModel columns_;
  ColumnLayout columnLayout_;
  std::optional<FilterReadout> filterReadout_;
  std::optional<std::string> filterQuery_;
  int64_t baseRowsWhenFiltered_ = 0;
  std::vector<double> columnOffsets_;
  bool offsetsDirty_ = true;
  double charWidth_ = 8;
};

}  // namespace quarn
