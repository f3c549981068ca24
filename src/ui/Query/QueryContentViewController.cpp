/*
 * Runs SQL typed by the user against an attached table and shows, sorts and exports the rows that
 * come back. A query goes from runQuery through the executor to applyResult, which fills the
 * model, sets the widths and enables the export. Sorting and width fitting run on a background
 * queue and return through the main queue. Late answers are discarded by two marks:
 * queryGeneration_, raised whenever a query is dropped or started, and the identity of
 * sortCancellation_ for sorts. After a change to the source, error or running query,
 * updateEmptyState must be called to bring the buttons in line.
 */
#include "ui/Query/QueryContentViewController.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Encoding/TextCollator.h"
#include "Encoding/UnicodeCharacters.h"
#include "Query/QueryEngine.h"
#include "Query/QueryResultExporter.h"
#include "Query/QuerySort.h"
#include "Rendering/RowSource.h"
#include "Tabular/TableLensQuerySource.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr double kSystemFontSize = 13;
constexpr double kSmallSystemFontSize = 11;
// The user can drag a column down to this width; fitting by value never goes below kColumnWidth.
constexpr int kMinColumnWidth = 40;
constexpr int kColumnWidth = 140;
// A column grows to its widest value up to this: a long text is cut, a number never reaches it.
constexpr int kMaxFittedColumnWidth = 480;
// Longer cells count as wider than the widest column anyway; shorter ones are measured.
constexpr size_t kMaxFittedCellBytes = 256;

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string rowCountText(int64_t count) { return DisplayText::counted(count, "row", "rows"); }

// How often the count of a table still being indexed is read again, in milliseconds.
constexpr int kRowCountInterval = 250;
// The timer is not a member: prepareSource and showEmptyState find it again by this name among the
// panel's direct children.
constexpr const char* kRowCountTimerName = "rowCountTimer";

// Whether more rows may still come: a table lens's records read while its index still finds them
// grow until the index completes or stops.
bool rowCountIsFinal(const TabularSource& source) {
  // A source of another kind, or a table lens over rows that do not grow, fails one of the casts
  // and counts as final.
  const auto* table = dynamic_cast<const TableLensQuerySource*>(&source);
  const auto* growing = table ? dynamic_cast<const GrowingRowSource*>(table->source.get()) : nullptr;
  if (!growing) return true;
  // The timeout is zero because the callers, the timer's tick and prepareSource, must not wait for
  // rows.
  const GrowingRowSource::Published published = growing->waitForRows(growing->rowCount(), std::chrono::milliseconds(0));
  return published.complete || published.failure.has_value();
}

}  // namespace

// The shown result as the table asks for it; cells in the editor font, cut to 2,000 characters.
// It holds the result itself, so that the table can still ask while the panel is torn down.
class QueryResultsModel final : public QAbstractTableModel {
 public:
  using Rows = std::vector<std::vector<std::string>>;

  // rows_ starts as an empty list and not as null, since rowCount, data and reload dereference it
  // without a test. Whoever passes new rows has to keep to that.
  explicit QueryResultsModel(QObject* parent) : QAbstractTableModel(parent), rows_(std::make_shared<const Rows>()) {}

  const std::vector<std::string>& columns() const { return columns_; }
  const std::shared_ptr<const Rows>& rows() const { return rows_; }

  // A new result; the view is reset.
  void show(std::vector<std::string> columns, std::shared_ptr<const Rows> rows) {
    beginResetModel();
    columns_ = std::move(columns);
    // The old rows are swapped out between the begin and end of the reset, so the view never sees
    // new columns over old rows.
    releaseOnPool(std::exchange(rows_, std::move(rows)));
    endResetModel();
  }
  // The same rows in another order.
  void reorder(std::shared_ptr<const Rows> rows) {
    // Row and column counts stay the same when rows are only reordered, so a dataChanged is enough
    // and the view keeps its column widths and scroll position.
    releaseOnPool(std::exchange(rows_, std::move(rows)));
    reload();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_->size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(columns_.size()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || size_t(index.row()) >= rows_->size()) return {};
    switch (role) {
      case Qt::DisplayRole: {
        const std::vector<std::string>& row = (*rows_)[size_t(index.row())];
        // A row may have fewer cells than there are columns; the cells it lacks are shown empty.
        return size_t(index.column()) < row.size() ? QueryContentViewController::cellText(row[size_t(index.column())])
                                                   : QString();
      }
      case Qt::FontRole: return EditorFont::font();
      case Qt::ForegroundRole: return ThemeColors::resolve(Theme::palette().textColor, QGuiApplication::palette());
      case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || size_t(section) >= columns_.size()) {
      return QAbstractTableModel::headerData(section, orientation, role);
    }
    return qs(columns_[size_t(section)]);
  }

