/*
 * Turns a document into table rows and ties the table to its filter field and query button. An
 * activation freezes a snapshot, picks the row source by sample and file extension, configures the
 * table and only then puts a remembered filter back. For delimited files the record index keeps
 * reporting progress afterwards, which extends the table and finally rechecks the filter. buffer_
 * points weakly at the live document, to recognise it on the next activation, while the rows come
 * from frozen_. The filter's text is kept in the field itself, and navigation is passed on to the
 * table's lens.
 */
#include "ui/Lenses/TableLensMode.h"

#include <QLineEdit>
#include <QPushButton>

#include "Detection/BinaryDetector.h"
#include "Detection/PathExtension.h"
#include "Lenses/BufferLineRowSource.h"
#include "Lenses/EmptyRowSource.h"
#include "Lenses/LensApplicability.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"
#include "ui/Chrome/DeferredClearButton.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

TableLensMode::TableLensMode() {
  tableView_ = new TableView();
  filterField_ = new QLineEdit();
  filterField_->setPlaceholderText(QStringLiteral("Filter"));
  enableClearButtonWhenShown(filterField_);
  filterField_->setFixedWidth(kFilterFieldWidth);
  filterField_->setToolTip(kFilterToolTip);
  // As the user types; setting the text from here does not count.
  QObject::connect(filterField_, &QLineEdit::textEdited, tableView_, [this] { filterChanged(); });
  queryButton_ = new QPushButton(QString::fromUtf8(kQueryTitle));
  queryButton_->setToolTip(QString::fromUtf8(kQueryToolTip));
  QObject::connect(queryButton_, &QPushButton::clicked, tableView_, [this] {
    if (onQueryRequested) onQueryRequested();
  });
}

TableLensMode::~TableLensMode() {
  // Indexing is stopped first, before the table it reports to can be deleted.
  cancelIndex();
  // Views the window never adopted are this lens's to delete.
  deleteIfOrphan(queryButton_);
  deleteIfOrphan(filterField_);
  deleteIfOrphan(tableView_);
}

QWidget* TableLensMode::view() const { return tableView_; }
TableView* TableLensMode::tableView() const { return tableView_; }
QLineEdit* TableLensMode::filterField() const { return filterField_; }
QPushButton* TableLensMode::queryButton() const { return queryButton_; }

std::vector<QWidget*> TableLensMode::ribbonItems() const { return {filterField_, queryButton_}; }

void TableLensMode::activate(const LensContext& context) {
  if (context.buffer) activate(context.buffer, context.fileURL, context.sample);
}

// The buffer must not be null, as it is dereferenced for the snapshot; the overload taking a
// context checks that.
void TableLensMode::activate(const std::shared_ptr<PieceTableBuffer>& buffer,
                             const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample) {
  // The filter is kept only for the same document.
  std::optional<std::string> remembered;
  // Has to run before buffer_ is overwritten and the field cleared below, as it needs both old
  // values.
  if (auto previous = buffer_.lock(); previous && previous == buffer) remembered = activeFilter();
  buffer_ = buffer;
  // Only the delimited branch below makes a new index, so csvRecordIndex() is null after
  // activating NDJSON or binary content.
  cancelIndex();
  frozen_ = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});

  // Clearing from code does not emit textEdited, so the table has to be told separately.
  filterField_->clear();
  tableView_->applyFilter(std::nullopt);
  if (BinaryDetector::classify(sample)) {
    tableView_->configure(std::make_shared<EmptyRowSource>(), frozen_, TableRecordFormat::delimited(','), false);
    return;
  }

  const std::string extension = fileURL ? lowercasedPathExtension(*fileURL) : std::string();
  if (extension == "ndjson" || extension == "jsonl") {
    tableView_->configure(std::make_shared<BufferLineRowSource>(frozen_), frozen_, TableRecordFormat::ndjson(), false);
  } else {
    // Any other extension, or no file at all, is read as comma-separated.
    const uint8_t delimiter = extension == "tsv" ? '\t' : ',';
    csvRecordIndex_ = std::make_shared<CSVRecordIndex>(frozen_, delimiter, indexChunkSize,
                                                       std::make_shared<MainQueueScheduler>(), defaultScanThreads());
    // The callback holds a QPointer copy, which turns null if the table is deleted. The row count
    // is refreshed before the filter check, and that check waits for the last report, when the
    // number of records is final.
    csvRecordIndex_->setOnProgress([view = tableView_](int64_t, bool done) {
      if (!view) return;
      view->rowCountDidChange();
      if (done) view->reapplyFilterIfBaseGrew();
    });
    tableView_->configure(csvRecordIndex_, frozen_, TableRecordFormat::delimited(delimiter), true);
    // Started last, so that the first progress report finds the callback set and the table already
    // showing this index.
    csvRecordIndex_->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
  }
  // Comes after configure(), because a filter runs over the rows the table has at that moment.
  restoreFilter(remembered);
}

