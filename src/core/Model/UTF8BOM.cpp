/*
 * Reads up to three bytes from the start of the content, in as many pieces as the provider gives,
 * and compares them with the UTF-8 mark.
 */
#include "Model/UTF8BOM.h"

#include <algorithm>

#include "Model/ContentProvider.h"
#include "Model/DocumentReadError.h"

namespace quarn {

int64_t UTF8BOM::length(ContentProvider& provider) {
  const uint64_t n = std::min<uint64_t>(provider.byteCount(), 3);
  if (n == 0) return 0;
  Bytes head;
  while (head.size() < n) {
    UByteRange missing{head.size(), n};
    Bytes got = provider.bytes(missing);
    // An empty answer gets one more try before the read counts as failed.
    if (got.empty()) got = provider.bytes(missing);
    if (got.empty() || got.size() > missing.count()) {
      throw DocumentReadError(int64_t(head.size()), "Could not read the document header");
    }
    head.insert(head.end(), got.begin(), got.end());
  }
  return head.size() == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
}

}  // namespace quarn
