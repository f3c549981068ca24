#pragma once
// The body of a streamed reply turned into events, without the network: bytes are cut into lines
// at line feeds only (a carriage return stays at the end of its line), each line is decoded as
// UTF-8 with every ill-formed sequence replaced and handed to the client's line parser. Every byte
// is scanned once, sixteen at a time, for line feeds and bytes beyond ASCII together (an ASCII line
// needs no UTF-8 check); complete lines inside a chunk are read where they lie, and only a line
// that spans chunks is copied. Memory is bounded: a line longer than the limit ends the reading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AI/AIEvent.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

// A client's understanding of one line: the events it gives, appended in order.
using ReplyLineParser = std::function<void(std::string_view line, std::vector<AIEvent>& out)>;

class LineCutter {
 public:
  static constexpr size_t kMaxLineBytes = size_t(16) << 20;

  explicit LineCutter(size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Hands each complete line in the bytes (without its line feed) to `line`, with whether the line
  // is all ASCII (found in the same pass), in order. False once a line grew past the limit;
  // nothing more is cut after that.
  template <typename LineSink>
  bool feed(std::string_view bytes, LineSink&& line) {
    if (overflowed_) return false;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* lineStart = begin;
    // Whether a byte of the line being cut is not ASCII; kept in a local while the bytes are cut.
    bool high = pendingHigh_;
    // A line feed at p ends the line from lineStart (after the pending bytes, if any).
    const auto lineEnds = [&](const char* p) __attribute__((always_inline)) {
      const size_t length = size_t(p - lineStart);
      if (pending_.empty() && length <= maxLineBytes_) {
        line(std::string_view(lineStart, length), !high);
      } else if (!endPendingLine(lineStart, p, !high, line)) {
        return false;
      }
      high = false;
      lineStart = p + 1;
      return true;
    };
    const char* p = begin;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: every line feed of the block from one mask, and the bytes beyond
    // ASCII of each line from the other.
    const __m128i feed = _mm_set1_epi8('\n');
    const auto feedsAndHighs = [&feed](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return std::pair(uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)))),
                       uint64_t(unsigned(_mm_movemask_epi8(v))));
    };
    // The lines the block's masks end.
    const auto cut = [&](uint64_t feeds, uint64_t highs) __attribute__((always_inline)) {
      while (feeds) {
        const auto at = unsigned(__builtin_ctzll(feeds));
        high |= (highs & ((uint64_t(1) << at) - 1)) != 0;
        if (!lineEnds(p + at)) return false;
        highs &= ~((uint64_t(2) << at) - 1);
        feeds &= feeds - 1;
      }
      high |= highs != 0;
      return true;
    };
    for (; end - p >= 64; p += 64) {
      const auto [f0, h0] = feedsAndHighs(p);
      const auto [f1, h1] = feedsAndHighs(p + 16);
      const auto [f2, h2] = feedsAndHighs(p + 32);
      const auto [f3, h3] = feedsAndHighs(p + 48);
      if (!cut(f0 | f1 << 16 | f2 << 32 | f3 << 48, h0 | h1 << 16 | h2 << 32 | h3 << 48)) return false;
    }
    for (; end - p >= 16; p += 16) {
      const auto [feeds, highs] = feedsAndHighs(p);
      if (!cut(feeds, highs)) return false;
    }
#endif
    for (; p < end; ++p) {
      if (*p == '\n') {
        if (!lineEnds(p)) return false;
      } else {
        high |= static_cast<unsigned char>(*p) >= 0x80;
      }
    }
    if (pending_.size() + size_t(end - lineStart) > maxLineBytes_) return overflow();
    pending_.append(lineStart, end);
    pendingHigh_ = high;
    return true;
  }

  // The bytes after the last line feed, as the last line; empty when there are none.
  std::string_view rest() const { return pending_; }
  bool restIsASCII() const { return !pendingHigh_; }
  void clear() {
    pending_.clear();
    pendingHigh_ = false;
  }
  // What the cutter holds now.
  size_t heldBytes() const { return pending_.capacity(); }

 private:
  // The line that began in earlier bytes ends at p; false when it is too long.
  template <typename LineSink>
  bool endPendingLine(const char* from, const char* p, bool ascii, LineSink& line) {
    if (pending_.size() + size_t(p - from) > maxLineBytes_) return overflow();
    pending_.append(from, p);
    line(std::string_view(pending_), ascii);
    pending_.clear();
    return true;
  }
  bool overflow() {
    overflowed_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
    return false;
  }

  size_t maxLineBytes_;
  std::string pending_;
  // A byte of the pending bytes is not ASCII.
  bool pendingHigh_ = false;
  bool overflowed_ = false;
};

class ReplyLineReader {
 public:
  static constexpr const char* kLineTooLongMessage = "The reply contained a line too long to read.";

  explicit ReplyLineReader(ReplyLineParser parse, size_t maxLineBytes = LineCutter::kMaxLineBytes)
      : parse_(std::move(parse)), cutter_(maxLineBytes) {}

  // The events of every line the bytes complete. False once a line was too long.
  bool feed(std::string_view bytes, std::vector<AIEvent>& out) {
    return cutter_.feed(bytes, [this, &out](std::string_view line, bool ascii) { parseLine(line, ascii, out); });
  }
  // The end of the body: a last line without a line feed is read too.
  void finish(std::vector<AIEvent>& out) {
    if (!cutter_.rest().empty()) parseLine(cutter_.rest(), cutter_.restIsASCII(), out);
    cutter_.clear();
  }
  size_t heldBytes() const { return cutter_.heldBytes() + repaired_.capacity(); }

 private:
  // An ASCII line is valid UTF-8 as it is.
  void parseLine(std::string_view line, bool ascii, std::vector<AIEvent>& out);

  ReplyLineParser parse_;
  LineCutter cutter_;
  // A line with ill-formed UTF-8, repaired; reused.
  std::string repaired_;
};

}  // namespace quarn