  void reset() {
    beginResetModel();
    endResetModel();
  }
  void reload() {
    // With no rows or no columns the last index would be -1 and the range invalid, so nothing is
    // emitted.
    if (!rows_->empty() && !columns_.empty()) {
      Q_EMIT dataChanged(index(0, 0), index(int(rows_->size()) - 1, int(columns_.size()) - 1));
    }
  }

  // A million rows take a while to free: the last holder lets them go on the pool.
  static void releaseOnPool(std::shared_ptr<const Rows> rows) {
    // The pointer is moved into the task so that the caller's copy is not the one that frees the
    // rows. If someone else, such as a running sort, still holds them, this only gives up one
    // reference.
    if (rows && !rows->empty()) GlobalQueue::async([rows = std::move(rows)]() mutable { rows.reset(); });
  }

 private:
  std::vector<std::string> columns_;
  std::shared_ptr<const Rows> rows_;
};

QueryContentViewController::QueryContentViewController(std::shared_ptr<QueryExecuting> executor, QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().backgroundColor; }, parent),
      queryExecutor_(std::move(executor)) {
  // Has to come first: the label and button updates below use the widgets it creates.
  buildViews();
  // A table read while its index still runs grows under the panel: its count is read again a few
  // times a second until the index has completed or stopped.
  auto* rowCountTimer = new QTimer(this);
  rowCountTimer->setObjectName(kRowCountTimerName);
  rowCountTimer->setInterval(kRowCountInterval);
  connect(rowCountTimer, &QTimer::timeout, this, [this, rowCountTimer] {
    if (!source_) return rowCountTimer->stop();
    // Whether it is final first: a count read after a final answer is the last one.
    const bool final = rowCountIsFinal(*source_);
    const int64_t count = source_->rowCount();
    if (final) rowCountTimer->stop();
    // The label is built again only when the count has moved, not on every tick.
    if (count == loadedRowCount_) return;
    loadedRowCount_ = count;
    updateSchemaLabel();
  });
  updateSchemaLabel();
  updateEmptyState();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

QueryContentViewController::~QueryContentViewController() {
  // The callbacks hold a QPointer and drop out by themselves once the panel is gone. Cancelling
  // only spares the work that nobody will read.
  if (queryControl_) queryControl_->cancel();
  if (sortCancellation_) sortCancellation_->cancel();
}

void QueryContentViewController::buildViews() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  const QFont small = SystemFonts::font(kSmallSystemFontSize);
  schemaLabel_ = new QLabel(this);
  schemaLabel_->setFont(small);
  // Column names come from the attached file; as plain text, a name that looks like markup is
  // shown literally.
  schemaLabel_->setTextFormat(Qt::PlainText);
  // A label that does not wrap asks for the width of its whole text. The explicit minimum lets the
  // panel become narrower than a long list of columns.
  schemaLabel_->setMinimumWidth(1);
  column->addWidget(schemaLabel_);

  sqlTextView_ = new QPlainTextEdit(this);
  // Focusing the panel focuses the statement.
  setFocusProxy(sqlTextView_);
  sqlTextView_->setPlainText(qs("SELECT * FROM " + tableName + " LIMIT 100"));
  sqlTextView_->setToolTip(qs("The attached file is queried as a table named \u201C" + tableName + "\u201D. " +
                              "Columns come from the CSV header or the NDJSON keys; quote any that " +
                              "contain spaces or punctuation, e.g. SELECT \"order id\" FROM " + tableName + "."));
  sqlTextView_->setFixedHeight(kEditorHeight);
  sqlTextView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  sqlTextView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The filter catches Ctrl+Enter before the editor turns it into a line break.
  sqlTextView_->installEventFilter(this);
  column->addWidget(sqlTextView_);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  runButton_ = new QPushButton(QStringLiteral("Run"), this);
  runButton_->setToolTip(kRunToolTip);
  connect(runButton_, &QPushButton::clicked, this, [this] { runQuery(); });
  exportButton_ = new QPushButton(QString::fromUtf8(kExportTitle), this);
  exportButton_->setToolTip(kExportToolTip);
  exportButton_->setEnabled(false);
  connect(exportButton_, &QPushButton::clicked, this, [this] { exportCSV(); });
  buttons->addWidget(runButton_);
  buttons->addWidget(exportButton_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  resultsTable_ = new QTableView(this);
  resultsModel_ = new QueryResultsModel(this);
  resultsTable_->setModel(resultsModel_);
  resultsTable_->setAlternatingRowColors(true);
  resultsTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resultsTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resultsTable_->setTextElideMode(Qt::ElideRight);
  resultsTable_->verticalHeader()->hide();
  QHeaderView* header = resultsTable_->horizontalHeader();
  header->setMinimumSectionSize(kMinColumnWidth);
  header->setDefaultSectionSize(kColumnWidth);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicatorClearable(true);
  // Section -1 means that no column is marked as sorted. The header moves the mark by itself on a
  // click; sortBy sets it again when the sorted rows are shown.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) { sortBy(section); });
  resultsTable_->installEventFilter(this);
  column->addWidget(resultsTable_, 1);

  // A child of the table outside any layout, so it lies over the cells. eventFilter gives it its
  // geometry whenever the table is resized.
  emptyStateLabel_ = new QLabel(QString::fromUtf8(kEmptyStateText), resultsTable_);
  emptyStateLabel_->setFont(SystemFonts::font(kSystemFontSize));
  emptyStateLabel_->setAlignment(Qt::AlignCenter);
  emptyStateLabel_->setWordWrap(true);
  emptyStateLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  statusLabel_ = new QLabel(this);
  statusLabel_->setFont(small);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setMinimumWidth(1);
  column->addWidget(statusLabel_);

  // Comes last because it sets palettes and fonts on the widgets created above.
  applyTheme();
}

void QueryContentViewController::applyTheme() {
  applyColor();
  const ThemePalette& palette = Theme::palette();
  const QPalette around = ThemeColors::surroundingPalette(this);
  QPalette editor = sqlTextView_->palette();
  // The caret is drawn in the text colour: Qt's plain-text editor has no caret colour of its own.
  editor.setColor(QPalette::Text, ThemeColors::resolve(palette.textColor, around));
  editor.setColor(QPalette::Base, ThemeColors::resolve(palette.backgroundColor, around));
  sqlTextView_->setPalette(editor);
  sqlTextView_->setFont(EditorFont::font());
  QPalette table = resultsTable_->palette();
  table.setColor(QPalette::Base, ThemeColors::resolve(palette.backgroundColor, around));
  resultsTable_->setPalette(table);
  QPalette secondary = schemaLabel_->palette();
  secondary.setColor(QPalette::WindowText,
                     ThemeColors::resolve(ThemeColor::system(SystemColor::secondaryLabel), around));
  schemaLabel_->setPalette(secondary);
  QPalette tertiary = emptyStateLabel_->palette();
  tertiary.setColor(QPalette::WindowText, ThemeColors::resolve(ThemeColor::system(SystemColor::tertiaryLabel), around));
  emptyStateLabel_->setPalette(tertiary);
  applyStatusColor();
  // The model stores no font or colour but looks them up in data(), so telling the view that the
  // cells changed is enough to repaint them in the new theme.
  resultsModel_->reload();
}

void QueryContentViewController::changeEvent(QEvent* event) {
  ThemedLayerBackgroundView::changeEvent(event);
  // The application's palette reaches the panel after the theme's notification: the fields are
  // set again for the surroundings as they are now.
  const bool surroundingsChanged = event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange;
  // The null test covers events that arrive before buildViews has created the editor.
  if (surroundingsChanged && sqlTextView_) applyTheme();
}

bool QueryContentViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sqlTextView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only the Control bit is tested, so Ctrl+Shift+Enter runs the query too. Returning true keeps
    // the key from the editor; the resize below is passed on, since the table needs it as well.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      runQuery();
      return true;
    }
  }
  if (watched == resultsTable_ && event->type() == QEvent::Resize) {
    emptyStateLabel_->setGeometry(resultsTable_->rect().adjusted(12, 12, -12, -12));
  }
  return ThemedLayerBackgroundView::eventFilter(watched, event);
}

