#include "Language/TreeSitter/NestingScan.h"

#include <algorithm>
#include <vector>

namespace quarn {

namespace {

std::string withSeparators(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = int64_t(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

// The state carried from chunk to chunk, so the result never depends on where chunks end.
class Scanner {
 public:
  explicit Scanner(const NestingLimits& limits) : limits_(limits) {}

  bool over() const {
    return result.levels > limits_.levels || result.indentationLevels > limits_.indentationLevels;
  }

  void feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && !over(); ++i) step(bytes[i]);
  }

  NestingScan::Result result;

 private:
  void open() { result.levels = std::max(result.levels, ++depth_); }
  void close() { depth_ = std::max<int64_t>(depth_ - 1, 0); }

  void step(uint8_t byte) {
    if (inTagName_) tagName(byte);
    if (byte == '\n') {
      if (pendingMarker_) push(markerColumn_);
      pendingMarker_ = false;
      inString_ = false;
      escaped_ = false;
      lineStart_ = true;
      column_ = 0;
      previous_ = byte;
      return;
    }
    if (lineStart_) indentation(byte);
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (byte == '\\') {
        escaped_ = true;
      } else if (byte == '"') {
        inString_ = false;
      }
    } else {
      switch (byte) {
        case '"': inString_ = !limits_.countsTags; break;
        case '{':
        case '[':
        case '(': open(); break;
        case '}':
        case ']':
        case ')': close(); break;
        case '/':
          if (limits_.countsTags && previous_ == '<') close();
          break;
        case '>':
          if (limits_.countsTags && previous_ == '/') close();
          break;
        default:
          if (limits_.countsTags && previous_ == '<' && isNameByte(byte)) {
            inTagName_ = true;
            name_.assign(1, char(byte | 0x20));
          }
          break;
      }
    }
    previous_ = byte;
  }

  static bool isNameByte(uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == ':' || byte == '-' || byte == '.' || byte >= 0x80;
  }

  // The name of an element being opened; it opens a level when it ends, unless it is void.
  void tagName(uint8_t byte) {
    if (isNameByte(byte)) {
      if (name_.size() < 16) name_ += char(byte | 0x20);
      return;
    }
    inTagName_ = false;
    static const std::vector<std::string> kVoid{"area", "base",  "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
    if (limits_.hasVoidElements && std::find(kVoid.begin(), kVoid.end(), name_) != kVoid.end()) return;
    open();
  }

  // Leading spaces, and YAML's "- " and "? " markers, each open a level at their column; a line
  // closes every level at or right of where its content starts.
  void indentation(uint8_t byte) {
    const bool blank = byte == ' ' || byte == '\t' || byte == '\r';
    if (pendingMarker_) {
      pendingMarker_ = false;
      push(markerColumn_);
      if (blank) {
        ++column_;
        return;
      }
      // "-" followed by anything but a blank is content ("-1", "---"), not a second marker.
      lineStart_ = false;
      return;
    }
    if (blank) {
      ++column_;
      return;
    }
    if (byte == '-' || byte == '?') {
      pendingMarker_ = true;
      markerColumn_ = column_++;
      return;
    }
    lineStart_ = false;
    push(column_);
  }

  void push(int64_t column) {
    while (!levels_.empty() && levels_.back() >= column) levels_.pop_back();
    levels_.push_back(column);
    result.indentationLevels = std::max(result.indentationLevels, int64_t(levels_.size()));
  }

  const NestingLimits& limits_;
  int64_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool lineStart_ = true;
  bool pendingMarker_ = false;
  bool inTagName_ = false;
  std::string name_;
  int64_t column_ = 0;
  int64_t markerColumn_ = 0;
  uint8_t previous_ = '\n';
  std::vector<int64_t> levels_;
};

}  // namespace

NestingScan::Result NestingScan::measure(DocumentByteReader& reader, const NestingLimits& limits,
                                         const std::atomic<bool>* cancelled) {
  Scanner scanner(limits);
  Bytes chunk(static_cast<size_t>(kReadChunkBytes));
  for (int64_t at = 0; !scanner.over();) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) break;
    const int64_t got = std::min<int64_t>(reader.read(at, chunk), int64_t(chunk.size()));
    if (got < 1) break;
    scanner.feed(chunk.data(), size_t(got));
    at += got;
  }
  return scanner.result;
}

std::optional<std::string> NestingScan::refusal(const Result& result, const NestingLimits& limits) {
  if (result.levels > limits.levels)
    return "Nested deeper than " + withSeparators(limits.levels) + " levels: no syntax tree";
  if (result.indentationLevels > limits.indentationLevels)
    return "Indented deeper than " + withSeparators(limits.indentationLevels) + " levels: no syntax tree";
  return std::nullopt;
}

}  // namespace quarn
