#include "Language/JSONWindowedLexer.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace quarn {

namespace {

// The region's bytes, fewer when a read comes up short; reads straight into the result, asking
// only for what the region still lacks.
Bytes readRegion(ByteRange region, DocumentByteReader& reader) {
  Bytes bytes(size_t(std::max<int64_t>(region.count(), 0)));
  int64_t done = 0;
  while (done < int64_t(bytes.size())) {
    const int64_t want = std::min<int64_t>(int64_t(bytes.size()) - done, JSONWindowedLexer::kReadChunk);
    const int64_t got = reader.read(region.lower + done, std::span<uint8_t>(bytes.data() + done, size_t(want)));
    if (got < 1) break;
    done += std::min(got, want);
  }
  bytes.resize(size_t(done));
  return bytes;
}

bool isNumberByte(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.' || byte == 'e' || byte == 'E';
}

bool isBlank(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// One call's scan: the window's bytes, the document offset of the first, and the range asked for.
class TokenWindow {
 public:
  TokenWindow(const Bytes& bytes, int64_t origin, ByteRange range) : bytes_(bytes), origin_(origin), range_(range) {}

  std::vector<HighlightSpan> tokenize() {
    const size_t n = bytes_.size();
    size_t i = 0;
    while (i < n && origin_ + int64_t(i) < range_.upper) {
      const uint8_t byte = bytes_[i];
      if (byte == '-' || (byte >= '0' && byte <= '9')) {
        size_t end = i + 1;
        while (end < n && isNumberByte(bytes_[end])) ++end;
        emit(i, end, HighlightKind::number);
        i = end;
      } else if (byte == '"') {
        i = string(i);
      } else if (byte == 't' || byte == 'n' || byte == 'f') {
        const std::string_view literal = byte == 't' ? "true" : byte == 'n' ? "null" : "false";
        if (matches(literal, i)) {
          emit(i, i + literal.size(), HighlightKind::constant);
          i += literal.size();
        } else {
          ++i;
        }
      } else if (byte == ',' || byte == ':' || byte == '[' || byte == ']' || byte == '{' || byte == '}') {
        emit(i, i + 1, HighlightKind::punctuation);
        ++i;
      } else {
        ++i;
      }
    }
    return std::move(spans_);
  }

 private:
  // A string from its opening quotation mark; returns where lexing goes on. Unclosed, it runs to the
  // window's end.
  size_t string(size_t open) {
    const size_t n = bytes_.size();
    size_t end = n;
    for (size_t j = open + 1; j < n; ++j) {
      if (bytes_[j] == '\\') {
        ++j;
      } else if (bytes_[j] == '"') {
        end = j + 1;
        break;
      }
    }
    size_t next = end;
    while (next < n && isBlank(bytes_[next])) ++next;
    const bool isKey = next < n && bytes_[next] == ':';
    emit(open, end, isKey ? HighlightKind::key : HighlightKind::string);
    return end;
  }

  bool matches(std::string_view literal, size_t at) const {
    if (bytes_.size() - at < literal.size()) return false;
    return std::equal(literal.begin(), literal.end(), bytes_.begin() + std::ptrdiff_t(at));
  }

  void emit(size_t a, size_t b, HighlightKind kind) {
    const ByteRange span{origin_ + int64_t(a), origin_ + int64_t(b)};
    if (span.isEmpty() || range_.isEmpty()) return;
    if (span.lower < range_.upper && span.upper > range_.lower) spans_.push_back({span, kind});
  }

  const Bytes& bytes_;
  const int64_t origin_;
  const ByteRange range_;
  std::vector<HighlightSpan> spans_;
};

}  // namespace

int64_t JSONWindowedLexer::safeStart(int64_t offset, DocumentByteReader& reader) {
  if (offset < 1) return 0;
  const int64_t lowest = std::max<int64_t>(offset - kLookBehind, 0);
  // Backwards in growing pieces: a line of a pretty-printed document starts a few dozen bytes back,
  // and every row of every frame asks.
  int64_t piece = kFirstLookBehindPiece;
  for (int64_t end = offset; end > lowest; piece *= 4) {
    const int64_t from = std::max(lowest, end - piece);
    const Bytes before = readRegion({from, end}, reader);
    for (int64_t k = int64_t(before.size()); k-- > 0;)
      if (before[size_t(k)] == '\n') return from + k + 1;
    if (int64_t(before.size()) < end - from) break;
    end = from;
  }
  return lowest;
}

std::vector<HighlightSpan> JSONWindowedLexer::spans(ByteRange in, DocumentByteReader& reader) const {
  const int64_t size = reader.byteCount();
  if (size <= in.lower || in.isEmpty()) return {};
  const int64_t start = safeStart(in.lower, reader);
  const int64_t end = std::min(size, std::min(size, in.upper) + kLookAhead);
  const Bytes window = readRegion({start, end}, reader);
  return TokenWindow(window, start, in).tokenize();
}

}  // namespace quarn