QString QueryContentViewController::cellText(const std::string& cell) {
  // Every character is at least one byte.
  if (cell.size() <= kMaxCellCharacters) return qs(cell);
  // The cut is a length in bytes that ends between characters. A cell of 1,500 two-byte characters
  // has 3,000 bytes and fails the quick test above, but its prefix is the whole cell and it is
  // returned uncut.
  const size_t cut = UnicodeCharacters::prefixLength(cell, kMaxCellCharacters);
  if (cut == cell.size()) return qs(cell);
  return qs(cell.substr(0, cut)) + QChar(0x2026);
}

const std::vector<std::string>& QueryContentViewController::resultColumns() const { return resultsModel_->columns(); }

// The reference points into the rows the model holds at the moment; the next showRows or finished
// sort may free them. Work that outlives the call takes the shared pointer from rows() instead, as
// sortBy does.
const std::vector<std::vector<std::string>>& QueryContentViewController::displayedRows() const {
  return *resultsModel_->rows();
}

void QueryContentViewController::showRows(std::vector<std::string> columns,
                                          std::vector<std::vector<std::string>> rows) {
  // Dropped before the rows change, or a sort of the old rows could finish later and put them
  // back. With sortColumn_ empty, the first click on any column sorts upwards.
  dropPendingSort();
  sortColumn_.reset();
  sortAscending_ = true;
  resultsModel_->show(std::move(columns), std::make_shared<const QueryResultsModel::Rows>(std::move(rows)));
}

