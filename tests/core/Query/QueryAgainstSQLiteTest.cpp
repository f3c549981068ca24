// Queries over random CSV tables run three ways: through the table lens's source as the panel runs
// them (columns parsed on demand, comparisons tested on the records in parallel batches, a record
// index possibly still running), through the same source read row by row with every cell parsed,
// and through an ordinary SQLite table holding the same cells, each typed by SQLite's own
// statement. All three give the same rows, cells and types, and the first two the same errors.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "Lenses/OffsetRowSource.h"
#include "Query/QueryEngine.h"
#include "Query/SQLiteNumericValues.h"
#include "Storage/LocalFileProvider.h"
#include "Tabular/CSVParser.h"
#include "platform/Dispatch.h"
#include "support/TableSupport.h"
#include "support/TappedRows.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

namespace {

// The same table without its pass: SQLite reads it row by row, every cell parsed.
class RowByRow final : public TabularSource {
 public:
  explicit RowByRow(std::shared_ptr<TabularSource> base) : base_(std::move(base)) {}
  const std::vector<std::string>& columnNames() const override { return base_->columnNames(); }
  int64_t rowCount() const override { return base_->rowCount(); }
  std::optional<std::string> preparationError() const override { return base_->preparationError(); }
  std::vector<std::string> row(int64_t index) override { return base_->row(index); }

 private:
  std::shared_ptr<TabularSource> base_;
};

// What a run gave: its rows, or its error.
struct Outcome {
  Rows rows;
  std::string error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (!outcome.error.empty()) return out << "error: " << outcome.error;
  out << outcome.rows.size() << " rows:";
  for (size_t i = 0; i < std::min<size_t>(outcome.rows.size(), 8); ++i) {
    out << " [";
    for (const std::string& cell : outcome.rows[i]) out << cell << "|";
    out << "]";
  }
  return out;
}

Outcome run(std::shared_ptr<TabularSource> source, const std::string& sql, QueryControl& control) {
  try {
    QueryEngine engine;
    engine.attach(std::move(source));
    return {engine.run(sql, 1'000'000, 1 << 30, control).rows, ""};
  } catch (const QueryError& error) {
    return {{}, error.message};
  }
}

Outcome run(std::shared_ptr<TabularSource> source, const std::string& sql) {
  QueryControl control(INT64_MAX, QueryControl::uptimeSeconds() + 1e9);
  return run(std::move(source), sql, control);
}

// An ordinary table `data` with the same cells, each typed by the statement SQLite's own NUMERIC
// affinity answers, and the same rowids.
class ReferenceTable {
 public:
  ReferenceTable(TabularSource& source) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_create_function(db_, "typed", 1, SQLITE_UTF8, &values_, typed, nullptr, nullptr);
    const std::vector<std::string> columns = QueryEngine::uniqueColumnNames(source.columnNames());
    std::string create = "CREATE TABLE data(", insert = "INSERT INTO data(rowid";
    std::string values = "VALUES (?1";
    for (size_t i = 0; i < columns.size(); ++i) {
      create += (i ? ", \"" : "\"") + columns[i] + "\" NUMERIC";
      insert += ", \"" + columns[i] + "\"";
      values += ", typed(?" + std::to_string(i + 2) + ")";
    }
    EXPECT_EQ(sqlite3_exec(db_, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, (insert + ") " + values + ")").c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t row = 0; row < source.rowCount(); ++row) {
      const std::vector<std::string> cells = source.row(row);
      sqlite3_bind_int64(statement, 1, row);
      for (size_t i = 0; i < columns.size(); ++i) {
        const std::string cell = i < cells.size() ? cells[i] : "";
        sqlite3_bind_text(statement, int(i) + 2, cell.data(), int(cell.size()), SQLITE_TRANSIENT);
      }
      EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
      sqlite3_reset(statement);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(statement);
  }
  ~ReferenceTable() { sqlite3_close(db_); }

  Outcome run(const std::string& sql) {
    Outcome outcome;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return {{}, sqlite3_errmsg(db_)};
    }
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      Strings row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row.emplace_back(text ? std::string(text, size_t(sqlite3_column_bytes(statement, i))) : "");
      }
      outcome.rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE) outcome = {{}, sqlite3_errmsg(db_)};
    sqlite3_finalize(statement);
    return outcome;
  }

 private:
  static void typed(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    static_cast<SQLiteNumericValues*>(sqlite3_user_data(context))
        ->resultThroughStatement(std::string_view(text ? text : "", size_t(sqlite3_value_bytes(args[0]))), context);
  }

  SQLiteNumericValues values_;
  sqlite3* db_ = nullptr;
};

