/*
 * Re-indents or minifies JSON by sorting its bytes into a few classes, without building a tree or
 * checking the values themselves. Each public call builds a fresh stream and Engine; the Engine
 * pulls one read after another, and consume walks it and writes through a cursor. The end of a
 * read may cut a string or a bare token, so whatever is pending is kept in State and the next read
 * resumes from it. When the input ends, an open string or bracket is an error, and the stream is
 * finished only after those checks.
 */
#include "Format/JSONStreamingFormatter.h"

#include <array>
#include <vector>

#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn {

namespace {

// token has to stay first: its value 0 is what the table gives each byte it does not list, bytes
// of multi-byte characters included.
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

// What a run knows between bytes; copied into locals while a read is consumed so that the
// compiler keeps it in registers.
struct State {
  int depth = 0;
  bool inString = false;
  bool escape = false;
  bool inToken = false;
  // Set by an opener and cleared by the first element, so the line break waits until the container
  // proves not to be empty.
  bool afterOpener = false;
  bool afterColon = false;
  // A value has just ended: in `1 2` the 2 is refused, while a comma, colon or closer may follow.
  bool expectSeparator = false;
};

// Scans string bytes from `p` up to and including the closing quote; returns where it stopped and
// whether the string closed. `escape` carries a backslash that ended the previous read.
inline const uint8_t* scanString(const uint8_t* p, const uint8_t* end, bool& escape, bool& closed) {
  closed = false;
  if (escape) {
    if (p == end) return p;
    ++p;
    escape = false;
  }
  for (;;) {
    const uint8_t* stop = ByteScan::findAny<'"', '\\'>(p, end);
    if (stop == end) return end;
    if (*stop == '"') {
      closed = true;
      return stop + 1;
    }
    if (stop + 1 == end) {
      escape = true;
      return end;
    }
    p = stop + 2;
  }
}

class Engine {
 public:
  Engine(FormatStream& stream, std::string_view indent, bool pretty) : stream_(stream), pretty_(pretty) {
    // A newline followed by the indent for the deepest level; each line start is a prefix of it.
    lineStart_.push_back('\n');
    for (int level = 0; level < JSONStreamingFormatter::maxDepth; ++level) {
      lineStart_.insert(lineStart_.end(), indent.begin(), indent.end());
    }
    lineStart_.resize(lineStart_.size() + FormatStream::kPadding);  // read 16 bytes wide
    indentSize_ = indent.size();
  }

  void run() {
    for (;;) {
      const std::span<const uint8_t> chunk = stream_.read();
      if (chunk.empty()) break;
      consume(chunk.data(), chunk.data() + chunk.size(), stream_.chunkOffset());
    }
    stream_.verifyComplete();
    const int64_t end = stream_.byteCount();
    // A document such as `42` ends with inToken still set; that is complete, so only strings and
    // brackets are checked.
    if (state_.inString) stream_.fail(end, "Unterminated string");
    if (state_.depth != 0) stream_.fail(end, "Unbalanced brackets");
    stream_.finish();
  }