void QueryContentViewController::clearShownResult() { showRows({}, {}); }

void QueryContentViewController::dropPendingSort() {
  if (sortCancellation_) sortCancellation_->cancel();
  // A sort's completion compares its own token with this member, so resetting it turns away even a
  // sort that had finished before the cancel.
  sortCancellation_.reset();
  pendingSort_.reset();
}

void QueryContentViewController::prepareSource(std::shared_ptr<TabularSource> source) {
  // Everything belonging to the previous table goes before the new one is looked at, so a source
  // that fails to load leaves no old rows or counts behind.
  invalidateQuery();
  loadError_.reset();
  source_.reset();
  loadedColumns_.clear();
  loadedRowCount_ = 0;
  // Set even when the source turns out to be null or broken: the schema label then reports the
  // load error, where false would show the panel as having no table.
  hasSource_ = true;
  clearShownResult();
  rebuildTableColumns();
  exportButton_->setEnabled(false);
  setStatus("", StatusTone::secondary);
  if (source) {
    loadedColumns_ = QueryEngine::uniqueColumnNames(source->columnNames());
    loadedRowCount_ = source->rowCount();
    loadError_ = source->preparationError();
  }
  // An error reported by the source is kept in preference to this one. A null source also ends
  // here, as it leaves loadedColumns_ empty.
  if (!loadError_ && loadedColumns_.empty()) loadError_ = "no columns to query";
  // source_ is set only for a table that can be queried, so runQuery needs to test nothing else
  // before it starts.
  if (!loadError_) source_ = std::move(source);
  updateSchemaLabel();
  updateEmptyState();
  auto* rowCountTimer = findChild<QTimer*>(kRowCountTimerName, Qt::FindDirectChildrenOnly);
  if (source_ && !rowCountIsFinal(*source_)) {
    rowCountTimer->start();
  } else {
    rowCountTimer->stop();
  }
}

void QueryContentViewController::showEmptyState() {
  // No source is left to count, so the timer is stopped here; its own test for a null source_
  // would otherwise stop it at the next tick.
  findChild<QTimer*>(kRowCountTimerName, Qt::FindDirectChildrenOnly)->stop();
  invalidateQuery();
  loadError_.reset();
  source_.reset();
  loadedColumns_.clear();
  loadedRowCount_ = 0;
  hasSource_ = false;
  clearShownResult();
  rebuildTableColumns();
  exportButton_->setEnabled(false);
  setStatus("", StatusTone::secondary);
  updateSchemaLabel();
  updateEmptyState();
}

