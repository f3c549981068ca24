/*
 * Serves several providers as one range of bytes. The constructor fixes each member's start from
 * its size at that moment, and bytes() uses this table to find the first member touched and gather
 * the parts in order.
 */
#include "Storage/ConcatContentProvider.h"

#include <algorithm>

namespace quarn {

ConcatContentProvider::ConcatContentProvider(std::vector<std::shared_ptr<ContentProvider>> members)
    : members(std::move(members)) {
  starts.reserve(this->members.size() + 1);
  uint64_t total = 0;
  starts.push_back(0);
  for (const auto& member : this->members) {
    total += member->byteCount();
    starts.push_back(total);
  }
}

Bytes ConcatContentProvider::bytes(UByteRange in) {
  if (starts.empty()) return {};
  const uint64_t total = starts.back();
  const uint64_t lo = std::min(in.lower, total);
  const uint64_t hi = std::min(in.upper, total);
  if (in.lower >= hi) return {};
  Bytes out;
  out.reserve(size_t(hi - lo));
  if (members.empty()) return out;

  // Finds the first member ending after lo. With sizes 3, 0 and 4, starts is 0, 3, 3, 7, and lo =
  // 3 gives member 2, passing over the empty one.
  size_t low = 0, high = members.size();
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (lo < starts[mid + 1]) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  for (size_t i = low; i < members.size(); ++i) {
    const uint64_t memberStart = starts[i], memberEnd = starts[i + 1];
    if (memberEnd > lo && memberStart < hi) {
      UByteRange part{std::max(memberStart, lo) - memberStart, std::min(memberEnd, hi) - memberStart};
      Bytes got = members[i]->bytes(part);
      if (got.size() > part.count()) got.resize(size_t(part.count()));
      out.insert(out.end(), got.begin(), got.end());
      // After a short read, later members' bytes would land at wrong offsets, so the result ends
      // here.
      if (got.size() < part.count()) break;
    }
    if (memberEnd >= hi) break;
  }
  return out;
}

}  // namespace quarn
