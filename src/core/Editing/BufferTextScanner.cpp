/*
 * Answers word, blank and search questions by reading the buffer in blocks. wordRange and
 * clusterRange go through run, which walks outwards from an offset; findForward and findBackward
 * move a window chunk by chunk and carry a few bytes along, so a match that crosses two chunks is
 * still found. Missing bytes end a walk at that point and make a search give up.
 */
#include "Editing/BufferTextScanner.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quarn {

BufferTextScanner::BufferTextScanner(std::shared_ptr<EditableTextBuffer> buffer)
    : BufferTextScanner(std::move(buffer), Limits{}) {}

bool BufferTextScanner::isWordByte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || b == '_' || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// Joins a walk back from p with a walk forward from p. In "ab cd" offset 2 gives 0..2 for word
// bytes: the walk back takes both letters, the walk forward stops at the blank at once.
template <bool (*Member)(uint8_t)>
std::optional<ByteRange> BufferTextScanner::run(int64_t p, int64_t window) const {
  const int64_t n = buffer->byteCount();
  const int64_t low = std::max<int64_t>(p - window, 0);
  const int64_t high = std::min<int64_t>(p + window, n);
  // A block of at least 1 keeps both loops moving whatever the limits hold.
  const int64_t block = std::max<int64_t>(limits.walkBlock, 1);

  // Walk back from p one block at a time; an unreadable byte ends the run like a foreign one.
  int64_t s = p;
  if (p <= n) {
    while (low < s) {
      int64_t from = std::max(low, s - block);
      int64_t want = s - from;
      const Bytes got = buffer->bytes({from, s});
      bool stopped = false;
      for (int64_t i = want - 1; i >= 0; --i) {
        // After a short read the bytes nearest to p are the missing ones, so the walk stops there
        // instead of joining bytes that are not adjacent.
        if (i >= int64_t(got.size()) || !Member(got[size_t(i)])) {
          stopped = true;
          break;
        }
        --s;
      }
      if (stopped) break;
    }
  }

  int64_t e = p;
  if (p >= 0 && p < high) {
    while (e < high) {
      int64_t want = std::min(block, high - e);
      const Bytes got = buffer->bytes({e, e + want});
      int64_t i = 0;
      while (i < int64_t(got.size()) && Member(got[size_t(i)])) ++i;
      e += i;
      if (i < want) break;
    }
  }
  if (s < e) return ByteRange{s, e};
  return std::nullopt;
}

std::optional<ByteRange> BufferTextScanner::wordRange(int64_t at) const {
  return run<&isWordByte>(at, limits.wordWindow);
}

// A word that ends at the offset wins over the blanks after it: in "ab  cd" offset 2 selects the
// word 0..2, offset 3 the blanks 2..4.
std::optional<ByteRange> BufferTextScanner::clusterRange(int64_t at) const {
  if (auto word = wordRange(at)) return word;
  if (at < 0 || at >= buffer->byteCount()) return std::nullopt;
  std::optional<uint8_t> b = buffer->byte(at);
  if (b && isBlankByte(*b)) return run<&isBlankByte>(at, limits.blankWindow);
  int64_t q = buffer->snapToScalarBoundary(at + 1, true);
  if (q > at) return ByteRange{at, q};
  return std::nullopt;
}

std::optional<int64_t> BufferTextScanner::findForward(std::span<const uint8_t> needle, int64_t from) const {
  const int64_t k = int64_t(needle.size());
  const int64_t n = buffer->byteCount();
  // This also covers a needle longer than the document, where n - k is negative.
  if (k == 0 || from < 0 || from > n - k) return std::nullopt;
  const int64_t limit = std::min(from + limits.searchWindow, n);
  if (from >= limit) return std::nullopt;
  const int64_t chunk = std::max<int64_t>(limits.searchChunk, 1);

  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  Bytes window;
  window.reserve(size_t(chunk + k));
  int64_t base = from;
  int64_t pos = from;
  for (;;) {
    // Never past the window, whatever the chunk size, so a match straddling its end is not found.
    const int64_t want = std::min(pos + chunk, limit) - pos;
    const Bytes read = buffer->bytes({pos, pos + want});
    const int64_t got = int64_t(read.size());
    window.insert(window.end(), read.begin(), read.end());
    auto hit = std::search(window.begin(), window.end(), searcher);
    if (hit != window.end()) return base + int64_t(hit - window.begin());
    // Tested only after the search, so a match inside the part that was read still counts.
    if (got < want) return std::nullopt;  // the rest cannot be read
    const int64_t chunkEnd = pos + want;
    // With a 3-byte needle and chunks of 8 from 0, the first window is 0..8; 2 bytes are kept,
    // base becomes 6 and the next window is 6..16. The kept bytes are too few to hold a match
    // already searched for.
    const int64_t keep = std::min<int64_t>(int64_t(window.size()), k - 1);
    window.erase(window.begin(), window.end() - keep);
    base = chunkEnd - keep;
    if (pos + chunk >= limit) return std::nullopt;
    pos = chunkEnd;
  }
}

std::optional<int64_t> BufferTextScanner::findBackward(std::span<const uint8_t> needle, int64_t before) const {
  const int64_t k = int64_t(needle.size());
  const int64_t n = buffer->byteCount();
  if (k == 0 || before < k || before > n) return std::nullopt;
  const int64_t floor = std::max<int64_t>(before - limits.searchWindow, 0);
  if (before - floor < k) return std::nullopt;
  const int64_t chunk = std::max<int64_t>(limits.searchChunk, 1);

  Bytes carry;  // the first bytes of the window searched last, which follow the next chunk
  Bytes window;
  int64_t pos = before;
  for (;;) {
    const int64_t start = std::max(pos - chunk, floor);
    const int64_t want = pos - start;
    window = buffer->bytes({start, pos});
    // Unlike in the forward search, a short read ends the search before looking: the gap would lie
    // between this chunk and the carried bytes, and offsets across it would be wrong.
    if (int64_t(window.size()) != want) return std::nullopt;
    window.insert(window.end(), carry.begin(), carry.end());
    auto hit = std::find_end(window.begin(), window.end(), needle.begin(), needle.end());
    if (hit != window.end()) return start + int64_t(hit - window.begin());
    // With a 3-byte needle and chunks of 8 below 20, the window 12..20 hands on its first 2 bytes,
    // and the next one covers 4..14.
    const int64_t keep = std::min<int64_t>(int64_t(window.size()), k - 1);
    carry.assign(window.begin(), window.begin() + keep);
    if (start <= floor) return std::nullopt;
    pos = start;
  }
}

}  // namespace quarn
