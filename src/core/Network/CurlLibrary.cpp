/*
 * Loads libcurl at run time and fills a table of its functions, all or nothing.
 */
#include "Network/CurlLibrary.h"

#include <memory>

#include "platform/SystemLibrary.h"

namespace quarn {

const CurlLibrary* CurlLibrary::shared() {
  // Initialised once, even with several threads calling; a failure is kept too, so null is not
  // retried.
  static const CurlLibrary* library = []() -> const CurlLibrary* {
    void* handle = openSystemLibrary("libcurl.so.4");
    if (!handle) return nullptr;
    auto loaded = std::make_unique<CurlLibrary>();
#define QUARN_CURL_BIND(name) \
  if (!bindSystemFunction(handle, "curl_" #name, loaded->name)) return nullptr;
    QUARN_CURL_FUNCTIONS(QUARN_CURL_BIND)
#undef QUARN_CURL_BIND
    if (loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return loaded.release();
  }();
  return library;
}

}  // namespace quarn
