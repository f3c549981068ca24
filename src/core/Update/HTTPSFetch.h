#pragma once
// One HTTPS GET through libcurl, blocking the thread that runs it. Only https is spoken, for the
// address and for every redirect (at most 10), with the server's certificate and name checked
// against the system's CA bundle, or a CA file that only tests give. A request has no total time
// limit, only an inactivity limit: a large download on a slow line runs as long as bytes arrive.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::HTTPSFetch {

struct Options {
  // The transfer fails when less than a byte a second arrives for this long; connecting gets as long.
  std::chrono::seconds inactivityLimit{15};
  // Trusted instead of the system's bundle; tests only.
  std::optional<std::filesystem::path> caFile;
  // Set from another thread, it ends the transfer within about a second.
  std::shared_ptr<const std::atomic<bool>> cancelled;
};

struct Result {
  enum class Failure {
    none,
    transport,  // no response: the network, TLS, the inactivity limit (message says which)
    insecure,   // refused an address or redirect that is not https
    cancelled,
    sink,       // the sink stopped the transfer
  };
  Failure failure = Failure::none;
  // What went wrong in words, for a failure.
  std::string message;
  // The last response's status, 0 without one.
  long status = 0;
  // The address the last response came from, after redirects.
  std::string effectiveURL;
  // The last response's Content-Disposition header.
  std::optional<std::string> contentDisposition;

  bool succeeded() const { return failure == Failure::none; }
};

// Body bytes of the last response, in order; returning false stops the transfer.
using Sink = std::function<bool(std::string_view bytes)>;

Result get(const std::string& url, const Options& options, const Sink& sink);

// The scheme of an absolute URL, lowercased; nothing when the text does not parse as one.
std::optional<std::string> schemeOf(const std::string& url);
// Whether the text is an absolute URL whose scheme is one of the given ones ("https"), letter
// case aside.
bool hasScheme(const std::string& url, std::initializer_list<std::string_view> schemes);
// The path of an absolute URL, percent-decoded; nothing when it does not parse or decode.
std::optional<std::string> decodedPath(const std::string& url);

}  // namespace quarn::HTTPSFetch
