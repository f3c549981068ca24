#pragma once
// Runs a query off the main thread: one job on the global pool that builds an engine, attaches
// the table, runs the statement with the panel's caps and hands the outcome to the main queue,
// exactly once.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Query/QueryControl.h"
#include "Query/QueryResult.h"
#include "Tabular/TabularSource.h"

namespace quarn {

using QueryOutcome = std::variant<QueryResult, QueryError>;

class QueryExecuting {
 public:
  virtual ~QueryExecuting() = default;
  // Returns at once; the completion runs later on the main queue, exactly once.
  virtual void execute(std::shared_ptr<TabularSource> source, std::string sql, std::shared_ptr<QueryControl> control,
                       std::function<void(QueryOutcome)> completion) = 0;
};

class BackgroundQueryExecutor final : public QueryExecuting {
 public:
  static constexpr int64_t kRowCap = 1'000'000;
  static constexpr int64_t kByteCap = 16'777'216;

  void execute(std::shared_ptr<TabularSource> source, std::string sql, std::shared_ptr<QueryControl> control,
               std::function<void(QueryOutcome)> completion) override;

  // The job itself, on the calling thread.
  static QueryOutcome run(std::shared_ptr<TabularSource> source, const std::string& sql, QueryControl& control);
};

}  // namespace quarn
