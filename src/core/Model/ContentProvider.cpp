#include "Model/ContentProvider.h"

#include <cstring>

namespace quarn {

size_t ContentProvider::read(uint64_t offset, std::span<uint8_t> into) {
  if (into.empty()) return 0;
  Bytes got = bytes({offset, offset + into.size()});
  // A result longer than asked for is the provider's fault: treat it as a failed read.
  if (got.size() > into.size()) return 0;
  if (!got.empty()) std::memcpy(into.data(), got.data(), got.size());
  return got.size();
}

}  // namespace quarn
