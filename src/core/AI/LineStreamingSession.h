#pragma once
// One streamed request to a language-model service, shared by the three clients: a POST through
// libcurl on a thread of the global pool, the reply body read line by line into events by the
// client's parser, HTTP and network failures turned into one error in words, and every event
// delivered on the main queue in order. Exactly one terminal event (an error or the end) reaches
// the caller, and nothing after it; after cancel() nothing at all.
//
// Limits: no total time limit, only inactivity (less than a byte a second for the limit, and as
// long to connect); no redirect is followed; an error body keeps its first 1 MiB; a line longer
// than 16 MiB ends the request. Nothing of a request is ever logged.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "AI/AIConfig.h"
#include "AI/AIProvider.h"
#include "AI/ReplyLineReader.h"
#include "AI/SecretStore.h"
#include "AI/StreamJSON.h"

namespace quarn {

// The common form of the clients' requests: POST to the endpoint with "content-type:
// application/json", the client's own headers and a compact JSON body.
struct StreamRequest {
  std::string url;
  // Besides "content-type"; sent as given.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The schemes the transfer may use, as libcurl spells them ("https", "http,https").
  std::string protocols = "https";
};

struct StreamOptions {
  // The request fails when less than a byte a second arrives for this long; connecting too.
  std::chrono::seconds inactivityLimit{60};
  // Trusted instead of the system's certificate authorities; tests only.
  std::optional<std::filesystem::path> caFile;
  size_t maxLineBytes = LineCutter::kMaxLineBytes;
};

class LineStreamingSession final : public AICancellable, public std::enable_shared_from_this<LineStreamingSession> {
 public:
  static constexpr size_t kMaxErrorBodyBytes = size_t(1) << 20;

  using Options = StreamOptions;

  using EventSink = std::function<void(const AIEvent&)>;

  // onEvent runs on the main queue.
  static std::shared_ptr<LineStreamingSession> make(EventSink onEvent, ReplyLineParser parse, Options options = {});
  ~LineStreamingSession() override;

  // Starts the transfer on the global pool. Once per session.
  void start(StreamRequest request);
  // The same with the request made on the pool first; a message instead of a request ends the
  // session with that error, without a transfer.
  void start(std::function<std::variant<StreamRequest, std::string>()> prepare);
  // Stops the transfer within about a second; no event is delivered from now on.
  void cancel() override;

  // "<message> (HTTP <status>)" from {"error": {"message": …}} or {"error": "…"}, else
  // "Request failed (HTTP <status>).".
  static std::string httpErrorMessage(long status, std::string_view body);

  // A new session, started: what a client's send returns.
  static std::shared_ptr<AICancellable> startNew(StreamRequest request, EventSink onEvent, ReplyLineParser parse,
                                                 Options options = {});

  // A client whose requests carry a key: a new session whose lines one new Parser reads. The
  // request is made on the pool, where the key is read (a keyring may take long to answer, or ask
  // the user to unlock it first). Without a request (no key stored) the error is noKeyMessage,
  // towards an endpoint a key may not go to the insecure-key error, both without a transfer.
  template <typename Parser>
  static std::shared_ptr<AICancellable> startWithKey(AIProviderKind kind,
                                                     std::function<std::optional<StreamRequest>()> makeRequest,
                                                     const char* noKeyMessage, EventSink onEvent, Options options);

 private:
  LineStreamingSession(EventSink onEvent, ReplyLineParser parse, Options options);

  // What libcurl calls back on the transfer's thread.
  struct Transfer;
  void run(const StreamRequest& request);
  // Adds the event unless a terminal one went before; true once the request has ended.
  bool collect(AIEvent event, std::vector<AIEvent>& batch);
  void deliver(std::vector<AIEvent> batch);


