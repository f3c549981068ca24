/*
 * Walks the bytes once, front to back, counting ill-formed sequences without decoding them. A lead
 * byte sets the expected length, the bytes after it are checked against that, and the index moves
 * past what was judged. A sequence cut short by the end counts only if the bytes present already
 * rule it out.
 */
#include "Encoding/UTF8Scanner.h"

#include <algorithm>

namespace quarn::UTF8Scanner {

namespace {
constexpr bool isContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
}  // namespace

int64_t malformedSequenceCount(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  int64_t count = 0;
  size_t i = 0;
  while (i < n) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      __builtin_memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
    } else {
      ++count;
      ++i;
      continue;
    }
    size_t available = n - i;
    if (available == 1) {
      ++i;
      continue;
    }
    uint8_t b1 = bytes[i + 1];
    if (!isContinuation(b1)) {
      ++count;
      ++i;
      continue;
    }
    // Overlong forms (E0 80), surrogates (ED A0) and values past U+10FFFF (F4 90) show in the
    // second byte already.
    bool outOfRange =
        (b == 0xE0 && b1 <= 0x9F) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90);
    size_t m = std::min(available, length);
    size_t broken = 0;
    for (size_t j = i + 2; j < i + m; ++j) {
      if (!isContinuation(bytes[j])) {
        broken = j;
        break;
      }
    }
    if (broken) {
      ++count;
      // The breaking byte may itself start a character: E2 82 41 counts one and resumes at 41.
      i = broken;
      continue;
    }
    // Counted once for the whole sequence: E0 80 80 adds one, not three.
    if (outOfRange) ++count;
    i += m;
  }
  return count;
}

}  // namespace quarn::UTF8Scanner
