#pragma once
// The libcurl handle every request of the program starts from: the library set up once for the
// process, the schemes the request may use (its redirects too) limited, certificates and host names
// checked, an inactivity limit instead of a total one (a long download or reply runs as long as
// bytes arrive; connecting gets as long), no signals, and libcurl's own words for a failure.
// Nothing of a request is ever written out: the handle is never made verbose.
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Network/CurlLibrary.h"

namespace quarn {

class CurlHandle {
 public:
  // `protocols` as libcurl spells them ("https", "http,https"); `caFile` is trusted instead of the
  // system's authorities (tests only).
  CurlHandle(const char* protocols, std::chrono::seconds inactivityLimit,
             const std::optional<std::filesystem::path>& caFile);
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  // Null when libcurl is missing or could not make one.
  CURL* get() const { return handle_; }
  // The library the handle came from; only while get() is not null.
  const CurlLibrary& library() const { return *library_; }
  // The body goes to `write`; `progress`, called at least once a second, stops the transfer by
  // answering non-zero. Both get `context`.
  void setCallbacks(curl_write_callback write, curl_xferinfo_callback progress, void* context);
  // What went wrong, in libcurl's words.
  std::string failureText(CURLcode code) const;

  static constexpr const char* kUnavailableMessage = "The network library could not be started.";

 private:
  const CurlLibrary* library_;
  CURL* handle_;
  char errorText_[CURL_ERROR_SIZE] = "";
};

}  // namespace quarn
