#pragma once
// A byte-pattern matcher with ASCII-only case folding: "A" to "Z" fold to lower case, every other
// byte (each byte of a multi-byte UTF-8 character included) compares exactly. Every start at
// which the pattern matches is reported, overlapping ones included.
//
// The fast scan tests the pattern's first and last byte at 32 window positions at once (16 where
// the processor lacks AVX2) and verifies only the positions where both agree; on text this leaves
// almost nothing to verify and runs at memory speed. The Boyer-Moore-Horspool scan with its skip
// table is kept as the plain reference: both report exactly the same starts.
#include <array>
#include <cstdint>
#include <span>

#include "Model/ByteRange.h"

namespace quarn {

class AgentSearchMatcher {
 public:
  AgentSearchMatcher(std::span<const uint8_t> pattern, bool caseSensitive);

  const Bytes& pattern() const { return pattern_; }
  bool caseSensitive() const { return caseSensitive_; }
  const std::array<int64_t, 256>& skip() const { return skip_; }

  static uint8_t fold(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte | 0x20) : byte; }

  // Calls found(i) for every start i in the window where the pattern matches, in increasing order.
  template <class Found>
  void scan(std::span<const uint8_t> window, Found&& found) const {
    size_t at = 0;
    while ((at = nextMatch(window, at)) != kNone) found(at++);
  }

  static constexpr size_t kNone = size_t(-1);
  // The first start at or after `from` where the pattern matches, or kNone.
  size_t nextMatch(std::span<const uint8_t> window, size_t from) const {
    static const Lanes widest = widestLanes();
    return nextMatch(window, from, widest);
  }

  // How many window positions the fast scan tests at once; tests run every width this processor has.
  enum class Lanes { one = 1, sse2 = 16, avx2 = 32 };
  static Lanes widestLanes();
  size_t nextMatch(std::span<const uint8_t> window, size_t from, Lanes lanes) const;

  // Boyer-Moore-Horspool over the folded window, reporting the same starts as scan().
  template <class Found>
  void scanHorspool(std::span<const uint8_t> window, Found&& found) const {
    const int64_t m = int64_t(pattern_.size());
    const int64_t n = int64_t(window.size());
    if (m == 0 || n < m) return;
    int64_t i = 0;
    while (i <= n - m) {
      int64_t k = m - 1;
      while (k >= 0 && load(window[size_t(i + k)]) == pattern_[size_t(k)]) --k;
      if (k < 0) {
        found(size_t(i));
        i += 1;
      } else {
        i += skip_[load(window[size_t(i + m - 1)])];
      }
    }
  }

 private:
  uint8_t load(uint8_t byte) const { return caseSensitive_ ? byte : fold(byte); }
  bool matchesAt(const uint8_t* p) const;
  // Advance `at` by whole vectors while a vector fits before lastStart; the first verified start,
  // or kNone with `at` at the first start not yet tested.
  size_t vectorScanSSE2(const uint8_t* data, size_t& at, size_t lastStart) const;
  size_t vectorScanAVX2(const uint8_t* data, size_t& at, size_t lastStart) const;

  Bytes pattern_;
  bool caseSensitive_;
  std::array<int64_t, 256> skip_{};
};

}  // namespace quarn
