#pragma once
// The content of the SQL panel: an editor for one statement, Run (Cancel while running) and Export,
// the result rows and two status lines. It queries the table it is handed as the table "data",
// one run at a time on the background executor. Every run gets a new generation; a completion, or
// an export dialog's OK, that belongs to an older generation (a newer run, Cancel, a new source,
// the panel hidden) does nothing, so at most one run's outcome is ever shown. Main thread only.
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Model/CancellationToken.h"
#include "Query/BackgroundQueryExecutor.h"
#include "Query/QueryControl.h"
#include "Query/QueryResult.h"
#include "Tabular/TabularSource.h"
#include "platform/NotificationCenter.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace quarn {

class QueryResultsModel;

class QueryContentViewController : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  static constexpr const char* kEmptyStateText =
      "Open a CSV / NDJSON table to query.\nIt is queried as a table named \u201Cdata\u201D.";
  static constexpr const char* kRunToolTip = "Run the SQL against the attached table (Ctrl+Return)";
  static constexpr const char* kExportToolTip = "Save these result rows to a new CSV file";
  static constexpr const char* kExportTitle = "Export CSV\u2026";
  static constexpr const char* kNoResultMessage = "No completed result to export";
  static constexpr const char* kPartialExportMessage =
      "Cannot export a partial query result. Narrow the query with WHERE or LIMIT.";
  static constexpr size_t kMaxCellCharacters = 2'000;
  static constexpr int kEditorHeight = 72;

  enum class StatusTone { secondary, error };

  explicit QueryContentViewController(
      std::shared_ptr<QueryExecuting> executor = std::make_shared<BackgroundQueryExecutor>(),
      QWidget* parent = nullptr);
  ~QueryContentViewController() override;

  const std::string tableName = "data";

  // Attaches a table (queryable only with columns and no preparation error).
  void prepareSource(std::shared_ptr<TabularSource> source);
  // Detaches everything.
  void showEmptyState();
  // Forgets the current run: its control is cancelled and its completion will do nothing.
  void invalidateQuery();
  void clearResult();
  void updateEmptyState();
  // What the panel does when it is hidden: a running query is cancelled as by the Cancel button.
  void panelWillHide();

  // The Run button (Cancel while a run is in progress); also Ctrl+Return in the editor.
  void runQuery();
  // Asks for a file with a window-modal dialog, then exports there unless the generation changed.
  void exportCSV();
  // Writes the shown result, in its shown order, as CSV.
  void exportResults(const std::filesystem::path& to);
  // A header click: ascending, or the other direction on the sorted column. The rows are sorted on
  // the pool; the table and its header show the order when it is done. A new result, or another
  // click, drops a sort still running.
  void sortBy(int column);
  bool isSorting() const { return pendingSort_.has_value(); }

  // A cell as the table shows it: at most 2,000 characters, then "…".
  static QString cellText(const std::string& cell);

  bool isRunning() const { return queryControl_ != nullptr; }
  bool hasSource() const { return hasSource_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  const std::vector<std::string>& loadedColumns() const { return loadedColumns_; }
  const std::vector<std::string>& resultColumns() const;
  const std::vector<std::vector<std::string>>& displayedRows() const;
  std::optional<int> sortColumn() const { return sortColumn_; }
  bool sortAscending() const { return sortAscending_; }
  const std::optional<QueryTruncation>& resultTruncation() const { return resultTruncation_; }
  uint64_t queryGeneration() const { return queryGeneration_; }
  StatusTone statusTone() const { return statusTone_; }

  QLabel* schemaLabel() const { return schemaLabel_; }
  QLabel* emptyStateLabel() const { return emptyStateLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QPlainTextEdit* sqlTextView() const { return sqlTextView_; }
  QPushButton* runButton() const { return runButton_; }
  QPushButton* exportButton() const { return exportButton_; }
  QTableView* resultsTable() const { return resultsTable_; }
  // The open export dialog, if any.
  QFileDialog* exportDialog() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildViews();
  void applyTheme();
  void rebuildTableColumns();
  // Widens each column of a new result to its widest value and title, off the main thread; a
  // number is never cut, a long text is at the widest column's width.
  void fitColumnsToValues();
  void applyColumnWidths(const std::vector<std::optional<std::string>>& longest);
  void updateSchemaLabel();
  void applyResult(QueryResult result);
  void setStatus(const std::string& text, StatusTone tone);
  void applyStatusColor();
  void clearShownResult();
  // A new result in the order it came, unsorted.
  void showRows(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows);
  void dropPendingSort();

  std::shared_ptr<TabularSource> source_;
  std::shared_ptr<QueryExecuting> queryExecutor_;
  std::shared_ptr<QueryControl> queryControl_;
  uint64_t queryGeneration_ = 1;
  std::optional<std::string> loadError_;
  std::vector<std::string> loadedColumns_;
  int64_t loadedRowCount_ = 0;
  bool hasSource_ = false;

  QLabel* schemaLabel_ = nullptr;
  QLabel* emptyStateLabel_ = nullptr;
  QPlainTextEdit* sqlTextView_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QTableView* resultsTable_ = nullptr;
  QueryResultsModel* resultsModel_ = nullptr;

  // The order shown, and the one being sorted (column, ascending) with its Cancel.
  std::optional<int> sortColumn_;
  bool sortAscending_ = true;
  std::optional<std::pair<int, bool>> pendingSort_;
  std::shared_ptr<CancellationToken> sortCancellation_;
  std::optional<QueryTruncation> resultTruncation_;
  StatusTone statusTone_ = StatusTone::secondary;

  QPointer<QFileDialog> exportDialog_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
