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

// Just past the one-line string whose opening quote is at `open`, or nullptr when it does not end
// on this line. Inside double quotes a backslash escapes the next byte.
inline const uint8_t* stringEnd(const uint8_t* open, const uint8_t* end) {
  const uint8_t quote = *open;
  for (const uint8_t* p = open + 1; p < end; p += 2) {
    p = quote == '"' ? ByteScan::findAny<'"', '\\'>(p, end) : ByteScan::findAny<'\''>(p, end);
    if (p == end) break;
    if (*p == quote) return p + 1;
  }
  return nullptr;
}

// The key/value "=" at or after `p`, outside quotes and before a comment; nullptr when there is none.
inline const uint8_t* separatorIn(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    p = ByteScan::findAny<'=', '#', '"', '\''>(p, end);
    if (p == end || *p == '#') return nullptr;
    if (*p == '=') return p;
    p = stringEnd(p, end);
    if (!p) return nullptr;
  }
}

void scanLine(TOMLStreamingFormatter::ScanState& state, const uint8_t* p, const uint8_t* const end) {
  for (;;) {
    if (const uint8_t quote = state.multilineDelimiter) {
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
      p += 3;
    }
    for (;; ++p) {
      while (p < end && !meaningful[*p]) ++p;
      if (p == end) return;
      const uint8_t b = *p;
      if (b == '#') return;
      if (b == '"' || b == '\'') {
        if (end - p > 2 && p[1] == b && p[2] == b) {
          state.multilineDelimiter = b;
          p += 3;
          break;
        }
        // A one-line string left open ends the scan and leaves nothing open.
        p = stringEnd(p, end);
        if (!p) return;
        --p;
      } else if (b == '[' || b == '{') {
        ++state.bracketDepth;
      } else if ((b == ']' || b == '}') && state.bracketDepth > 0) {
        --state.bracketDepth;
      }
    }
  }
}

// The lines of the document, each without its LF. A line inside one read is handed out where it
// lies; only a line that spans reads is gathered. Every line may be read 16 bytes wide past its
// end (`FormatStream::kPadding`), as the input of a read may.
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
          line = padded();
        }
        return true;
      }
      gathered_.insert(gathered_.end(), start, start + take);
      gathering = true;
      pos_ += take;
    }
    if (gathered_.empty()) return false;
    line = padded();
    hadNewline = false;
    return true;
  }

 private:
  FormatStream& stream_;
  std::span<const uint8_t> chunk_;
  size_t pos_ = 0;
  bool eof_ = false;
  std::vector<uint8_t> gathered_;

  std::span<const uint8_t> padded() {
    const size_t size = gathered_.size();
    gathered_.resize(size + FormatStream::kPadding);
    return {gathered_.data(), size};
  }
};

constexpr uint8_t kSeparator[FormatStream::kPadding] = {' ', '=', ' '};

// Writes the normalised form of a line that starts in the neutral state; returns what it leaves open.
TOMLStreamingFormatter::ScanState transform(std::span<const uint8_t> line, FormatStream::Cursor& out) {
  const uint8_t* const begin = line.data();
  const uint8_t* const end = begin + line.size();
  const uint8_t* first = begin;
  while (first < end && isSpace(*first)) ++first;
  if (first == end) return {};
  const uint8_t* last = end;  // just past the last byte that is not whitespace
  while (isSpace(last[-1])) --last;
  const uint8_t* const at = *first == '[' || *first == '#' ? nullptr : separatorIn(first, end);
  if (!at || at == first) {
    out.putPadded(first, last);
    return {};
  }
  const uint8_t* keyEnd = at;
  while (isSpace(keyEnd[-1])) --keyEnd;
  const uint8_t* value = at + 1;
  while (value < end && isSpace(*value)) ++value;
  out.putPadded(first, keyEnd);
  if (value == end) {
    out.putPadded(kSeparator, kSeparator + 2);
    return {};
  }
  out.putPadded(kSeparator, kSeparator + 3);
  TOMLStreamingFormatter::ScanState carry;
  scanLine(carry, value, end);
  // An open string or bracket may own the trailing bytes, so they stay.
  out.putPadded(value, carry.isNeutral() ? last : end);
  return carry;
}

}  // namespace

void TOMLStreamingFormatter::advance(ScanState& state, std::span<const uint8_t> line) {
  scanLine(state, line.data(), line.data() + line.size());
}

int64_t TOMLStreamingFormatter::separatorIndex(std::span<const uint8_t> line, size_t from) {
  const uint8_t* at = separatorIn(line.data() + from, line.data() + line.size());
  return at ? at - line.data() : -1;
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
      out.putPadded(line.data(), line.data() + line.size());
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