void QueryContentViewController::invalidateQuery() {
  if (queryControl_) queryControl_->cancel();
  queryControl_.reset();
  // Work started earlier carries the old number and is ignored when it returns: a query begun at 7
  // finds 8 and does nothing. The same number guards column fitting and an open export dialog, so
  // it has to rise even when no query is running.
  ++queryGeneration_;
  resultTruncation_.reset();
}

void QueryContentViewController::clearResult() {
  // Empties the result but keeps the attached table and the statement, so the query can be run
  // again.
  showRows({}, {});
  resultTruncation_.reset();
  rebuildTableColumns();
  exportButton_->setEnabled(false);
}

void QueryContentViewController::updateEmptyState() {
  emptyStateLabel_->setVisible(!hasSource_);
  // The button stays enabled while a query runs, because it is then the Cancel button;
  // queryControl_ alone decides which of the two it is.
  runButton_->setEnabled(hasSource_ && !loadError_);
  runButton_->setText(queryControl_ ? QStringLiteral("Cancel") : QStringLiteral("Run"));
}

void QueryContentViewController::panelWillHide() {
  // Hiding the panel affects only a query still running; a finished result stays in the table.
  if (!queryControl_) return;
  // Resets queryControl_, which updateEmptyState reads below; in the other order the button would
  // keep saying Cancel.
  invalidateQuery();
  clearResult();
  updateEmptyState();
  setStatus(QueryControl::kCancelledMessage, StatusTone::secondary);
}

void QueryContentViewController::updateSchemaLabel() {
  if (!hasSource_) {
    schemaLabel_->clear();
  } else if (loadError_) {
    schemaLabel_->setText(qs("Load failed: " + *loadError_));
  } else {
    std::string names;
    for (const std::string& name : loadedColumns_) names += (names.empty() ? "" : ", ") + name;
    schemaLabel_->setText(qs("Table: " + tableName + " \u00B7 columns: " + names + "  \u00B7  " +
                             rowCountText(loadedRowCount_) + " in snapshot"));
  }
}

void QueryContentViewController::setStatus(const std::string& text, StatusTone tone) {
  statusLabel_->setText(qs(text));
  // The tone is remembered, not the colour, so that applyTheme can resolve it again under another
  // theme.
  statusTone_ = tone;
  applyStatusColor();
}

void QueryContentViewController::applyStatusColor() {
  QPalette palette = statusLabel_->palette();
  const ThemeColor color =
      statusTone_ == StatusTone::error ? Theme::palette().errorColor : ThemeColor::system(SystemColor::secondaryLabel);
  palette.setColor(QPalette::WindowText, ThemeColors::resolve(color, ThemeColors::surroundingPalette(this)));
  statusLabel_->setPalette(palette);
}

void QueryContentViewController::runQuery() {
  // While a query runs, the button and Ctrl+Enter both mean cancel, so a second press never starts
  // a second query.
  if (queryControl_) {
    invalidateQuery();
    clearResult();
    updateEmptyState();
    setStatus(QueryControl::kCancelledMessage, StatusTone::secondary);
    return;
  }
  if (!source_) {
    // The button is disabled without a usable table, but Ctrl+Enter still gets here. A load error
    // takes precedence over the two general messages.
    setStatus(loadError_ ? *loadError_ : hasSource_ ? "no data loaded" : "no table attached", StatusTone::error);
    return;
  }
  invalidateQuery();
  clearResult();
  // Read after invalidateQuery has raised it; a copy taken earlier would make the query's own
  // answer look outdated.
  const uint64_t generation = queryGeneration_;
  queryControl_ = QueryControl::forTable(source_->rowCount(), source_->byteCount());
  updateEmptyState();
  setStatus("Running\u2026", StatusTone::secondary);
  queryExecutor_->execute(source_, sqlTextView_->toPlainText().toStdString(), queryControl_,
                          [view = QPointer<QueryContentViewController>(this), generation](QueryOutcome outcome) {
                            // A cancelled query may still answer. Without the test it would
                            // overwrite the status and, in the next line, clear the control of a
                            // newer query.
                            if (!view || view->queryGeneration_ != generation) return;
                            view->queryControl_.reset();
                            view->updateEmptyState();
                            if (auto* error = std::get_if<QueryError>(&outcome)) {
                              view->setStatus(error->message, StatusTone::error);
                            } else {
                              view->applyResult(std::move(std::get<QueryResult>(outcome)));
                            }
                          });
}

