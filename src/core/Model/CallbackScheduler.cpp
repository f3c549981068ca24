/*
 * Moves each callback into the main queue's asynchronous submission and keeps no state.
 */
#include "Model/CallbackScheduler.h"

#include "platform/Dispatch.h"

namespace quarn {

void MainQueueScheduler::schedule(std::function<void()> callback) { MainQueue::async(std::move(callback)); }

}  // namespace quarn
