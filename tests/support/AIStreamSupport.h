#pragma once
// Listening to a streamed request in tests: the events as they arrive on the main queue, waiting
// for the end, and a service's reply scripted for the local HTTP server.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AI/AIEvent.h"
#include "platform/Dispatch.h"
#include "support/LocalHTTPServer.h"

namespace quarn::test {

struct EventLog {
  std::vector<AIEvent> events;

  std::function<void(const AIEvent&)> sink() {
    return [this](const AIEvent& event) { events.push_back(event); };
  }
  size_t terminalCount() const {
    size_t count = 0;
    for (const AIEvent& event : events) count += event.isTerminal() ? 1 : 0;
    return count;
  }
  // Drains the main queue until a terminal event arrived, then a little longer so that anything
  // wrongly sent after it shows too. False when none came in time.
  bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const bool ended = MainQueue::runUntil([this] { return terminalCount() > 0; }, timeout);
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(100));
    return ended;
  }
  const AIEvent* last() const { return events.empty() ? nullptr : &events.back(); }
};

// A 200 reply whose body comes in the given pieces, each after the pause, as chunked encoding.
inline LocalHTTPServer::Response streamedReply(const std::vector<std::string>& pieces,
                                               std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  LocalHTTPServer::Response response;
  response.headers = {{"Content-Type", "text/event-stream"}};
  for (const std::string& piece : pieces) response.body.push_back({piece, pause});
  response.chunked = true;
  return response;
}

}  // namespace quarn::test
