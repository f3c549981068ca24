#include "Network/CurlHandle.h"

#include <mutex>

namespace quarn {

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle::CurlHandle(const char* protocols, std::chrono::seconds inactivityLimit,
                       const std::optional<std::filesystem::path>& caFile)
    : handle_((initializeCurlOnce(), curl_easy_init())) {
  if (!handle_) return;
  const long inactivity = long(inactivityLimit.count());
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile) curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile->c_str());
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, inactivity);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, inactivity);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
}

CurlHandle::~CurlHandle() {
  if (handle_) curl_easy_cleanup(handle_);
}

void CurlHandle::setCallbacks(curl_write_callback write, curl_xferinfo_callback progress, void* context) {
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, context);
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, context);
}

std::string CurlHandle::failureText(CURLcode code) const {
  return errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(code));
}

}  // namespace quarn
