#include "Format/TOMLStreamingFormatter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn {

namespace {

constexpr size_t kLineLimit = size_t(FormatLimits::bufferedRun);

// The bytes that matter when following strings and brackets over a line.
constexpr std::array<bool, 256> meaningful = [] {
  std::array<bool, 256> table{};
  for (uint8_t b : {'#', '"', '\'', '[', '{', ']', '}'}) table[b] = true;
  return table;
}();

// LF only separates lines; CR counts as trailing whitespace.
constexpr bool isSpace(uint8_t b) { return b == '\t' || b == '\r' || b == ' '; }

constexpr size_t kUnterminated = SIZE_MAX;

// Index just past the one-line string that opens with the quote at `open`, or kUnterminated when
// it does not end on this line. Inside double quotes a backslash escapes the next byte.
size_t skipString(std::span<const uint8_t> line, size_t open) {
  const uint8_t quote = line[open];
  const uint8_t* p = line.data() + open + 1;
  const uint8_t* end = line.data() + line.size();
  while (p < end) {
    p = quote == '"' ? ByteScan::findAny<'"', '\\'>(p, end) : ByteScan::findAny<'\''>(p, end);
    if (p == end) break;
    if (*p == quote) return size_t(p - line.data()) + 1;
    p += 2;
  }
  return kUnterminated;
}

// The lines of the document, each without its LF. A line inside one read is handed out where it
// lies; only a line that spans reads is gathered.
class LineReader {
 public:
  explicit LineReader(FormatStream& stream) : stream_(stream) {}

  // False at the end of the document.
  bool next(std::span<const uint8_t>& line, bool& hadNewline) {
    gathered_.clear();
    bool gathering = false;
    for (;;) {
      if (pos_ == chunk_.size()) {
        if (eof_) break;
        chunk_ = stream_.read();
        pos_ = 0;
        if (chunk_.empty()) {
          eof_ = true;
          break;
        }
      }
      const uint8_t* start = chunk_.data() + pos_;
      const size_t remaining = chunk_.size() - pos_;
      // Lines are short: an inline scan beats a call to memchr.
      const uint8_t* lf = ByteScan::findAny<'\n'>(start, start + remaining);
      if (lf == start + remaining) lf = nullptr;
      const size_t take = lf ? size_t(lf - start) : remaining;
      const size_t held = gathered_.size();
      if (held + take > kLineLimit) {
        stream_.fail(stream_.chunkOffset() + int64_t(pos_ + kLineLimit - held),
                     FormatLimits::exceedsMessage("TOML line", FormatLimits::bufferedRun));
      }
      if (lf) {
        pos_ += take + 1;
        hadNewline = true;
        if (!gathering) {
          line = {start, take};
        } else {
          gathered_.insert(gathered_.end(), start, start + take);
          line = gathered_;
        }
        return true;
      }
      gathered_.insert(gathered_.end(), start, start + take);
      gathering = true;
      pos_ += take;
    }
    if (gathered_.empty()) return false;
    line = gathered_;
    hadNewline = false;
    return true;
  }

 private:
  FormatStream& stream_;
  std::span<const uint8_t> chunk_;
  size_t pos_ = 0;
  bool eof_ = false;
  std::vector<uint8_t> gathered_;
};

constexpr uint8_t kSeparator[] = {' ', '=', ' '};

// Writes the normalised form of a line that starts in the neutral state; returns what it leaves open.
TOMLStreamingFormatter::ScanState transform(std::span<const uint8_t> line, FormatStream::Cursor& out) {
  const uint8_t* const begin = line.data();
  const uint8_t* const end = begin + line.size();
  const uint8_t* first = begin;
  while (first < end && isSpace(*first)) ++first;
  if (first == end) return {};
  const uint8_t* last = end;  // just past the last byte that is not whitespace
  while (isSpace(last[-1])) --last;
  const int64_t separator =
      *first == '[' || *first == '#' ? -1 : TOMLStreamingFormatter::separatorIndex(line, size_t(first - begin));
  if (separator <= first - begin) {
    out.put(first, last);
    return {};
  }
  const uint8_t* const at = begin + separator;
  const uint8_t* keyEnd = at;
  while (isSpace(keyEnd[-1])) --keyEnd;
  const uint8_t* value = at + 1;
  while (value < end && isSpace(*value)) ++value;
  out.put(first, keyEnd);
  if (value == end) {
    out.put(kSeparator, kSeparator + 2);
    return {};
  }
  out.put(kSeparator, kSeparator + 3);
  TOMLStreamingFormatter::ScanState carry;
  TOMLStreamingFormatter::advance(carry, {value, end});
  // An open string or bracket may own the trailing bytes, so they stay.
  out.put(value, carry.isNeutral() ? last : end);
  return carry;
}

}  // namespace

void TOMLStreamingFormatter::advance(ScanState& state, std::span<const uint8_t> line) {
  const size_t n = line.size();
  size_t i = 0;
  for (;;) {
    if (const uint8_t quote = state.multilineDelimiter) {
      const uint8_t* p = line.data() + i;
      const uint8_t* end = line.data() + n;
      for (;;) {
        p = quote == '"' ? ByteScan::findAny<'"', '\\'>(p, end) : ByteScan::findAny<'\''>(p, end);
        if (end - p < 3) return;
        if (*p == '\\') {
          p += 2;
        } else if (p[1] == quote && p[2] == quote) {
          break;
        } else {
          ++p;
        }
      }
      state.multilineDelimiter = 0;
      i = size_t(p - line.data()) + 3;
    }
    for (;; ++i) {
      while (i < n && !meaningful[line[i]]) ++i;
      if (i >= n) return;
      const uint8_t b = line[i];
      if (b == '#') return;
      if (b == '"' || b == '\'') {
        if (i + 2 < n && line[i + 1] == b && line[i + 2] == b) {
          state.multilineDelimiter = b;
          i += 3;
          break;
        }
        // A one-line string left open ends the scan and leaves nothing open.
        i = skipString(line, i);
        if (i == kUnterminated) return;
        --i;
      } else if (b == '[' || b == '{') {
        ++state.bracketDepth;
      } else if ((b == ']' || b == '}') && state.bracketDepth > 0) {
        --state.bracketDepth;
      }
    }
  }
}

int64_t TOMLStreamingFormatter::separatorIndex(std::span<const uint8_t> line, size_t from) {
  const uint8_t* const begin = line.data();
  const uint8_t* const end = begin + line.size();
  for (const uint8_t* p = begin + from;; ++p) {
    p = ByteScan::findAny<'=', '#', '"', '\''>(p, end);
    if (p == end || *p == '#') return -1;
    if (*p == '=') return p - begin;
    const size_t after = skipString(line, size_t(p - begin));
    if (after == kUnterminated) return -1;
    p = begin + after - 1;
  }
}

void TOMLStreamingFormatter::format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions&,
                                    const FormatRun& run) const {
  FormatStream stream(reading, into, readChunk, run);
  LineReader lines(stream);
  ScanState state;
  std::span<const uint8_t> line;
  bool hadNewline = false;
  while (lines.next(line, hadNewline)) {
    FormatStream::Cursor out(stream);
    if (state.isNeutral()) {
      state = transform(line, out);
    } else {
      out.put(line.data(), line.data() + line.size());
      advance(state, line);
    }
    if (hadNewline) out.put(uint8_t('\n'));
    out.release();
  }
  stream.verifyComplete();
  if (!state.isNeutral()) stream.fail(stream.byteCount(), "Unterminated multiline value");
  stream.finish();
}

}  // namespace quarn