void QueryContentViewController::applyResult(QueryResult result) {
  showRows(std::move(result.columns), std::move(result.rows));
  resultTruncation_ = result.truncation;
  // Puts every column back to the default width first; the fitted widths arrive later from the
  // background queue and replace it.
  rebuildTableColumns();
  fitColumnsToValues();
  // A truncated result is shown but cannot be exported, so that a partial file is not taken for
  // the full answer.
  exportButton_->setEnabled(!displayedRows().empty() && !resultTruncation_);
  const int64_t count = int64_t(displayedRows().size());
  if (!resultTruncation_) {
    setStatus(rowCountText(count), StatusTone::secondary);
  } else {
    setStatus("Partial result: " + rowCountText(count) + " (" + displayName(*resultTruncation_) +
                  "). Export disabled; narrow the query with WHERE or LIMIT.",
              StatusTone::error);
  }
}

void QueryContentViewController::rebuildTableColumns() {
  resultsModel_->reset();
  QHeaderView* header = resultsTable_->horizontalHeader();
  header->setSortIndicator(-1, Qt::AscendingOrder);
  for (int i = 0; i < int(resultColumns().size()); ++i) header->resizeSection(i, kColumnWidth);
}

void QueryContentViewController::fitColumnsToValues() {
  // With no rows there is nothing to measure, and the columns keep the default width.
  if (resultColumns().empty() || displayedRows().empty()) return;
  // A million rows take a while to walk: the longest cell of each column is found on the pool.
  GlobalQueue::async([view = QPointer<QueryContentViewController>(this), rows = resultsModel_->rows(),
                      columns = resultColumns().size(), generation = queryGeneration_] {
    // Per column: the longest cell (as its bytes; a UTF-8 text never takes more columns than
    // bytes in a fixed-pitch font), kept only while it is short enough to measure.
    std::vector<std::optional<std::string>> longest(columns, std::string());
    // The shared pointer keeps these rows alive even if a sort replaces them in the model
    // meanwhile. A sort does not raise the generation, and need not: the longest cells are the
    // same in any order.
    for (const std::vector<std::string>& row : *rows) {
      for (size_t column = 0; column < std::min(columns, row.size()); ++column) {
        std::optional<std::string>& cell = longest[column];
        // An empty optional means that the column already has a cell too long to measure, and it
        // stays that way. Cells of 5, 300 and 8 bytes store the first, clear the entry at the
        // second and skip the third.
        if (!cell || row[column].size() <= cell->size()) continue;
        if (row[column].size() > kMaxFittedCellBytes)
          cell.reset();
        else
          cell = row[column];
      }
    }
    MainQueue::async([view, longest = std::move(longest), generation] {
      if (view && view->queryGeneration_ == generation) view->applyColumnWidths(longest);
    });
  });
}

void QueryContentViewController::applyColumnWidths(const std::vector<std::optional<std::string>>& longest) {
  QHeaderView* header = resultsTable_->horizontalHeader();
  const QFontMetricsF metrics(EditorFont::font(), resultsTable_->viewport());
  // What the table draws around a cell's text: its margins and the grid line.
  const int textMargin = resultsTable_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, resultsTable_) + 1;
  // Bounded by both counts, so that neither the list nor the header is indexed past its end.
  for (int column = 0; column < std::min(int(longest.size()), header->count()); ++column) {
    const std::optional<std::string>& cell = longest[size_t(column)];
    // With an advance of 200.3 and a textMargin of 4 this gives 201 + 8 + 2 = 211. A column
    // without a measurable cell takes the maximum.
    const int value =
        cell ? int(std::ceil(metrics.horizontalAdvance(cellText(*cell)))) + 2 * textMargin + 2 : kMaxFittedColumnWidth;
    const int title = header->sectionSizeHint(column);
    // The wider of value and title counts, held between 140 and 480: 90 becomes 140, 300 stays 300
    // and 900 becomes 480.
    const int width = std::max(kColumnWidth, std::min(std::max(value, title), kMaxFittedColumnWidth));
    if (width != header->sectionSize(column)) header->resizeSection(column, width);
  }
}

