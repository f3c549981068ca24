#include "Query/VTableContext.h"

#include <cstring>
#include <new>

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

struct Cursor {
  sqlite3_vtab_cursor base;
  int64_t row;
};
static_assert(sizeof(Cursor) == 16);

VTableContext* contextOf(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<Table*>(cursor->pVtab)->context; }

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

int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  if (info) info->estimatedCost = 1'000'000;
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

int closeCursor(sqlite3_vtab_cursor* cursor) {
  sqlite3_free(cursor);
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  if (cursor) reinterpret_cast<Cursor*>(cursor)->row = 0;
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
  if (cursor) reinterpret_cast<Cursor*>(cursor)->row += 1;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) {
  if (!cursor) return 1;
  return reinterpret_cast<Cursor*>(cursor)->row >= contextOf(cursor)->source->rowCount();
}

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* result, int index) {
  if (!cursor) return SQLITE_ERROR;
  VTableContext& context = *contextOf(cursor);
  try {
    const std::vector<std::string>& cells = context.row(reinterpret_cast<Cursor*>(cursor)->row);
    std::string_view cell = index >= 0 && size_t(index) < cells.size() ? std::string_view(cells[size_t(index)]) : "";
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
  if (out) *out = reinterpret_cast<Cursor*>(cursor)->row;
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