// The top position may be fractional: 41.6 is cut to row 41 and reported as 42.
int64_t TableLensMode::statusRow() const { return int64_t(tableView_->lens()->scroll().model.topPosition) + 1; }

void TableLensMode::makeFirstResponder(QWidget* window) {
  if (window && tableView_->window() == window) tableView_->lens()->setFocus(Qt::OtherFocusReason);
}

void TableLensMode::contentDidChange(EditController*) {
  tableView_->rowCountDidChange();
  // While the line index is still advancing only the row count is refreshed; the filter is checked
  // once the live document is fully indexed, and not at all if that document is gone.
  if (auto live = buffer_.lock(); live && live->isFullyIndexed()) tableView_->reapplyFilterIfBaseGrew();
}

bool TableLensMode::isApplicable(const LensContext& context) const {
  return isTableLensApplicable(context.fileURL, context.sample);
}

bool TableLensMode::canRender(const LensContext& context) const {
  // The same three tests as binary detection: no NUL, at most 30 % control bytes, fewer than three
  // malformed sequences; an empty sample renders.
  return !BinaryDetector::classify(context.sample);
}

std::optional<std::string> TableLensMode::activeFilter() const {
  const std::string text = filterField_->text().toStdString();
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

void TableLensMode::restoreFilter(const std::optional<std::string>& text) {
  // setText() does not emit textEdited, so the filter is applied once, by the call below.
  filterField_->setText(QString::fromStdString(text.value_or("")));
  tableView_->applyFilter(text);
}

bool TableLensMode::goTo(const LensGoTo& target, PieceTableBuffer&) {
  // Other kinds of target return false without moving the table.
  return target.kind == LensGoTo::Kind::row && goToRow(target.value);
}

std::optional<int64_t> TableLensMode::readingOffset() const {
  const std::optional<int64_t> place = tableView_->lens()->readingPlace();
  // The first record is read under its header: the lens shown next starts at the file's first line.
  const std::shared_ptr<RowSource>& records = tableView_->model().displaySource();
  // If the header takes bytes 0 to 7 and the first record starts at 8, a place of 8 becomes 0,
  // while 20 is returned as it is. The row count is tested first because byteRange(0) needs a row.
  if (place && records && records->rowCount() > 0 && *place <= records->byteRange(0).lower) return 0;
  return place;
}

bool TableLensMode::showReadingOffset(int64_t offset, PieceTableBuffer&) {
  tableView_->lens()->goToRowHolding(offset);
  return true;
}

void TableLensMode::showUntilPlaced(const QPixmap& picture) { tableView_->lens()->showUntilPlaced(picture); }

bool TableLensMode::goToRow(int64_t row) {
  // Negative rows become 0 here; the upper end is left to the lens.
  tableView_->lens()->goToRow(std::max<int64_t>(row, 0));
  return true;
}

void TableLensMode::cancelIndex() {
  // Cancelled before the pointer is dropped, since giving up this reference alone need not end a
  // build on its queue. Without an index the call does nothing, so it can be repeated.
  if (csvRecordIndex_) csvRecordIndex_->cancel();
  csvRecordIndex_.reset();
}

void TableLensMode::filterChanged() { tableView_->applyFilter(activeFilter()); }

}  // namespace quarn