// Cells of every kind the typing and the comparisons tell apart.
std::string randomCell(std::mt19937_64& random) {
  static const Strings fixed = {"",          "0",     "-0",    "3.0",        "2.50",   "1e3",     "2E-2",    " 42",
                                "7 ",        "+5",    "0x10",  "city1",      "city2",  "City1",   "abc",     "zeta",
                                "\xC3\xA9t\xC3\xA9", "x\xff", "\"a, b\"", "\"say \"\"hi\"\"\"", "\"12\"", "\"\"",
                                "9223372036854775807", "-9223372036854775808", "9223372036854775808", "12abc",
                                "123456789.12345678", "0.1", "-7"};
  switch (random() % 4) {
    case 0: return std::to_string(int(random() % 21) - 10);
    case 1: return std::to_string(int(random() % 2001) - 1000) + "." + std::to_string(random() % 100);
    default: return fixed[random() % fixed.size()];
  }
}

std::string randomCSV(std::mt19937_64& random, int columns, int records) {
  std::string csv;
  for (int c = 0; c < columns; ++c) csv += (c ? ",c" : "c") + std::to_string(c);
  csv += "\n";
  for (int r = 0; r < records; ++r) {
    // Mostly whole records; some short, some long, some empty.
    const int fields = random() % 10 == 0 ? int(random() % size_t(columns + 2)) : columns;
    for (int f = 0; f < fields; ++f) csv += (f ? "," : "") + randomCell(random);
    csv += random() % 7 == 0 ? "\r\n" : "\n";
  }
  return csv;
}

std::string literal(std::mt19937_64& random, const Strings& seen) {
  static const Strings fixed = {"NULL", "''", "'5'", "' 5'", "5", "-3", "2.5", "0", "-0.0", "'city1'", "'City1'",
                                "'abc'", "x'41'", "9223372036854775807", "-9223372036854775808", "1e300",
                                "'9223372036854775808'", "'12abc'", "'\xC3\xA9t\xC3\xA9'"};
  if (random() % 2 && !seen.empty()) {
    std::string cell = seen[random() % seen.size()];
    std::string quoted = "'";
    for (char c : cell) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  }
  return fixed[random() % fixed.size()];
}

std::string randomTest(std::mt19937_64& random, int columns, const Strings& seen) {
  static const Strings ops = {"=", "==", "<", "<=", ">", ">=", "IS", "IS NOT", "!=", "<>"};
  const std::string column = "c" + std::to_string(random() % size_t(columns));
  switch (random() % 8) {
    case 0: return literal(random, seen) + " " + ops[random() % 6] + " " + column;
    case 1: return column + " BETWEEN " + literal(random, seen) + " AND " + literal(random, seen);
    case 2: return column + " IN (" + literal(random, seen) + ", " + literal(random, seen) + ")";
    case 3: return column + " = " + literal(random, seen) + " COLLATE NOCASE";
    default: return column + " " + ops[random() % ops.size()] + " " + literal(random, seen);
  }
}

std::string randomQuery(std::mt19937_64& random, int columns, const Strings& seen) {
  const std::string a = "c" + std::to_string(random() % size_t(columns));
  const std::string b = "c" + std::to_string(random() % size_t(columns));
  const std::string where = randomTest(random, columns, seen);
  switch (random() % 5) {
    case 0: return "SELECT rowid, " + a + ", typeof(" + a + ") FROM data WHERE " + where;
    case 1:
      return "SELECT count(*), sum(" + a + "), min(" + b + "), max(" + b + "), typeof(max(" + b + ")) FROM data WHERE " +
             where + " AND " + randomTest(random, columns, seen);
    case 2: return "SELECT * FROM data WHERE " + where + " OR " + randomTest(random, columns, seen);
    case 3: return "SELECT " + a + ", count(*) FROM data WHERE " + where + " GROUP BY 1 ORDER BY 1";
    default: return "SELECT rowid FROM data WHERE NOT (" + where + ") LIMIT 50";
  }
}

