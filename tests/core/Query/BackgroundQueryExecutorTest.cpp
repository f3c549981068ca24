/*
 * Runs a query that succeeds, one that is refused and one cancelled beforehand, and checks that
 * each completes exactly once, with rows or with a QueryError. The test thread adopts the main
 * queue and then has to run it itself, since the completion is delivered there.
 */
#include "Query/BackgroundQueryExecutor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Dispatch.h"
#include "support/TableSupport.h"

using namespace quarn;
using namespace std::chrono_literals;

namespace {

struct Completion {
  int calls = 0;
  bool onMainThread = true;
  std::optional<QueryOutcome> outcome;
};

Completion await(std::shared_ptr<TabularSource> source, const std::string& sql, std::shared_ptr<QueryControl> control) {
  Completion completion;
  BackgroundQueryExecutor().execute(std::move(source), sql, std::move(control), [&](QueryOutcome outcome) {
    ++completion.calls;
    // Once false this stays false, so a later call on the right thread cannot hide an earlier one
    // on the wrong thread.
    completion.onMainThread = completion.onMainThread && MainQueue::isMainThread();
    completion.outcome = std::move(outcome);
  });
  EXPECT_TRUE(MainQueue::runUntil([&] { return completion.calls > 0; }, 60s));
  // Runs what is still queued, so that a second completion would be counted before the callers
  // check that calls is 1.
  MainQueue::drain();
  return completion;
}

TEST(BackgroundQueryExecutorTest, CompletesOnceOnTheMainQueue) {
  MainQueue::adoptCurrentThread();
  auto table = test::csvTable("name,n\na,1\nb,2\nc,3\n");
  // The row a,1 fails n >= 2, which leaves b and c in table order.
  Completion done = await(table, "SELECT name FROM data WHERE n >= 2", std::make_shared<QueryControl>());
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.onMainThread);
  ASSERT_TRUE(std::holds_alternative<QueryResult>(*done.outcome));
  EXPECT_EQ(std::get<QueryResult>(*done.outcome).rows, (std::vector<std::vector<std::string>>{{"b"}, {"c"}}));

  Completion failed = await(table, "DROP TABLE data", std::make_shared<QueryControl>());
  EXPECT_EQ(failed.calls, 1);
  ASSERT_TRUE(std::holds_alternative<QueryError>(*failed.outcome));
  EXPECT_EQ(std::get<QueryError>(*failed.outcome).message, "Only read-only SQL queries are supported");

  auto cancelled = std::make_shared<QueryControl>();
  // Cancelling before the query is handed over makes the result independent of timing.
  cancelled->cancel();
  Completion stopped = await(table, "SELECT 1", cancelled);
  EXPECT_EQ(stopped.calls, 1);
  ASSERT_TRUE(std::holds_alternative<QueryError>(*stopped.outcome));
  EXPECT_EQ(std::get<QueryError>(*stopped.outcome).message, "Query cancelled");
}

}  // namespace
