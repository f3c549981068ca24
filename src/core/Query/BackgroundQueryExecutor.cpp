/*
 * Hands one query at a time to the global pool and its outcome to the main queue. The pool job
 * calls run, which builds a new engine for each query and turns the errors it catches into a
 * QueryError outcome. The control stays shared with the caller, who can stop the query while it
 * waits or works.
 */
#include "Query/BackgroundQueryExecutor.h"

#include <new>

#include "Query/QueryEngine.h"
#include "platform/Dispatch.h"

namespace quarn {

QueryOutcome BackgroundQueryExecutor::run(std::shared_ptr<TabularSource> source, const std::string& sql,
                                          QueryControl& control) {
  // A query stopped while it waited in the queue ends here, before an engine is built.
  if (control.shouldStop(0)) return QueryError(control.reason().value_or(QueryControl::kCancelledMessage));
  try {
    QueryEngine engine;
    engine.attach(std::move(source));
    return engine.run(sql, kRowCap, kByteCap, control);
  } catch (const QueryError& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return QueryError("Not enough memory to run the query");
  } catch (const std::exception& error) {
    return QueryError(error.what());
  }
}

void BackgroundQueryExecutor::execute(std::shared_ptr<TabularSource> source, std::string sql,
                                      std::shared_ptr<QueryControl> control,
                                      std::function<void(QueryOutcome)> completion) {
  GlobalQueue::async([source = std::move(source), sql = std::move(sql), control = std::move(control),
                      completion = std::move(completion)]() mutable {
    auto outcome = std::make_shared<QueryOutcome>(run(std::move(source), sql, *control));
    // The inner lambda is const, yet the outcome can still be moved out through the shared
    // pointer.
    MainQueue::async([completion = std::move(completion), outcome] { completion(std::move(*outcome)); });
  });
}

}  // namespace quarn