std::shared_ptr<TableLensQuerySource> tableOver(std::shared_ptr<RowSource> records,
                                                std::shared_ptr<DocumentByteReader> reader, std::string_view csv) {
  const std::string header(csv.substr(0, csv.find('\n')));
  return std::make_shared<TableLensQuerySource>(std::move(records), std::move(reader), TableRecordFormat::delimited(','),
                                                CSVParser::fields(test::toBytes(header), ','));
}

struct Compared {
  int total = 0, withRows = 0;
};

// Runs the queries three ways and checks that they agree.
Compared compare(std::shared_ptr<TabularSource> table, ReferenceTable& reference, const Strings& queries) {
  auto rowByRow = std::make_shared<RowByRow>(table);
  Compared compared;
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    const Outcome passed = run(table, sql);
    EXPECT_EQ(passed, run(rowByRow, sql));
    if (passed.error.empty()) {
      EXPECT_EQ(passed, reference.run(sql));
    }
    ++compared.total;
    compared.withRows += !passed.rows.empty();
  }
  return compared;
}

Strings cellsOf(TabularSource& table) {
  Strings seen;
  for (int64_t row = 0; row < std::min<int64_t>(table.rowCount(), 400); ++row) {
    for (std::string& cell : table.row(row)) seen.push_back(std::move(cell));
  }
  return seen;
}

TEST(QueryAgainstSQLiteTest, RandomTablesGiveTheSameRowsAllThreeWays) {
  std::mt19937_64 random(2024);
  Compared compared;
  for (int round = 0; round < 8; ++round) {
    const int columns = 1 + int(random() % 4);
    const std::string csv = randomCSV(random, columns, 50 + int(random() % 300));
    // Short reads, so a batch's one read of its records is continued.
    auto reader = std::make_shared<test::ScriptedReader>(test::toBytes(csv), 1 + int64_t(random() % 700));
    auto table = test::csvTable(reader);
    ReferenceTable reference(*table);
    const Strings seen = cellsOf(*table);
    Strings queries;
    for (int q = 0; q < 120; ++q) queries.push_back(randomQuery(random, columns, seen));
    const Compared round_ = compare(table, reference, queries);
    compared.total += round_.total;
    compared.withRows += round_.withRows;
  }
  // The comparisons mean something: most queries find rows.
  EXPECT_GT(compared.withRows, compared.total / 2);
}

// Enough records for batches on worker threads, read while their index is still running: the first
// query starts before the index does.
TEST(QueryAgainstSQLiteTest, ALargeTableReadWhileItsIndexRunsGivesTheSameRows) {
  std::mt19937_64 random(77);
  const int columns = 3;
  const std::string csv = randomCSV(random, columns, 60'000);
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(csv));
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', 65'536, std::make_shared<test::ManualScheduler>());
  auto growing = tableOver(std::make_shared<OffsetRowSource>(index)->growingSnapshot(), reader, csv);
  auto finished = test::csvTable(reader);
  ReferenceTable reference(*finished);
  const Strings seen = cellsOf(*finished);

  const std::string first = "SELECT count(*), sum(c0), max(c1), min(c2) FROM data WHERE c1 >= 0 AND c2 <> 'abc'";
  auto early = std::async(std::launch::async, [&] { return run(growing, first); });
  std::this_thread::sleep_for(20ms);
  index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
  const Outcome answer = early.get();
  EXPECT_EQ(answer, reference.run(first));
  ASSERT_EQ(answer.rows.size(), 1u);
  EXPECT_GT(std::stoll(answer.rows[0][0]), 10'000);

  Strings queries;
  for (int q = 0; q < 30; ++q) queries.push_back(randomQuery(random, columns, seen));
  compare(growing, reference, queries);
}