void QueryContentViewController::sortBy(int column) {
  if (column < 0 || size_t(column) >= resultColumns().size()) return;
  // A click while a sort runs turns from that sort, as if it had been shown.
  const auto [lastColumn, lastAscending] =
      pendingSort_ ? std::pair(std::optional(pendingSort_->first), pendingSort_->second)
                   : std::pair(sortColumn_, sortAscending_);
  // A click on the column last sorted turns the order round, and any other column starts upwards.
  // If column 2 is shown ascending, one click asks for descending, and another before that sort is
  // done asks for ascending again.
  const bool ascending = lastColumn == column ? !lastAscending : true;
  // Only now, because the lines above still read pendingSort_, which this call clears.
  dropPendingSort();
  pendingSort_ = std::pair(column, ascending);
  auto cancellation = std::make_shared<CancellationToken>();
  sortCancellation_ = cancellation;
  // The rows and the locale are taken here on the caller's side. The sort builds a new list from
  // the rows as now shown, so the table stays usable while it runs.
  GlobalQueue::async([view = QPointer<QueryContentViewController>(this), rows = resultsModel_->rows(), column,
                      ascending, cancellation, locale = TextCollator::currentLocale()] {
    auto sorted = std::make_shared<const QueryResultsModel::Rows>(
        QuerySort::sorted(*rows, size_t(column), ascending, locale, cancellation.get()));
    MainQueue::async([view, sorted, column, ascending, cancellation] {
      // The token must be the very one the panel holds: a newer click or a new result has replaced
      // or reset it. Rejected rows are released on the pool, as they may be many.
      if (!view || cancellation->isCancelled() || view->sortCancellation_ != cancellation) {
        QueryResultsModel::releaseOnPool(sorted);
        return;
      }
      // Order and direction become the shown ones only together with the rows, so sortColumn_
      // never describes a sort that was dropped.
      view->sortCancellation_.reset();
      view->pendingSort_.reset();
      view->sortColumn_ = column;
      view->sortAscending_ = ascending;
      view->resultsModel_->reorder(sorted);
      view->resultsTable_->horizontalHeader()->setSortIndicator(column,
                                                                ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
  });
}

void QueryContentViewController::exportCSV() {
  // Returns without a message, since the button is disabled in these cases; exportResults is the
  // one that reports them.
  if (queryControl_ || resultTruncation_ || displayedRows().empty()) return;
  auto* dialog = new QFileDialog(window(), QStringLiteral("Export CSV"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(QStringLiteral("CSV files (*.csv)"));
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->selectFile(QStringLiteral("query-results.csv"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const uint64_t generation = queryGeneration_;
  connect(dialog, &QFileDialog::fileSelected, this, [this, generation](const QString& file) {
    // The dialog does not block, so the result may have been dropped or replaced before a file is
    // chosen; the file is then not written. A sort finished in the meantime is kept, and the rows
    // are written in their new order.
    if (file.isEmpty() || queryGeneration_ != generation) return;
    exportResults(file.toStdString());
  });
  exportDialog_ = dialog;
  dialog->open();
}

QFileDialog* QueryContentViewController::exportDialog() const { return exportDialog_; }

void QueryContentViewController::exportResults(const std::filesystem::path& to) {
  if (queryControl_ || displayedRows().empty()) {
    setStatus(kNoResultMessage, StatusTone::error);
    return;
  }
  try {
    // Thrown inside the try, so that the refusal of a partial result takes the same path to the
    // status line as a failed write. After a success the status is left as it was.
    if (resultTruncation_) throw QueryError(kPartialExportMessage);
    QueryResultExporter::exportCSV(resultColumns(), displayedRows(), to);
  } catch (const std::exception& error) {
    setStatus(std::string("Export failed: ") + error.what(), StatusTone::error);
  }
}

}  // namespace quarn
