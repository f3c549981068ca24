#include "Query/VTableContext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Query/CellConstraint.h"
#include "Query/QueryControl.h"

namespace quarn {

VTableContext::VTableContext(std::shared_ptr<TabularSource> source, std::vector<std::string> columns)
    : source(std::move(source)), columns(std::move(columns)) {}

const std::vector<std::string>& VTableContext::row(int64_t index) {
  if (index != memoIndex_) {
    // The kept row's storage is reused; a failed read leaves no row kept.
    memoIndex_ = -1;
    source->readRow(index, memoRow_);
    memoIndex_ = index;
  }
  return memoRow_;
}

std::string tableDeclaration(const std::vector<std::string>& columns) {
  std::string out = "CREATE TABLE x(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : columns[i]) {
      out += c;
      if (c == '"') out += '"';
    }
    out += "\" NUMERIC";
  }
  out += ")";
  return out;
}

void releaseVTableContext(void* context) { delete static_cast<VTableContext*>(context); }

namespace {

struct Table {
  sqlite3_vtab base;
  VTableContext* context;
};
static_assert(sizeof(Table) == 32);

// A pass of a source that reads ahead, with what the statement asked of it.
// A constraint the scan's workers test every record with, and where its cell is among those read.
// Each on cache lines of its own: all workers read it for every record while the reader's thread
// writes its row beside whatever shares a line with it, and each such write would make every
// worker fetch the line again.
struct alignas(64) TestedCell {
  TestedCell(CellConstraint constraint, int slot) : constraint(std::move(constraint)), slot(slot) {}
  CellConstraint constraint;
  int slot;
};
struct alignas(64) RowTest {
  std::vector<TestedCell> cells;
};

struct Pass {
  // Declared before the scan, whose workers test them, so they outlive it.
  std::vector<CellConstraint> constraints;
  // For each declared column, where its cell is among those read; -1 when it is not read.
  std::vector<int> slots;
  std::unique_ptr<RowScan> scan;
  RowScan::Row row;
  bool atEnd = false;
  // Rows of the table before the current one.
  int64_t passed = 0;
};

struct Cursor {
  sqlite3_vtab_cursor base;
  int64_t row;  // read row by row: the current row
  Pass* pass;   // read ahead: the pass; null otherwise
};

VTableContext* contextOf(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<Table*>(cursor->pVtab)->context; }

int failWith(sqlite3_vtab_cursor* cursor, const std::string& message) {
  sqlite3_free(cursor->pVtab->zErrMsg);
  cursor->pVtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
  return SQLITE_ERROR;
}

int connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** table, char**) {
  auto* context = static_cast<VTableContext*>(aux);
  if (!context) return SQLITE_ERROR;
  try {
    if (sqlite3_declare_vtab(db, tableDeclaration(context->columns).c_str()) != SQLITE_OK) return SQLITE_ERROR;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  auto* made = static_cast<Table*>(sqlite3_malloc(sizeof(Table)));
  if (!made) return SQLITE_NOMEM;
  std::memset(made, 0, sizeof(Table));
  made->context = context;
  *table = &made->base;
  return SQLITE_OK;
}

// The plan handed from xBestIndex to xFilter: the columns used (SQLite's colUsed, in hex), then for
// each constraint taken, ";" with its operator code and its column. Its values come as xFilter's
// arguments, in the same order.
struct Plan {
  uint64_t columnsUsed = ~uint64_t(0);
  std::vector<std::pair<int, CellConstraint::Op>> constraints;
};

constexpr int kMaxConstraints = 16;

Plan parsePlan(const char* text) {
  Plan plan;
  if (!text) return plan;
  char* end = nullptr;
  plan.columnsUsed = std::strtoull(text, &end, 16);
  while (end && *end == ';') {
    CellConstraint::Op op;
    if (!CellConstraint::opForCode(end[1], op)) break;
    const long column = std::strtol(end + 2, &end, 10);
    plan.constraints.emplace_back(int(column), op);
  }
  return plan;
}

// Comparisons of a column with a constant are taken, so the source can test them before it hands
// a row over; SQLite still makes them (omit stays 0). The cost stays fixed: the plan SQLite chooses,
// and with it the order of the rows, is the same as without them. A comparison whose other side is
// not known while planning, an IN list (which SQLite would otherwise split into one pass per value),
// or one under another collation is left to SQLite alone.
int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  if (!info) return SQLITE_OK;
  info->estimatedCost = 1'000'000;
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(info->colUsed));
  std::string plan = hex;
  int taken = 0;
  for (int i = 0; i < info->nConstraint && taken < kMaxConstraints; ++i) {
    const auto& constraint = info->aConstraint[i];
    CellConstraint::Op op;
    if (!constraint.usable || constraint.iColumn < 0 || !CellConstraint::opFor(constraint.op, op)) continue;
    if (sqlite3_vtab_in(info, i, -1)) continue;
    const char* collation = sqlite3_vtab_collation(info, i);
    if (collation && sqlite3_stricmp(collation, "BINARY") != 0) continue;
    sqlite3_value* constant = nullptr;
    if (sqlite3_vtab_rhs_value(info, i, &constant) != SQLITE_OK) continue;
    info->aConstraintUsage[i].argvIndex = ++taken;
    info->aConstraintUsage[i].omit = 0;
    plan += ';';
    plan += CellConstraint::code(op);
    plan += std::to_string(constraint.iColumn);
  }
  info->idxStr = sqlite3_mprintf("%s", plan.c_str());
  if (!info->idxStr) return SQLITE_NOMEM;
  info->needToFreeIdxStr = 1;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* made = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
  if (!made) return SQLITE_NOMEM;
  std::memset(made, 0, sizeof(Cursor));
  *cursor = &made->base;
  return SQLITE_OK;
}