// Cities, amounts and notes, some notes quoted over many lines (long enough that chunks of the
// record index begin inside them), some records short or ending in CR LF; with `tooLong`, one
// record past the query's limit on a record's bytes.
std::string citiesCSV(int records, bool tooLong) {
  std::mt19937_64 random(records);
  std::string csv = "id,city,amount,note\n";
  for (int i = 0; i < records; ++i) {
    csv += std::to_string(i);
    if (i % 97 != 5) {
      csv += ",city" + std::to_string(i % 13) + ",";
      csv += i % 31 == 0 ? std::string() : std::to_string(int(random() % 200'000) - 50'000) + "." +
                                                std::to_string(random() % 10) + std::to_string(random() % 10);
      if (i % 40 == 0) {
        csv += ",\"" + std::string(random() % 3000, 'n') + "\n\n, \"\"x\"\"\n" + std::string(random() % 3000, 'm');
        csv += "\"";
      } else if (i % 6 == 0) {
        csv += ",\"late,\n \"\"rerouted\"\"\"";
      } else {
        csv += ",on time";
      }
    }
    if (tooLong && i == records / 2) csv += std::string(TableLensQuerySource::kMaxRecordBytes, 'w');
    csv += i % 7 == 0 ? "\r\n" : "\n";
  }
  return csv;
}

// The answers of the table read while its record index runs on four threads, its helpers parsing
// the records they find for the query (the query asking before the pass starts, or while it runs),
// are those of the finished table read one row at a time on the query's thread.
TEST(QueryAgainstSQLiteTest, QueriesWhileTheIndexRunsOnHelpersAnswerAsOneRowAtATime) {
  const Strings queries = {
      "SELECT count(*) FROM data",
      "SELECT count(*), sum(amount) FROM data WHERE city = 'city5'",
      "SELECT count(*), total(amount), min(amount), max(amount) FROM data WHERE amount >= 500",
      "SELECT min(id), max(id), avg(amount) FROM data WHERE note LIKE '%rerouted%'",
      "SELECT city, count(*), sum(amount), min(note) FROM data GROUP BY city ORDER BY city",
      "SELECT count(*) FROM data WHERE note = 'late,\n \"rerouted\"'",
      "SELECT id, length(note) FROM data WHERE note <> 'on time' LIMIT 20",
      "SELECT id FROM data WHERE city = 'city7' AND amount < 100 ORDER BY id DESC LIMIT 5",
      "SELECT sum(length(note)), max(rowid), count(amount) FROM data",
      "SELECT * FROM data WHERE id % 997 = 0",
      "SELECT rowid, id, city FROM data LIMIT 3 OFFSET 1000",
      "SELECT count(*) FROM data WHERE city IS NULL OR city = ''",
      "SELECT count(*), min(rowid - id), max(rowid - id) FROM data WHERE amount > 0",
  };
  test::TempDir dir;
  int scanned = 0;
  for (const bool tooLong : {false, true}) {
    const std::string csv = citiesCSV(30'000, tooLong);
    const auto path = dir / (tooLong ? "long.csv" : "cities.csv");
    test::writeFile(path, csv);
    auto document = test::openIndexed(std::make_shared<LocalFileProvider>(path));
    auto reader = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*document});
    auto oneAtATime = std::make_shared<RowByRow>(test::csvTable(reader));
    for (const bool startedFirst : {false, true}) {
      for (const std::string& sql : queries) {
        SCOPED_TRACE(sql + (tooLong ? ", a record too long" : "") + (startedFirst ? ", index started first" : ""));
        auto index =
            std::make_shared<CSVRecordIndex>(reader, ',', 16'384, std::make_shared<test::ManualScheduler>(), 4);
        auto rows = std::make_shared<test::TappedRows>(std::make_shared<OffsetRowSource>(index)->growingSnapshot());
        auto table = tableOver(rows, reader, csv);
        auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
        if (startedFirst) index->build(queue);
        auto answer = std::async(std::launch::async, [&] { return run(table, sql); });
        if (!startedFirst) {
          std::this_thread::sleep_for(10ms);
          index->build(queue);
        }
        const Outcome expected = run(oneAtATime, sql);
        EXPECT_EQ(answer.get(), expected);
        if (!tooLong) {
          EXPECT_EQ(expected.error, "");
        }
        // The index goes on to the end after the query is done with it.
        queue->sync([] {});
        EXPECT_TRUE(index->isComplete());
        scanned += rows->watch->scannedStretches;
      }
    }
  }
  EXPECT_GT(scanned, 100);
}

// A record that cannot be read fails a statement that reads it, also when the comparison handed to
// the table would have rejected it, and not one that reads no cell of it.
TEST(QueryAgainstSQLiteTest, UnreadableRecordsFailTheStatementsThatReadThem) {
  std::string csv = "v,w\n";
  for (int i = 0; i < 40'000; ++i) csv += std::to_string(i % 10) + ",x\n";
  csv += std::string(262'145, 'b') + ",y\n1,z\n";
  auto table = test::csvTable(csv);
  auto rowByRow = std::make_shared<RowByRow>(table);
  const std::string tooLong = "SQL record 40001 exceeds the 262144-byte query limit. No partial value was used.";
  struct Case {
    std::string sql, error;
  };
  for (const Case& c : std::vector<Case>{{"SELECT count(*) FROM data WHERE v = 3", tooLong},
                                         {"SELECT count(*) FROM data WHERE w = 'nothing'", tooLong},
                                         {"SELECT count(*) FROM data", ""},
                                         {"SELECT count(*) FROM data WHERE rowid < 100 AND v = 3", ""},
                                         {"SELECT v FROM data WHERE rowid >= 40000", tooLong}}) {
    SCOPED_TRACE(c.sql);
    const Outcome passed = run(table, c.sql);
    EXPECT_EQ(passed.error, c.error);
    EXPECT_EQ(passed, run(rowByRow, c.sql));
  }
}

// Rows the table rejects before SQLite sees them cost what SQLite would have spent on them, so a
// budget that stops reading row by row stops the pass too.
TEST(QueryAgainstSQLiteTest, RejectedRowsCountAgainstTheBudget) {
  std::string csv = "v\n";
  for (int i = 0; i < 100'000; ++i) csv += "a\n";
  auto table = test::csvTable(csv);
  for (const std::shared_ptr<TabularSource>& source :
       {std::shared_ptr<TabularSource>(table), std::shared_ptr<TabularSource>(std::make_shared<RowByRow>(table))}) {
    QueryControl control(250'000, QueryControl::uptimeSeconds() + 1e9);
    EXPECT_EQ(run(source, "SELECT count(*) FROM data WHERE v = 'b'", control).error, QueryControl::kExceededMessage);
  }
}

// A pass waiting for rows of an index still running ends with the run's stop, with the index's own
// failure, or with the still-indexing message once the index is cancelled.
TEST(QueryAgainstSQLiteTest, WaitingForAnIndexEndsWithItsStopOrItsFailure) {
  std::string csv = "v\n";
  for (int i = 0; i < 50'000; ++i) csv += std::to_string(i) + "\n";
  auto stalling = std::make_shared<test::ScriptedReader>(test::toBytes(csv), INT64_MAX, [](int64_t from) {
    return std::optional<int64_t>(std::max<int64_t>(100'000 - from, 0));
  });
  struct Case {
    std::string name;
    std::function<void(CSVRecordIndex&, QueryControl&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cancelled run", [](CSVRecordIndex&, QueryControl& control) { control.cancel(); }, "Query cancelled"},
      {"cancelled index", [](CSVRecordIndex& index, QueryControl&) { index.cancel(); },
       CSVRecordIndex::kStillIndexingMessage},
      {"stalled index",
       [](CSVRecordIndex& index, QueryControl&) { index.build(std::make_shared<SerialQueue>(queueLabel(".csv"))); },
       "Could not read the document at byte 100000. Reopen the file to retry."},
  };
  // Read from the published records, or parsed by the index's helpers.
  for (const int threads : {1, 4}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", index threads " + std::to_string(threads));
    auto index =
        std::make_shared<CSVRecordIndex>(stalling, ',', 4096, std::make_shared<test::ManualScheduler>(), threads);
    auto table = tableOver(std::make_shared<OffsetRowSource>(index)->growingSnapshot(), stalling, csv);
    QueryControl control(INT64_MAX, QueryControl::uptimeSeconds() + 1e9);
    auto answer = std::async(std::launch::async, [&] { return run(table, "SELECT sum(v) FROM data", control); });
    ASSERT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    c.act(*index, control);
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get().error, c.error);
  }
  }
}

}  // namespace
