/*
 * Upper- and lower-cases UTF-8 through ICU, both by way of mapped, which returns the text
 * unchanged when ICU cannot open its case map or reports an error.
 */
#include "Encoding/CaseMapping.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace quarn {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One map per thread, opened on first use and closed when the thread ends. A failed open is kept
// as null and not retried.
UCaseMap* rootCaseMap() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return map.get();
}

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string mapped(std::string_view text, Mapper mapper) {
  UCaseMap* map = rootCaseMap();
  if (!map || text.empty()) return std::string(text);
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapper(map, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt has room for the whole
      // result.
      out.assign(size_t(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(size_t(length));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string upperCased(std::string_view text) { return mapped(text, ucasemap_utf8ToUpper); }
std::string lowerCased(std::string_view text) { return mapped(text, ucasemap_utf8ToLower); }

}  // namespace quarn
