#include "Format/JSONStreamingFormatter.h"

#include <array>
#include <vector>

#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn {

namespace {

enum ByteClass : uint8_t { token, whitespace, quote, comma, colon, opener, closer };

constexpr std::array<ByteClass, 256> byteClasses = [] {
  std::array<ByteClass, 256> table{};
  for (uint8_t b : {'\t', '\n', '\r', ' '}) table[b] = whitespace;
  table['"'] = quote;
  table[','] = comma;
  table[':'] = colon;
  table['['] = opener;
  table['{'] = opener;
  table[']'] = closer;
  table['}'] = closer;
  return table;
}();

class Engine {
 public:
  Engine(FormatStream& out, std::string_view indent, bool pretty) : out_(out), pretty_(pretty) {
    // A newline followed by the indent for the deepest level; each line start is a prefix of it.
    lineStart_.push_back('\n');
    for (int level = 0; level < JSONStreamingFormatter::maxDepth; ++level) {
      lineStart_.insert(lineStart_.end(), indent.begin(), indent.end());
    }
    indentSize_ = indent.size();
  }

  void run() {
    for (;;) {
      const std::span<const uint8_t> chunk = out_.read();
      if (chunk.empty()) break;
      consume(chunk.data(), chunk.data() + chunk.size(), out_.chunkOffset());
    }
    out_.verifyComplete();
    const int64_t end = out_.byteCount();
    if (inString_) out_.fail(end, "Unterminated string");
    if (depth_ != 0) out_.fail(end, "Unbalanced brackets");
    out_.finish();
  }

 private:
  void consume(const uint8_t* const begin, const uint8_t* const end, int64_t base) {
    const uint8_t* p = begin;
    while (p < end) {
      if (inString_) {
        if (escape_) {
          out_.put(*p++);
          escape_ = false;
          continue;
        }
        const uint8_t* stop = ByteScan::findAny<'"', '\\'>(p, end);
        if (stop == end) {
          out_.put(p, end);
          return;
        }
        out_.put(p, stop + 1);
        if (*stop == '"') {
          inString_ = false;
          expectSeparator_ = true;
        } else {
          escape_ = true;
        }
        p = stop + 1;
        continue;
      }
      if (inToken_) {
        const uint8_t* stop = p;
        while (stop < end && byteClasses[*stop] == token) ++stop;
        out_.put(p, stop);
        p = stop;
        if (p == end) return;
        inToken_ = false;
        expectSeparator_ = true;
      }
      structural(*p, base + (p - begin));
      ++p;
    }
  }

  void structural(uint8_t b, int64_t offset) {
    switch (byteClasses[b]) {
      case whitespace: return;
      case quote:
        if (expectSeparator_) separatorMissing(offset);
        prefixForElement();
        out_.put(b);
        inString_ = true;
        escape_ = false;
        return;
      case opener:
        if (expectSeparator_) separatorMissing(offset);
        prefixForElement();
        if (++depth_ > JSONStreamingFormatter::maxDepth) out_.fail(offset, "Nesting deeper than 512 levels");
        out_.put(b);
        afterOpener_ = true;
        openers_[depth_ - 1] = b;
        return;
      case comma:
        out_.put(b);
        if (pretty_) newlineAndIndent();
        afterOpener_ = afterColon_ = expectSeparator_ = false;
        return;
      case colon:
        out_.put(b);
        if (pretty_) out_.put(uint8_t(' '));
        afterColon_ = true;
        expectSeparator_ = false;
        return;
      case closer:
        if (--depth_ < 0) out_.fail(offset, "Unbalanced closing bracket");
        if (openers_[depth_] != (b == ']' ? '[' : '{')) out_.fail(offset, "Mismatched closing bracket");
        if (!afterOpener_ && pretty_) newlineAndIndent();
        out_.put(b);
        afterOpener_ = afterColon_ = false;
        expectSeparator_ = true;
        return;
      case token:
        if (expectSeparator_) separatorMissing(offset);
        prefixForElement();
        inToken_ = true;
        out_.put(b);
        return;
    }
  }

  // A value keeps to its key's line; the first element of a container starts a new line.
  void prefixForElement() {
    if (afterColon_) {
      afterColon_ = false;
    } else if (afterOpener_) {
      if (pretty_) newlineAndIndent();
      afterOpener_ = false;
    }
  }

  void newlineAndIndent() { out_.put(lineStart_.data(), lineStart_.data() + 1 + size_t(depth_) * indentSize_); }

  [[noreturn]] void separatorMissing(int64_t offset) { out_.fail(offset, "Expected ',' or ':' between values"); }

  FormatStream& out_;
  const bool pretty_;
  std::vector<uint8_t> lineStart_;
  size_t indentSize_ = 0;
  int depth_ = 0;
  bool inString_ = false;
  bool escape_ = false;
  bool inToken_ = false;
  bool afterOpener_ = false;
  bool afterColon_ = false;
  bool expectSeparator_ = false;
  std::array<uint8_t, JSONStreamingFormatter::maxDepth> openers_{};
};

}  // namespace

void JSONStreamingFormatter::format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
                                    const FormatRun& run) const {
  FormatLimits::validateIndent(options.indent);
  this->run(reading, into, options.indent, true, run);
}

void JSONStreamingFormatter::minify(DocumentByteReader& reading, ByteWriter& into, const FormatRun& run) const {
  this->run(reading, into, {}, false, run);
}

void JSONStreamingFormatter::run(DocumentByteReader& reading, ByteWriter& into, std::string_view indent, bool pretty,
                                 const FormatRun& run) const {
  FormatStream stream(reading, into, readChunk, run);
  Engine(stream, indent, pretty).run();
}

}  // namespace quarn