void endPass(Cursor* cursor) {
  delete cursor->pass;
  cursor->pass = nullptr;
}

int closeCursor(sqlite3_vtab_cursor* cursor) {
  if (cursor) endPass(reinterpret_cast<Cursor*>(cursor));
  sqlite3_free(cursor);
  return SQLITE_OK;
}

// Moves the pass to its next row, charging the rows rejected on the way as SQLite would have spent
// on them, and adding rows found beyond what the budget counted.
int advance(sqlite3_vtab_cursor* cursor) {
  Pass& pass = *reinterpret_cast<Cursor*>(cursor)->pass;
  QueryControl* control = contextOf(cursor)->control;
  try {
    int64_t rejected;
    if (pass.scan->next(pass.row)) {
      rejected = pass.row.index - pass.passed;
      pass.passed = pass.row.index + 1;
    } else {
      pass.atEnd = true;
      rejected = pass.scan->rowsKnown() - pass.passed;
    }
    if (control) {
      control->countRecords(pass.scan->rowsKnown());
      if (rejected > 0 && control->shouldStop(rejected * VTableContext::kInstructionsPerRejectedRow)) {
        return failWith(cursor, control->reason().value_or(QueryControl::kExceededMessage));
      }
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& error) {
    pass.atEnd = true;
    return failWith(cursor, error.what());
  }
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cursor, int, const char* idxStr, int argc, sqlite3_value** argv) {
  if (!cursor) return SQLITE_OK;
  auto* self = reinterpret_cast<Cursor*>(cursor);
  endPass(self);
  self->row = 0;
  VTableContext& context = *contextOf(cursor);
  try {
    const Plan plan = parsePlan(idxStr);
    auto pass = std::make_unique<Pass>();
    const int columnCount = int(context.columns.size());
    if (int(plan.constraints.size()) == argc) {
      for (int k = 0; k < argc; ++k) {
        const auto [column, op] = plan.constraints[size_t(k)];
        if (column < columnCount) pass->constraints.emplace_back(column, op, argv[k]);
      }
    }
    RowScanRequest request;
    pass->slots.assign(size_t(columnCount), -1);
    for (int column = 0; column < columnCount; ++column) {
      const bool used = (plan.columnsUsed >> std::min(column, 63)) & 1;
      const bool tested = std::any_of(pass->constraints.begin(), pass->constraints.end(),
                                      [&](const CellConstraint& c) { return c.column == column; });
      if (!used && !tested) continue;
      pass->slots[size_t(column)] = int(request.columns.size());
      request.columns.push_back(column);
    }
    if (!pass->constraints.empty()) {
      auto test = std::make_shared<RowTest>();
      for (const CellConstraint& constraint : pass->constraints) {
        const int slot = pass->slots[size_t(constraint.column)];
        test->cells.emplace_back(constraint, slot);
        if (constraint.isTextEquality()) request.mustEqual.emplace_back(size_t(slot), constraint.text());
      }
      request.keep = [test = std::shared_ptr<const RowTest>(std::move(test))](std::span<const std::string_view> cells) {
        for (const TestedCell& tested : test->cells) {
          if (!tested.constraint.mayPass(cells[size_t(tested.slot)])) return false;
        }
        return true;
      };
    }
    request.stopReason = [&context]() -> std::optional<std::string> {
      if (!context.control || !context.control->shouldStop(0)) return std::nullopt;
      return context.control->reason().value_or(QueryControl::kCancelledMessage);
    };
    pass->scan = context.source->scan(std::move(request));
    // A source read row by row.
    if (!pass->scan) return SQLITE_OK;
    self->pass = pass.release();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& error) {
    return failWith(cursor, error.what());
  }
  return advance(cursor);
}

int next(sqlite3_vtab_cursor* cursor) {
  if (!cursor) return SQLITE_OK;
  auto* self = reinterpret_cast<Cursor*>(cursor);
  if (self->pass) return self->pass->atEnd ? SQLITE_OK : advance(cursor);
  self->row += 1;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) {
  if (!cursor) return 1;
  auto* self = reinterpret_cast<Cursor*>(cursor);
  if (self->pass) return self->pass->atEnd;
  return self->row >= contextOf(cursor)->source->rowCount();
}

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* result, int index) {
  if (!cursor) return SQLITE_ERROR;
  auto* self = reinterpret_cast<Cursor*>(cursor);
  VTableContext& context = *contextOf(cursor);
  try {
    std::string_view cell;
    if (Pass* pass = self->pass) {
      if (pass->row.error) {
        sqlite3_result_error(result, pass->row.error->c_str(), -1);
        return SQLITE_ERROR;
      }
      const int slot = index >= 0 && size_t(index) < pass->slots.size() ? pass->slots[size_t(index)] : -1;
      if (slot >= 0) {
        cell = pass->row.cells[size_t(slot)];
      } else if (index >= 0 && size_t(index) < pass->slots.size()) {
        // A column SQLite did not announce: read the whole row.
        cell = context.row(pass->row.index)[size_t(index)];
      }
    } else {
      const std::vector<std::string>& cells = context.row(self->row);
      cell = index >= 0 && size_t(index) < cells.size() ? std::string_view(cells[size_t(index)]) : "";
    }
    return context.numericValues.result(cell, result);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(result);
    return SQLITE_NOMEM;
  } catch (const std::exception& error) {
    sqlite3_result_error(result, error.what(), -1);
    return SQLITE_ERROR;
  }
}

int rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
  if (!cursor) return SQLITE_ERROR;
  auto* self = reinterpret_cast<Cursor*>(cursor);
  if (out) *out = self->pass ? self->pass->row.index : self->row;
  return SQLITE_OK;
}

// Never called: every write is refused while it is prepared. Having the entry makes SQLite compile a
// write to the table instead of refusing it itself, so the refusal reaches the user as the one
// read-only message.
int refuseUpdate(sqlite3_vtab*, int, sqlite3_value**, sqlite3_int64*) { return SQLITE_READONLY; }

sqlite3_module makeModule() {
  sqlite3_module module{};
  module.iVersion = 1;
  module.xCreate = connect;
  module.xConnect = connect;
  module.xBestIndex = bestIndex;
  module.xDisconnect = disconnect;
  module.xDestroy = disconnect;
  module.xOpen = openCursor;
  module.xClose = closeCursor;
  module.xFilter = filter;
  module.xNext = next;
  module.xEof = eof;
  module.xColumn = column;
  module.xRowid = rowid;
  module.xUpdate = refuseUpdate;
  return module;
}

}  // namespace

const sqlite3_module* quarnTableModule() {
  static const sqlite3_module module = makeModule();
  return &module;
}

}  // namespace quarn