  const EventSink onEvent_;
  const Options options_;
  ReplyLineReader reader_;
  // Touched only by the transfer's thread.
  long statusCode_ = 0;
  std::string errorBody_;
  bool finished_ = false;
  bool started_ = false;
  // Set by cancel() on the main thread; read by the transfer and by deliveries on the main queue.
  std::atomic<bool> cancelled_{false};
};

// The server-sent-event line rule: a line that begins with "data:" carries, after spaces and
// tabs (not carriage returns) are trimmed, either "[DONE]" (the end) or a JSON object handed to
// `event`. Every other line, and a payload that is not a JSON object, gives nothing.
namespace StreamLineParser {

template <typename ObjectEvent>
void sse(std::string_view line, StreamJSON::Document& scratch, ObjectEvent&& event, std::vector<AIEvent>& out);

// The payload of a "data:" line, trimmed; nothing for any other line.
inline std::optional<std::string_view> ssePayload(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  std::string_view rest = line.substr(5);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return rest;
}
// The rule from the payload on.
template <typename ObjectEvent>
void ssePayloadEvent(std::string_view payload, StreamJSON::Document& scratch, ObjectEvent&& event,
                     std::vector<AIEvent>& out);

}  // namespace StreamLineParser

// Where a request may carry an API key: over https anywhere, over plain http only to this computer.
namespace AIEndpoint {

// https; or http to 127.0.0.0/8, ::1 or "localhost".
bool maySendKeyTo(const std::string& url);
// "The API key is only sent over https (plain http only to this computer): check ai.<kind>.endpoint."
std::string insecureKeyMessage(AIProviderKind kind);
// The schemes a request to the endpoint may use: just the endpoint's own scheme when a key goes
// along, http or https otherwise.
std::string protocols(const std::string& url, bool carriesKey);

}  // namespace AIEndpoint

// The body of a request: compact JSON, ill-formed UTF-8 in any string replaced.
std::string compactJSON(const nlohmann::json& body);

// The common request to the configuration's endpoint with the key read now from the store and
// placed by `withKey` (which adds the headers and the body); nothing when no key, or an empty one,
// is stored.
template <typename WithKey>
std::optional<StreamRequest> requestWithKey(const AIConfig& config, const SecretStore* secrets, WithKey&& withKey) {
  std::optional<std::string> key = secrets ? secrets->read() : std::nullopt;
  if (!key || key->empty()) return std::nullopt;
  StreamRequest request;
  request.url = config.endpoint;
  request.protocols = AIEndpoint::protocols(config.endpoint, true);
  withKey(request, std::move(*key));
  return request;
}

template <typename Parser>
std::shared_ptr<AICancellable> LineStreamingSession::startWithKey(
    AIProviderKind kind, std::function<std::optional<StreamRequest>()> makeRequest, const char* noKeyMessage,
    EventSink onEvent, Options options) {
  auto parser = std::make_shared<Parser>();
  std::shared_ptr<LineStreamingSession> session = make(
      std::move(onEvent), [parser](std::string_view line, std::vector<AIEvent>& out) { parser->parse(line, out); },
      std::move(options));
  session->start([kind, makeRequest = std::move(makeRequest),
                  noKeyMessage]() -> std::variant<StreamRequest, std::string> {
    std::optional<StreamRequest> request = makeRequest();
    if (!request) return std::string(noKeyMessage);
    if (!AIEndpoint::maySendKeyTo(request->url)) return AIEndpoint::insecureKeyMessage(kind);
    return std::move(*request);
  });
  return session;
}

template <typename ObjectEvent>
void StreamLineParser::sse(std::string_view line, StreamJSON::Document& scratch, ObjectEvent&& event,
                           std::vector<AIEvent>& out) {
  if (const std::optional<std::string_view> payload = ssePayload(line))
    ssePayloadEvent(*payload, scratch, std::forward<ObjectEvent>(event), out);
}

template <typename ObjectEvent>
void StreamLineParser::ssePayloadEvent(std::string_view payload, StreamJSON::Document& scratch, ObjectEvent&& event,
                                       std::vector<AIEvent>& out) {
  if (payload == "[DONE]") {
    out.push_back(AIEvent::done());
    return;
  }
  if (!scratch.parse(payload)) return;
  const StreamJSON::Value object = scratch.root();
  if (!object.isObject()) return;
  if (std::optional<AIEvent> produced = event(object)) out.push_back(std::move(*produced));
}

}  // namespace quarn
