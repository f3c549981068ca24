/*
 * Turns the rows of a source into positioned cells, header names, record details and a source for
 * queries. After configure, displaySource_ is the unfiltered base and activeSource_ is what the
 * view shows, either that base or a filter over it. Reading a row can add columns, and drawing can
 * widen them; both mark the pixel offsets as stale, and the next layout rebuilds them. The reader
 * is held weakly, so each use locks it first and copes with its absence.
 */
#include "Lenses/TableViewModel.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Lenses/OffsetRowSource.h"
#include "Model/PieceTableBuffer.h"
#include "Tabular/CSVParser.h"
#include "Tabular/NDJSONParser.h"
#include "Tabular/TableLensQuerySource.h"

namespace quarn {

namespace {
// Lets valueForColumn return a reference for a missing value without pointing at a temporary.
const std::string kEmpty;

std::span<const uint8_t> withoutTrailingBlanks(std::span<const uint8_t> bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\t' || bytes[end - 1] == '\r' || bytes[end - 1] == ' ')) --end;
  return bytes.first(end);
}
}  // namespace

TableViewModel::TableViewModel() = default;

void TableViewModel::configure(std::shared_ptr<RowSource> source, const std::shared_ptr<DocumentByteReader>& reader,
                               TableRecordFormat mode, bool hasHeader) {
  reader_ = reader;
  mode_ = mode;
  columns_.clear();
  columnLayout_.widths.clear();
  // The old filter judges rows of the source being replaced, so it is stopped before the new one
  // is shown.
  filterCoordinator_.cancel();
  if (!mode.isNDJSON() && hasHeader) {
    const Bytes header = readFirstLine();
    std::vector<std::string> names = CSVParser::fields(header, mode.delimiter());
    columns_.columns = names;
    // Two equal header names remain two columns, but are a single entry here.
    columns_.seen.insert(names.begin(), names.end());
    columnLayout_.seedHeaderWidths(names);
    // From here on row 0 is the first record; without the wrapper the header would also be shown
    // as data.
    if (source) source = std::make_shared<OffsetRowSource>(std::move(source));
  }
  displaySource_ = source;
  activeSource_ = source;
  if (onShowSource) onShowSource(source);
  rebuildColumnOffsets();
}

void TableViewModel::applyFilter(std::optional<std::string> query) {
  // An empty query becomes no query, so the tests on filterQuery_ need to know only one form of
  // "not filtering".
  if (query && query->empty()) query.reset();
  filterQuery_ = query;
  // Needed when a query is set but no filter could start because the reader was gone: only this
  // count then tells whether the base has grown.
  baseRowsWhenFiltered_ = displaySource_ ? displaySource_->rowCount() : 0;
  // The coordinator is a member and drops the reports of filters it no longer runs, so these never
  // outlive the model.
  activeSource_ = filterCoordinator_.apply(
      query, displaySource_, reader_.lock(),
      [this](std::shared_ptr<RowSource> shown) {
        if (onShowSource) onShowSource(std::move(shown));
      },
      [this] {
        if (onRowsChanged) onRowsChanged();
      },
      [this](int64_t matches, bool complete) {
        filterReadout_ = FilterReadout{matches, complete};
        if (onFilterReadout) onFilterReadout(filterReadout_);
      });
  // No filter reports in this case, so the old count is cleared here. With a query, the previous
  // readout stays until the first report replaces it.
  if (!query) {
    filterReadout_.reset();
    if (onFilterReadout) onFilterReadout(std::nullopt);
  }
}

bool TableViewModel::reapplyFilterIfBaseGrew() {
  if (!filterQuery_ || !displaySource_ || !filterCoordinator_.missesRowsOf(*displaySource_, baseRowsWhenFiltered_)) {
    return false;
  }
  // Starts over from the first row with the same query, and records the new row count for the next
  // comparison.
  applyFilter(filterQuery_);
  return true;
}

// Reads in steps until a line feed, the end of the data or kMaxRecordBytes, so a file without line
// breaks is not loaded whole. The line feed is left out, and a missing reader gives an empty line.
Bytes TableViewModel::readFirstLine() const {
  Bytes line;
  std::shared_ptr<DocumentByteReader> reader = reader_.lock();
  if (!reader) return line;
  Bytes step(static_cast<size_t>(kHeaderReadStep));
  int64_t at = 0;
  while (at < kMaxRecordBytes) {
    // The last step is shortened so that the total never exceeds the limit.
    const int64_t want = std::min(kHeaderReadStep, kMaxRecordBytes - at);
    const int64_t got = reader->read(at, std::span<uint8_t>(step.data(), size_t(want)));
    if (got <= 0) break;
    // Only the first got bytes are fresh; after a short read the rest of the buffer still holds
    // the step before.
    auto end = step.begin() + got;
    auto feed = std::find(step.begin(), end, uint8_t('\n'));
    line.insert(line.end(), step.begin(), feed);
    if (feed != end) break;
    at += got;
  }
  // Done after the loop because a CR LF pair may be split between two steps.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Bytes TableViewModel::readRange(ByteRange range) const {
  std::shared_ptr<DocumentByteReader> reader = reader_.lock();
  if (!reader || range.isEmpty()) return {};
  // A longer record is cut to its first kMaxRecordBytes bytes, which bounds the memory one row can
  // take.
  Bytes bytes(size_t(std::min(range.count(), kMaxRecordBytes)));
  const int64_t got = reader->read(range.lower, bytes);
  // A short read shrinks the buffer to what arrived, and a negative result leaves it empty.
  bytes.resize(size_t(std::max<int64_t>(got, 0)));
  return bytes;
}

// Reads and parses one row, and as a side effect adds the columns it brings to columns_. Gives
// nothing for a row that is not fixed yet or an NDJSON line that does not parse as an object. A
// range passed in is used as it is and saves the lookup.
std::optional<TableViewModel::RowCells> TableViewModel::rowCells(int64_t row, std::optional<ByteRange> range,
                                                                 bool drawing) {
  // An open record (the last one of an index still running) runs on over the records after it:
  // read as one it would add a column for each of their fields.
  if (!activeSource_ || row >= activeSource_->fixedRowCount()) return std::nullopt;
  const Bytes bytes = readRange(range ? *range : activeSource_->byteRange(row));
  const size_t namesBefore = columns_.columns.size();
  std::optional<RowCells> out;
  if (!mode_.isNDJSON()) {
    out.emplace();
    // Drawing shows only the start of a cell, so its fields may be cut at kDrawnFieldBytes; other
    // callers get them without that limit.
    CSVParser::fields(bytes, mode_.delimiter(), out->fields, drawing ? kDrawnFieldBytes : SIZE_MAX);
    columns_.ensureGenericColumns(out->fields.size());
  } else {
    const std::span<const uint8_t> line = withoutTrailingBlanks(bytes);
    if (auto object = NDJSONParser::object(line)) {
      columns_.discover(NDJSONParser::keys(line));
      out.emplace();
      out->isObject = true;
      out->object = std::move(*object);
    }
  }
  // Names are only appended in between, so comparing the counts is enough to notice a change.
  if (columns_.columns.size() != namesBefore) offsetsDirty_ = true;
  return out;
}

// Delimited cells are found by position and ignore the name; objects are found by name and ignore
// the index. The reference may point into cells, so it must not outlive them.
const std::string& TableViewModel::valueForColumn(const RowCells& cells, size_t index, const std::string& name) {
  if (!cells.isObject) return index < cells.fields.size() ? cells.fields[index] : kEmpty;
  auto found = cells.object.find(name);
  return found == cells.object.end() ? kEmpty : found->second;
}

std::vector<std::string> TableViewModel::cells(int64_t row, std::optional<ByteRange> range) {
  std::optional<RowCells> found = rowCells(row, range);
  if (!found) return {};
  // A delimited row returns as many values as it has fields, perhaps fewer than there are columns;
  // an object returns one for each column, empty where the key is absent.
  if (!found->isObject) return std::move(found->fields);
  std::vector<std::string> out;
  out.reserve(columns_.columns.size());
  for (const std::string& name : columns_.columns) out.push_back(valueForColumn(*found, 0, name));
  return out;
}

void TableViewModel::setCharWidth(double width) {
  if (width == charWidth_) return;
  charWidth_ = width;
  // The offsets are stored in the unit of the character width, so a new width makes all of them
  // stale.
  offsetsDirty_ = true;
}

int TableViewModel::columnWidth(const std::string& name) const {
  const int* stored = columnLayout_.width(name);
  // Generic names and NDJSON keys have no stored width until a layout notes one; until then the
  // length of the name counts.
  return std::max(stored ? *stored : TableCellText::characterCount(name), kMinColumnWidth);
}

void TableViewModel::rebuildColumnOffsets() {
  std::vector<int> widths;
  widths.reserve(columns_.columns.size());
  for (const std::string& name : columns_.columns) widths.push_back(columnWidth(name));
  // Summed without gaps, which are added below as one cell per preceding column. Widths 5 and 8
  // give 0, 5 and 13 here, then 0, 6 and 15 cells, each scaled and moved by the left padding. The
  // last entry is the end of the table.
  const std::vector<int64_t> cells = ColumnLayout::columnOffsets(widths, 0);
  columnOffsets_.clear();
  columnOffsets_.reserve(cells.size());
  // One character cell between columns.
  for (size_t i = 0; i < cells.size(); ++i)
    columnOffsets_.push_back(kLeftPadding + charWidth_ * double(cells[i] + int64_t(i)));
  offsetsDirty_ = false;
}

double TableViewModel::columnX(size_t column) const {
  if (column < columnOffsets_.size()) return columnOffsets_[column];
  // Used for a column the stored offsets do not cover. It repeats their sum, one gap for each
  // column before it, so both ways agree on a position.
  const size_t counted = std::min(column, columns_.columns.size());
  int64_t cellsBefore = 0;
  for (size_t i = 0; i < counted; ++i) cellsBefore += columnWidth(columns_.columns[i]);
  return kLeftPadding + charWidth_ * double(cellsBefore + int64_t(counted));
}

size_t TableViewModel::firstVisibleColumn(double xOffset) const {
  if (columnOffsets_.size() <= 1) return 0;
  // The final offset marks the end of the table and not a column, so it is kept out of the search.
  return ColumnLayout::firstColumn(xOffset, columnOffsets_,
                                   std::min(columns_.columns.size(), columnOffsets_.size() - 1));
}

double TableViewModel::contentWidth() const {
  // Before the first build, and with no columns, the width is the same: the padding on both sides.
  return columnOffsets_.empty() ? 2 * kLeftPadding : columnOffsets_.back() + kLeftPadding;
}

TableViewModel::RowLayout TableViewModel::layoutRow(int64_t row, double width, double xOffset) {
  RowLayout out;
  std::optional<RowCells> found = rowCells(row, std::nullopt, /*drawing=*/true);
  if (!found) return out;
  // Comes after rowCells, which may just have added columns, and before positions are read.
  if (offsetsDirty_) rebuildColumnOffsets();
  for (size_t column = firstVisibleColumn(xOffset); column < columns_.columns.size(); ++column) {
    const double x = columnX(column) - xOffset;
    if (x >= width) break;
    const std::string& name = columns_.columns[column];
    // Widths stop at 80 characters: what lies past the 81st is never measured nor drawn.
    std::string text = TableCellText::displayText(
        TableCellText::prefix(valueForColumn(*found, column, name), ColumnLayout::kMaxWidth + 1));
    // The cell is measured with one character more than the limit, so a longer one counts 81 and
    // is stored as 80.
    if (columnLayout_.noteWidth(name, TableCellText::characterCount(text))) out.widthsGrew = true;
    // prefix starts at the beginning of the text, so its size is the byte length to keep.
    text.resize(TableCellText::prefix(text, columnWidth(name)).size());
    out.cells.push_back({x, std::move(text)});
  }
  // This row keeps the positions it was given; the wider columns take effect at the next rebuild.
  // The caller learns from widthsGrew that another layout is due.
  if (out.widthsGrew) offsetsDirty_ = true;
  return out;
}

TableViewModel::HeaderLayout TableViewModel::layoutHeader(double width, double xOffset, const MeasureName& measure) {
  if (offsetsDirty_) rebuildColumnOffsets();
  HeaderLayout out;
  // The header's font is not the cells': a name is measured in it and its column widened to hold it.
  if (measure && charWidth_ > 0) {
    // Widening a column only pushes later ones to the right, so whatever the second loop places
    // has been measured here.
    for (size_t column = firstVisibleColumn(xOffset); column < columns_.columns.size(); ++column) {
      if (columnX(column) - xOffset >= width) break;
      const std::string& name = columns_.columns[column];
      // The small deduction absorbs rounding: a name that should need 8 cells but comes out as
      // 8.0000000001 would otherwise be given 9.
      const double needed = std::ceil(measure(name) / charWidth_ - 1e-9);
      // For a name that needs 90 cells in a column already at 80, noteWidth answers false, so
      // growth is not reported again on each layout.
      if (needed > columnWidth(name) && columnLayout_.noteWidth(name, int(std::min<double>(needed, INT_MAX)))) {
        out.widthsGrew = true;
      }
    }
    // Unlike a row, the header is placed with its new widths at once.
    if (out.widthsGrew) rebuildColumnOffsets();
  }
  for (size_t column = firstVisibleColumn(xOffset); column < columns_.columns.size(); ++column) {
    const double x = columnX(column) - xOffset;
    if (x >= width) break;
    const std::string& name = columns_.columns[column];
    out.names.push_back({x, name, charWidth_ * double(columnWidth(name))});
  }
  return out;
}

std::optional<RecordInspection> TableViewModel::inspection(int64_t row) {
  if (!activeSource_ || row >= activeSource_->fixedRowCount()) return std::nullopt;
  const Bytes bytes = readRange(activeSource_->byteRange(row));
  RecordInspection shown = recordInspector->inspection(row, bytes, mode_, columns_.columns);
  // Cuts the body at a character boundary, so a very long record does not fill the view.
  shown.body.resize(TableCellText::prefix(shown.body, int(kMaxInspectionCharacters)).size());
  return shown;
}

// Builds a source for queries over the rows now shown, filter included. It first reads some rows
// to learn the columns, then prefers rows that can still grow, and otherwise needs a finished
// buffer and a snapshot of the rows. Null means there is nothing to query; a source that cannot be
// read yet is returned as unavailable with its reason.
std::shared_ptr<TabularSource> TableViewModel::lazyQuerySource() {
  std::shared_ptr<DocumentByteReader> reader = reader_.lock();
  if (!activeSource_ || !reader) return nullptr;
  // A second owner, so the rows stay alive while the source is being built.
  const std::shared_ptr<RowSource> rows = activeSource_;
  const int64_t count = rows->rowCount();

  if (mode_.isNDJSON()) {
    int64_t budget = kKeyWalkBytes;
    const int64_t byteCount = reader->byteCount();
    for (int64_t row = 0; row < std::min(count, kKeyWalkRows); ++row) {
      const ByteRange range = rows->byteRange(row);
      if (range.lower < 0 || range.upper > byteCount) break;
      const int64_t cost = std::min(range.count(), kMaxRecordBytes);
      // The walk ends at the first row that does not fit: with 100 bytes left, a row of 120 stops
      // it even if the next has 40.
      if (cost > budget) break;
      budget -= cost;
      // Called for the columns it discovers; the cells are thrown away.
      rowCells(row, range);
    }
  } else if (count > 0) {
    // One record is enough to add generic names for fields the header does not name, or for all of
    // them without a header.
    rowCells(0, std::nullopt);
  }

  // A copy, so columns found later do not change a source already handed out.
  const std::vector<std::string> names = columns_.columns;
  if (names.empty()) return nullptr;

  // Records found in file order by an index over a stable copy can be read while that index and the
  // document's line index still run: a document is not edited before its line index has finished,
  // so a copy of it taken now reads the same bytes.
  if (auto growing = rows->growingSnapshot()) {
    std::shared_ptr<DocumentByteReader> copy;
    if (auto buffer = std::dynamic_pointer_cast<PieceTableBuffer>(reader)) {
      copy = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
    } else if (std::dynamic_pointer_cast<ArrayByteReader>(reader)) {
      copy = reader;
    }
    // With another type of reader copy is null, growing has not been moved from, and the stricter
    // path below is tried.
    if (copy) return std::make_shared<TableLensQuerySource>(std::move(growing), std::move(copy), mode_, names);
  }

  std::shared_ptr<DocumentByteReader> stable;
  if (auto buffer = std::dynamic_pointer_cast<PieceTableBuffer>(reader)) {
    // A buffer still being indexed leaves stable null and leads to the not-ready message.
    if (buffer->isFullyIndexed()) stable = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  } else if (std::dynamic_pointer_cast<ArrayByteReader>(reader)) {
    stable = reader;
  }
  if (!stable) return std::make_shared<UnavailableTabularSource>(names, kNotReadyMessage);

  std::shared_ptr<RowSource> frozen;
  try {
    // Taken against the same stable reader that the query source receives, so the row ranges and
    // the bytes belong together.
    frozen = rows->snapshot(stable);
  } catch (const std::exception& error) {
    // The failure becomes the text of the unavailable source instead of reaching the caller as an
    // exception.
    return std::make_shared<UnavailableTabularSource>(names, std::string(error.what()));
  }
  return std::make_shared<TableLensQuerySource>(std::move(frozen), std::move(stable), mode_, names);
}

}  // namespace quarn
