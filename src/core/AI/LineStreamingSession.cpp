/*
 * Carries out one streamed POST and turns its reply into events on the main queue. Either start
 * hands the session to a worker, and run then sets up libcurl and blocks until the transfer ends.
 * Meanwhile receiveHeader records the status, and receiveBody uses it to choose between keeping an
 * error body and feeding the line reader. Events pass through collect, which lets nothing follow a
 * terminal one, and then through deliver. The status, error body and finished flag belong to the
 * working thread, while the atomic cancelled_ is shared with the caller. The endpoint helpers at
 * the end decide where a key may be sent.
 */
#include "AI/LineStreamingSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "AI/KeyringQueue.h"
#include "Network/CurlHandle.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

struct URLParts {
  std::string scheme;
  std::string host;
};

// Gives the lowercased scheme and host, or nothing when the URL cannot be parsed or libcurl is
// unavailable.
std::optional<URLParts> urlParts(const std::string& url) {
  const CurlLibrary* curl = CurlLibrary::shared();
  // c_str() would end at an embedded zero byte, and only the part before it would be examined.
  if (!curl || url.find('\0') != std::string::npos) return std::nullopt;
  CURLU* parsed = curl->url();
  if (!parsed) return std::nullopt;
  std::optional<URLParts> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  // The flag lets schemes libcurl does not support parse as well, leaving the decision about them
  // to the caller's comparison.
  if (curl->url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl->url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
      curl->url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    parts = URLParts{scheme, host};
    for (char& c : parts->scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : parts->host) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  // Reached on success and failure alike: curl's free accepts null, and the strings were copied
  // into parts beforehand.
  curl->free(scheme);
  curl->free(host);
  curl->url_cleanup(parsed);
  return parts;
}

// Judges the text of the host and resolves nothing, so a name other than "localhost" is refused
// even if it points to this computer.
bool isLoopbackHost(std::string host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // libcurl returns an IPv6 host in brackets, which inet_pton rejects: "[::1]" has 5 characters,
  // and substr(1, 3) leaves "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

}  // namespace

// Lives on run's stack, so the pointer given to libcurl is valid only while run is performing the
// transfer.
struct LineStreamingSession::Transfer {
  LineStreamingSession* session;
  const CurlLibrary* curl;
  CURL* handle;

  static size_t receiveHeader(char* data, size_t size, size_t count, void* context);
  static size_t receiveBody(char* data, size_t size, size_t count, void* context);
  static int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

std::shared_ptr<LineStreamingSession> LineStreamingSession::make(EventSink onEvent, ReplyLineParser parse,
                                                                 Options options) {
  // The constructor is private, out of make_shared's reach. A shared_ptr must own the session,
  // since start and deliver call shared_from_this.
  return std::shared_ptr<LineStreamingSession>(
      new LineStreamingSession(std::move(onEvent), std::move(parse), std::move(options)));
}

// reader_ takes its limit from the member options_, as the parameter has been moved from by then;
// options_ must therefore stay declared before reader_.
LineStreamingSession::LineStreamingSession(EventSink onEvent, ReplyLineParser parse, Options options)
    : onEvent_(std::move(onEvent)), options_(std::move(options)), reader_(std::move(parse), options_.maxLineBytes) {}

LineStreamingSession::~LineStreamingSession() = default;

void LineStreamingSession::start(StreamRequest request) {
  if (started_) return;
  started_ = true;
  // The captured self keeps the session alive until run returns, even if the caller drops its
  // pointer.
  GlobalQueue::async([self = shared_from_this(), request = std::move(request)] { self->run(request); });
}

void LineStreamingSession::start(std::function<std::variant<StreamRequest, std::string>()> prepare) {
  if (started_) return;
  started_ = true;
  // The request is made where keyring calls run; the transfer then runs on the pool.
  KeyringQueue::async([self = shared_from_this(), prepare = std::move(prepare)] {
    std::variant<StreamRequest, std::string> prepared = prepare();
    if (const auto* message = std::get_if<std::string>(&prepared)) {
      std::vector<AIEvent> batch;
      // No transfer follows on this path, so touching finished_ from the keyring's thread does not
      // compete with run.
      self->collect(AIEvent::error(*message, AIErrorKind::transport), batch);
      self->deliver(std::move(batch));
      return;
    }
    // prepare may have waited long for the user; a session cancelled meanwhile makes no
    // connection.
    if (self->cancelled_) return;
    GlobalQueue::async([self, request = std::move(std::get<StreamRequest>(prepared))] { self->run(request); });
  });
}

std::shared_ptr<AICancellable> LineStreamingSession::startNew(StreamRequest request, EventSink onEvent,
                                                              ReplyLineParser parse, Options options) {
  std::shared_ptr<LineStreamingSession> session = make(std::move(onEvent), std::move(parse), std::move(options));
  session->start(std::move(request));
  return session;
}

// Only sets the flag. The body and progress callbacks abort the transfer when they see it, and
// deliver drops events already queued.
void LineStreamingSession::cancel() { cancelled_ = true; }

std::string LineStreamingSession::httpErrorMessage(long status, std::string_view body) {
  const std::string code = std::to_string(status);
  StreamJSON::Document document;
  if (document.parse(body)) {
    const StreamJSON::Value error = document.root()["error"];
    // With status 404, {"error": {"message": "no such model"}} gives "no such model (HTTP 404)". A
    // message that is not a string falls through to the general sentence.
    std::optional<std::string> message = error.isObject() ? error["message"].string() : error.string();
    if (message) return *message + " (HTTP " + code + ")";
  }
  return "Request failed (HTTP " + code + ").";
}

bool LineStreamingSession::collect(AIEvent event, std::vector<AIEvent>& batch) {
  if (finished_) return true;
  // Must be asked before the event is moved into the batch on the next step.
  finished_ = event.isTerminal();
  batch.push_back(std::move(event));
  return finished_;
}

void LineStreamingSession::deliver(std::vector<AIEvent> batch) {
  if (batch.empty()) return;
  MainQueue::async([self = shared_from_this(), batch = std::move(batch)] {
    for (const AIEvent& event : batch) {
      // Tested before each event because onEvent_ may itself cancel: if it does so on the first of
      // three, the other two are dropped.
      if (self->cancelled_) return;
      if (self->onEvent_) self->onEvent_(event);
    }
  });
}

size_t LineStreamingSession::Transfer::receiveHeader(char*, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  // Every status line (a 100 Continue first, then the answer) sets the code; the last one counts.
  long status = 0;
  if (transfer->curl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
    transfer->session->statusCode_ = status;
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

size_t LineStreamingSession::Transfer::receiveBody(char* data, size_t size, size_t count, void* context) {
  LineStreamingSession& self = *static_cast<Transfer*>(context)->session;
  const size_t length = size * count;
  if (self.cancelled_ || self.finished_) return CURL_WRITEFUNC_ERROR;
  if (self.statusCode_ >= 300) {
    // Cannot wrap below zero, as no more than room is ever appended. With 1,048,000 bytes held,
    // room is 576: a chunk of 1,000 adds 576 bytes and ends the transfer.
    const size_t room = kMaxErrorBodyBytes - self.errorBody_.size();
    self.errorBody_.append(data, std::min(length, room));
    // What follows the first MiB is not read at all.
    return length < room ? length : CURL_WRITEFUNC_ERROR;
  }
  std::vector<AIEvent> parsed;
  const bool readable = self.reader_.feed(std::string_view(data, length), parsed);
  std::vector<AIEvent> batch;
  for (AIEvent& event : parsed) {
    if (self.collect(std::move(event), batch)) break;
  }
  // Added after the events parsed from the same chunk, so those still arrive; if one of them was
  // terminal, collect drops this error.
  if (!readable) self.collect(AIEvent::error(ReplyLineReader::kLineTooLongMessage, AIErrorKind::transport), batch);
  self.deliver(std::move(batch));
  // The reply has ended: the rest of the body is not read.
  return self.finished_ ? CURL_WRITEFUNC_ERROR : length;
}

int LineStreamingSession::Transfer::progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->session->cancelled_ ? 1 : 0;
}

void LineStreamingSession::run(const StreamRequest& request) {
  CurlHandle easy(request.protocols.c_str(), options_.inactivityLimit, options_.caFile);
  CURL* handle = easy.get();
  if (!handle) {
    std::vector<AIEvent> batch;
    collect(AIEvent::error(CurlHandle::kUnavailableMessage, AIErrorKind::transport), batch);
    deliver(std::move(batch));
    return;
  }
  const CurlLibrary& curl = easy.library();
  curl_slist* headers = curl.slist_append(nullptr, "content-type: application/json");
  for (const auto& [name, value] : request.headers) headers = curl.slist_append(headers, (name + ": " + value).c_str());
  // No "Expect: 100-continue" wait before a large body.
  headers = curl.slist_append(headers, "Expect:");

  Transfer transfer{this, &curl, handle};
  curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl.easy_setopt(handle, CURLOPT_POST, 1L);
  // The explicit size spares libcurl from looking for a terminating zero. The body is not copied,
  // so request must outlive easy_perform; the task that calls run holds it.
  curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
  curl.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, Transfer::receiveHeader);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  easy.setCallbacks(Transfer::receiveBody, Transfer::progress, &transfer);

  const CURLcode code = curl.easy_perform(handle);
  long status = 0;
  // Zero means no response arrived, and the value the header callback left is kept.
  if (curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) statusCode_ = status;
  const std::string curlText = easy.failureText(code);
  // libcurl uses the header list without copying it, so it is freed only after the transfer.
  curl.slist_free_all(headers);

  // When a terminal event stopped the body early, code is a write error that must not be reported
  // as a second ending.
  if (cancelled_ || finished_) return;
  std::vector<AIEvent> batch;
  // The status is examined before code, because an error body cut at its limit also ends in a
  // write error, and the server's answer should be the one reported.
  if (statusCode_ >= 300) {
    // A redirect is not followed: it ends the request like an error.
    const std::string message = statusCode_ < 400 ? "Request failed (HTTP " + std::to_string(statusCode_) + ")."
                                                  : httpErrorMessage(statusCode_, errorBody_);
    const bool refused = statusCode_ == 401 || statusCode_ == 403;
    collect(AIEvent::error(message, refused ? AIErrorKind::auth : AIErrorKind::transport), batch);
  } else if (code == CURLE_OK) {
    std::vector<AIEvent> parsed;
    reader_.finish(parsed);
    for (AIEvent& event : parsed) {
      if (collect(std::move(event), batch)) break;
    }
    // Has no effect if the reader's last events already held a terminal one; otherwise it supplies
    // the ending for a reply that just stops.
    collect(AIEvent::done(), batch);
  } else {
    collect(AIEvent::error(curlText, AIErrorKind::transport), batch);
  }
  deliver(std::move(batch));
}

bool AIEndpoint::maySendKeyTo(const std::string& url) {
  const std::optional<URLParts> parts = urlParts(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && isLoopbackHost(parts->host);
}

std::string AIEndpoint::insecureKeyMessage(AIProviderKind kind) {
  return "The API key is only sent over https (plain http only to this computer): check " +
         AIConfig::key(kind, "endpoint") + ".";
}

std::string AIEndpoint::protocols(const std::string& url, bool carriesKey) {
  if (!carriesKey) return "http,https";
  const std::optional<URLParts> parts = urlParts(url);
  // An endpoint that cannot be parsed gets "https". This only narrows the schemes; whether the
  // host may receive a key is for maySendKeyTo to say.
  return parts && parts->scheme == "http" ? "http" : "https";
}

std::string compactJSON(const nlohmann::json& body) {
  // The replace handler matters: by default, dump throws on ill-formed UTF-8.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quarn
