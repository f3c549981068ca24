/*
 * Prepares one libcurl easy handle with the limits shared by all requests and frees it at the end.
 * When the library or handle is missing the constructor stops early, so callers must check get()
 * before setCallbacks or failureText, which use the library unchecked.
 */
#include "Network/CurlHandle.h"

namespace quarn {

CurlHandle::CurlHandle(const char* protocols, std::chrono::seconds inactivityLimit,
                       const std::optional<std::filesystem::path>& caFile)
    : library_(CurlLibrary::shared()), handle_(library_ ? library_->easy_init() : nullptr) {
  if (!handle_) return;
  const long inactivity = long(inactivityLimit.count());
  library_->easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, protocols);
  library_->easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  library_->easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  library_->easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile) library_->easy_setopt(handle_, CURLOPT_CAINFO, caFile->c_str());
  library_->easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, inactivity);
  // Together with the next option: under one byte a second for the whole inactivity time ends the
  // transfer.
  library_->easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  library_->easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, inactivity);
  library_->easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer into the object, so the object must stay where it is.
  library_->easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
}

CurlHandle::~CurlHandle() {
  if (handle_) library_->easy_cleanup(handle_);
}

void CurlHandle::setCallbacks(curl_write_callback write, curl_xferinfo_callback progress, void* context) {
  library_->easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write);
  library_->easy_setopt(handle_, CURLOPT_WRITEDATA, context);
  // Progress callbacks are off by default; zero turns them on.
  library_->easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  library_->easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress);
  library_->easy_setopt(handle_, CURLOPT_XFERINFODATA, context);
}

std::string CurlHandle::failureText(CURLcode code) const {
  return errorText_[0] ? std::string(errorText_) : std::string(library_->easy_strerror(code));
}

}  // namespace quarn