 private:
  void consume(const uint8_t* const begin, const uint8_t* const end, int64_t base) {
    FormatStream::Cursor out(stream_);
    State s = state_;
    const uint8_t* const lineStart = lineStart_.data();
    const size_t indentSize = indentSize_;
    const bool pretty = pretty_;
    // At depth 3 with a two-space indent this writes 1 + 3 * 2 = 7 bytes in one copy.
    auto newlineAndIndent = [&] { out.putPadded(lineStart, lineStart + 1 + size_t(s.depth) * indentSize); };
    // A value keeps to its key's line; the first element of a container starts a new line.
    auto prefixForElement = [&] {
      if (s.afterColon) {
        s.afterColon = false;
      } else if (s.afterOpener) {
        if (pretty) newlineAndIndent();
        s.afterOpener = false;
      }
    };
    auto fail = [&](const uint8_t* at, const char* message) { failAt(out, base + (at - begin), message); };

    const uint8_t* p = begin;
    // The line break and indent were written when the string or token began, so its remainder is
    // copied without a prefix.
    if (s.inString) {
      bool closed;
      const uint8_t* stop = scanString(p, end, s.escape, closed);
      out.putPadded(p, stop);
      p = stop;
      if (closed) {
        s.inString = false;
        s.expectSeparator = true;
      }
    } else if (s.inToken) {
      const uint8_t* stop = p;
      while (stop < end && byteClasses[*stop] == token) ++stop;
      out.put(p, stop);
      p = stop;
      if (p < end) {
        s.inToken = false;
        s.expectSeparator = true;
      }
    }
    while (p < end) {
      const uint8_t b = *p;
      switch (byteClasses[b]) {
        case whitespace:
          ++p;
          while (p < end && byteClasses[*p] == whitespace) ++p;
          continue;
        case quote: {
          if (s.expectSeparator) fail(p, kSeparatorMissing);
          prefixForElement();
          bool closed;
          const uint8_t* stop = scanString(p + 1, end, s.escape, closed);
          out.putPadded(p, stop);
          p = stop;
          if (closed) {
            s.expectSeparator = true;
          } else {
            s.inString = true;
          }
          continue;
        }
        case token: {
          if (s.expectSeparator) fail(p, kSeparatorMissing);
          prefixForElement();
          const uint8_t* stop = p + 1;
          while (stop < end && byteClasses[*stop] == token) ++stop;
          out.putPadded(p, stop);
          p = stop;
          // A token that touches the end of the read may go on in the next one: `12` and then `34`
          // is one number, not two values lacking a separator.
          if (p < end) {
            s.expectSeparator = true;
          } else {
            s.inToken = true;
          }
          continue;
        }
        case opener:
          if (s.expectSeparator) fail(p, kSeparatorMissing);
          prefixForElement();
          // Checked before the opener is stored, so the 513th level fails and the index below
          // never passes 511.
          if (++s.depth > JSONStreamingFormatter::maxDepth) fail(p, "Nesting deeper than 512 levels");
          out.put(b);
          s.afterOpener = true;
          openers_[s.depth - 1] = b;
          break;
        case comma:
          out.put(b);
          if (pretty) newlineAndIndent();
          s.afterOpener = s.afterColon = s.expectSeparator = false;
          break;
        case colon:
          if (pretty) {
            out.putPadded(kColonSpace, kColonSpace + 2);
          } else {
            out.put(b);
          }
          s.afterColon = true;
          s.expectSeparator = false;
          break;
        case closer:
          // The depth drops first: it then indexes the matching opener, and the closer is indented
          // like the line that opened the container. Going below zero must fail before that
          // lookup.
          if (--s.depth < 0) fail(p, "Unbalanced closing bracket");
          if (openers_[s.depth] != (b == ']' ? '[' : '{')) fail(p, "Mismatched closing bracket");
          // With afterOpener still set nothing came in between, so `{ }` becomes `{}` on one line.
          if (!s.afterOpener && pretty) newlineAndIndent();
          out.put(b);
          s.afterOpener = s.afterColon = false;
          s.expectSeparator = true;
          break;
      }
      ++p;
    }
    out.release();
    state_ = s;
  }

  [[noreturn]] void failAt(FormatStream::Cursor& out, int64_t offset, const char* message) {
    out.release();
    stream_.fail(offset, message);
  }

  static constexpr uint8_t kColonSpace[FormatStream::kPadding] = {':', ' '};
  static constexpr const char* kSeparatorMissing = "Expected ',' or ':' between values";

  FormatStream& stream_;
  const bool pretty_;
  std::vector<uint8_t> lineStart_;
  size_t indentSize_ = 0;
  State state_;
  // Only the entries below the current depth count; older ones above it are overwritten by the
  // next opener.
  std::array<uint8_t, JSONStreamingFormatter::maxDepth> openers_{};
};

}  // namespace

void JSONStreamingFormatter::format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
                                    const FormatRun& run) const {
  // Runs before the stream exists, so a rejected indent leaves both input and output untouched.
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
