#pragma once
// The SQLite virtual-table module "quarn_tab" through which a query reads a table one cell at a
// time, without the table ever being copied into the database, and the state behind one such
// table. A source that reads ahead (RowScan) is asked only for the columns the statement uses and
// is handed the statement's comparisons of a column with a constant, so records are parsed on
// worker threads and rows those comparisons reject never reach SQLite (which still makes them on
// the rows it gets). Other sources are read row by row; SQLite asks for every column it needs of
// a row before it moves on, so the last row read is kept: a row costs one record read and one parse
// however many columns a query touches.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Query/SQLiteNumericValues.h"
#include "Tabular/TabularSource.h"

namespace quarn {

class QueryControl;

class VTableContext {
 public:
  // Throws the QueryError of the numeric conversion.
  VTableContext(std::shared_ptr<TabularSource> source, std::vector<std::string> columns);

  // The row's cells, read once for consecutive calls with the same index. Throws the source's
  // error.
  const std::vector<std::string>& row(int64_t index);

  const std::shared_ptr<TabularSource> source;
  // The declared column names.
  const std::vector<std::string> columns;
  SQLiteNumericValues numericValues;
  // The limits of the statement running (set by the engine for the run): a wait for rows of a table
  // still being indexed ends when they say stop, the rows rejected before SQLite saw them are charged
  // to them, and rows found beyond those their budget counted add to it.
  QueryControl* control = nullptr;
  // What SQLite spends on a row whose first test fails: the column, the comparison and the step.
  static constexpr int64_t kInstructionsPerRejectedRow = 3;

 private:
  int64_t memoIndex_ = -1;
  std::vector<std::string> memoRow_;
};

// The module, one for the process. Its client data is a VTableContext that SQLite owns once the
// module is registered (released through `releaseVTableContext`). Its update entry refuses; the
// engine's authorizer refuses every write before it could be called.
const sqlite3_module* quarnTableModule();
void releaseVTableContext(void* context);

// The declaration of the columns: every one quoted (its quotes doubled) and NUMERIC.
std::string tableDeclaration(const std::vector<std::string>& columns);

}  // namespace quarn
