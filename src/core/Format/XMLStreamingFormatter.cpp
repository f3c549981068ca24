#include "Format/XMLStreamingFormatter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding/UTF8Decoding.h"
#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn {

namespace {

constexpr size_t kLimit = size_t(FormatLimits::bufferedRun);

constexpr bool isSpace(uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }

constexpr std::array<bool, 256> endsStartTagName = [] {
  std::array<bool, 256> table{};
  for (uint8_t b : {'\t', '\n', '\r', ' ', '/', '>'}) table[b] = true;
  return table;
}();

struct Frame {
  std::string name;  // as written in the start tag
  bool verbatim;     // keeps the whitespace inside it; its end tag is not re-indented
};

// One run. Tokens are found in a look-ahead buffer and written whole from it once complete;
// bytes before `pos_` are consumed and dropped whenever more room is needed, so the buffer holds
// at most one token plus one read.
class Engine {
 public:
  Engine(FormatStream& out, std::string_view indent, bool minify) : out_(out), minify_(minify) {
    lineStart_.push_back('\n');
    for (size_t level = 0; level < XMLStreamingFormatter::maxDepth; ++level) {
      lineStart_.insert(lineStart_.end(), indent.begin(), indent.end());
    }
    indentSize_ = indent.size();
  }

  void run() {
    while (ensure(1)) {
      const uint8_t b = buf_[pos_];
      if (isSpace(b)) {
        whitespace();
      } else if (b == '<') {
        markup();
      } else {
        text();
      }
    }
    out_.verifyComplete();
    if (!stack_.empty()) out_.fail(offset(0), "Unclosed element <" + decodeUTF8Replacing(stack_.back().name) + ">");
    out_.finish();
  }

 private:
  // Makes at least n unconsumed bytes available unless the input ends first; false then.
  bool ensure(size_t n) { return buf_.size() - pos_ >= n || refill(n); }

  [[gnu::noinline]] bool refill(size_t n) {
    if (pos_ > 0) {
      buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(pos_));
      base_ += int64_t(pos_);
      pos_ = 0;
    }
    while (!eof_ && buf_.size() < n) {
      const std::span<const uint8_t> chunk = out_.read();
      if (chunk.empty()) {
        eof_ = true;
        break;
      }
      buf_.insert(buf_.end(), chunk.begin(), chunk.end());
    }
    return buf_.size() >= n;
  }

  size_t available() const { return buf_.size() - pos_; }
  const uint8_t* data() const { return buf_.data() + pos_; }
  // Document offset of the byte `ahead` bytes past the next unconsumed one.
  int64_t offset(size_t ahead) const { return base_ + int64_t(pos_ + ahead); }
  bool matches(std::string_view pattern) {
    return ensure(pattern.size()) && std::memcmp(data(), pattern.data(), pattern.size()) == 0;
  }

  [[noreturn]] void tooLong(size_t at, std::string_view subject) {
    out_.fail(offset(at), FormatLimits::exceedsMessage(subject, FormatLimits::bufferedRun));
  }

  void whitespace() {
    const uint8_t* run = data();
    const size_t count = size_t(ByteScan::skipAll<'\t', '\n', '\r', ' '>(run, run + available()) - run);
    if (pendingWS_.size() + count > kLimit) tooLong(kLimit - pendingWS_.size(), "Pending XML whitespace");
    pendingWS_.insert(pendingWS_.end(), run, run + count);
    pos_ += count;
  }

  void markup() {
    const bool verbatim = !stack_.empty() && stack_.back().verbatim;
    // Comments, CDATA and declarations all start with "<!".
    switch (ensure(2) ? buf_[pos_ + 1] : 0) {
      case '!':
        if (matches("<!--")) {
          reindent(verbatim);
          writeToken(readUntil("-->", "comment"));
        } else if (matches("<![CDATA[")) {
          writePending();
          if (!stack_.empty()) stack_.back().verbatim = true;
          writeToken(readUntil("]]>", "CDATA"));
        } else {
          reindent(verbatim);
          writeToken(readDeclaration());
        }
        return;
      case '?':
        reindent(verbatim);
        writeToken(readUntil("?>", "processing instruction"));
        return;
      case '/': endTag(); return;
      default: startTag(verbatim); return;
    }
  }

  void writeToken(size_t length) {
    out_.put(data(), data() + length);
    pos_ += length;
    wroteToken_ = true;
  }

  // Length of the token that starts at the next byte and ends with `terminator`, which may overlap
  // the opening delimiter ("<!-->" is a whole comment). Bytes count one at a time against the
  // limit, then the terminator as a whole.
  size_t readUntil(std::string_view terminator, std::string_view what) {
    const std::string subject = "XML " + std::string(what);
    const size_t width = terminator.size();
    size_t next = 0;  // candidate starts below this are ruled out
    for (;;) {
      const size_t have = available();
      if (have >= width) {
        const size_t lastStart = have - width;
        while (next <= lastStart) {
          const auto* hit =
              static_cast<const uint8_t*>(std::memchr(data() + next, terminator[0], lastStart + 1 - next));
          if (!hit) {
            next = lastStart + 1;
            break;
          }
          const size_t at = size_t(hit - data());
          if (std::memcmp(hit, terminator.data(), width) == 0) {
            if (at + width > kLimit) tooLong(std::min(at, kLimit), subject);
            return at + width;
          }
          next = at + 1;
        }
      }
      if (next > kLimit) tooLong(kLimit, subject);
      if (!ensure(have + 1)) {
        if (available() > kLimit) tooLong(kLimit, subject);
        out_.fail(offset(available()), "Unterminated " + std::string(what));
      }
    }
  }

  // "<!" that is neither a comment nor CDATA: ends at ">" outside square brackets, so a DOCTYPE
  // with an internal subset is one declaration. Quotes mean nothing here.
  size_t readDeclaration() {
    int depth = 0;
    for (size_t at = 2;; ++at) {
      if (at >= available() && !ensure(at + 1)) out_.fail(offset(at), "Unterminated declaration");
      if (at >= kLimit) tooLong(at, "XML declaration");
      const uint8_t b = buf_[pos_ + at];
      if (b == '[') {
        ++depth;
      } else if (b == ']') {
        --depth;
      } else if (b == '>' && depth <= 0) {
        return at + 1;
      }
    }
  }

  // A tag ends at the first ">" outside a quoted run; only the same quote closes a run.
  size_t readTag() {
    size_t next = 1;
    uint8_t quote = 0;
    for (;;) {
      const size_t have = available();
      while (next < have) {
        const uint8_t* from = data() + next;
        const uint8_t* end = data() + have;
        // Tags, values and text are short: inline scans beat calls to memchr.
        const uint8_t* hit = quote == '"'    ? ByteScan::findAny<'"'>(from, end)
                             : quote == '\'' ? ByteScan::findAny<'\''>(from, end)
                                             : ByteScan::findAny<'>', '"', '\''>(from, end);
        if (hit == end) {
          next = have;
          break;
        }
        const size_t at = size_t(hit - data());
        if (quote) {
          quote = 0;
        } else if (*hit == '>') {
          if (at >= kLimit) tooLong(kLimit, "XML tag");
          return at + 1;
        } else {
          quote = *hit;
        }
        next = at + 1;
      }
      if (next > kLimit) tooLong(kLimit, "XML tag");
      if (!ensure(have + 1)) {
        if (available() > kLimit) tooLong(kLimit, "XML tag");
        out_.fail(offset(available()), "Unterminated tag");
      }
    }
  }

  void startTag(bool verbatim) {
    reindent(verbatim);
    const size_t length = readTag();
    const std::string_view tag(reinterpret_cast<const char*>(data()), length);
    size_t nameEnd = 1;
    while (nameEnd < length && !endsStartTagName[uint8_t(tag[nameEnd])]) ++nameEnd;
    const bool selfClosing = length >= 2 && tag[length - 2] == '/';
    if (nameEnd - 1 > size_t(XMLStreamingFormatter::nameLimit)) {
      out_.fail(offset(length), "XML element name exceeds the formatting limit");
    }
    const XMLSpace space = XMLStreamingFormatter::xmlSpaceValue(tag, nameEnd);
    std::string name(tag.substr(1, nameEnd - 1));
    writeToken(length);
    if (selfClosing) return;
    if (stack_.size() >= XMLStreamingFormatter::maxDepth) {
      out_.fail(offset(0), "XML nesting exceeds " + std::to_string(XMLStreamingFormatter::maxDepth) + " levels");
    }
    stack_.push_back({std::move(name), space == XMLSpace::preserve   ? true
                                       : space == XMLSpace::default_ ? false
                                                                     : verbatim});
  }

  void endTag() {
    if (stack_.empty()) out_.fail(offset(0), "Unexpected end tag");
    const size_t length = readTag();
    const std::string_view tag(reinterpret_cast<const char*>(data()), length);
    size_t nameEnd = 2;
    while (nameEnd < length && !isSpace(uint8_t(tag[nameEnd])) && tag[nameEnd] != '>') ++nameEnd;
    const std::string_view name = tag.substr(2, nameEnd - 2);
    const Frame& open = stack_.back();
    if (name != open.name) {
      out_.fail(offset(length), "Mismatched end tag </" + decodeUTF8Replacing(name) + "> (expected </" +
                                    decodeUTF8Replacing(open.name) + ">)");
    }
    const bool verbatim = open.verbatim;
    if (verbatim) out_.put(pendingWS_.data(), pendingWS_.data() + pendingWS_.size());
    pendingWS_.clear();
    stack_.pop_back();
    if (!verbatim && wroteToken_) newlineAndIndent();
    writeToken(length);
  }

  // Text makes its element verbatim (mixed content is never re-flowed) and streams straight
  // through, so it has no size limit.
  void text() {
    if (!stack_.empty()) stack_.back().verbatim = true;
    writePending();
    do {
      const uint8_t* from = data();
      const uint8_t* stop = ByteScan::findAny<'<'>(from, from + available());
      const size_t count = size_t(stop - from);
      out_.put(from, from + count);
      pos_ += count;
      if (available() > 0) return;  // stopped at "<"
    } while (ensure(1));
  }

  // Before a token: whitespace kept as written inside a verbatim element, else a new line.
  void reindent(bool verbatim) {
    if (verbatim) {
      writePending();
      return;
    }
    if (wroteToken_) newlineAndIndent();
    pendingWS_.clear();
  }

  void writePending() {
    out_.put(pendingWS_.data(), pendingWS_.data() + pendingWS_.size());
    pendingWS_.clear();
  }

  void newlineAndIndent() {
    if (!minify_) out_.put(lineStart_.data(), lineStart_.data() + 1 + stack_.size() * indentSize_);
  }

  FormatStream& out_;
  const bool minify_;
  std::vector<uint8_t> lineStart_;
  size_t indentSize_ = 0;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  int64_t base_ = 0;
  bool eof_ = false;
  std::vector<Frame> stack_;
  std::vector<uint8_t> pendingWS_;
  bool wroteToken_ = false;
};

}  // namespace

XMLSpace XMLStreamingFormatter::xmlSpaceValue(std::string_view tag, size_t nameEnd) {
  // Most tags have no qualified attribute name at all.
  if (std::memchr(tag.data() + nameEnd, ':', tag.size() - nameEnd) == nullptr ||
      tag.find("xml:space", nameEnd) == std::string_view::npos) {
    return XMLSpace::unspecified;
  }
  const size_t n = tag.size();
  size_t i = nameEnd;
  auto skipSpace = [&] {
    while (i < n && isSpace(uint8_t(tag[i]))) ++i;
  };
  for (;;) {
    skipSpace();
    if (i >= n || tag[i] == '/' || tag[i] == '>') return XMLSpace::unspecified;
    const size_t nameStart = i;
    while (i < n && !isSpace(uint8_t(tag[i])) && tag[i] != '=' && tag[i] != '/' && tag[i] != '>') ++i;
    const bool isXMLSpace = tag.substr(nameStart, i - nameStart) == "xml:space";
    skipSpace();
    if (i >= n) return XMLSpace::unspecified;
    if (tag[i] != '=') {
      if (isXMLSpace) return XMLSpace::unspecified;
      continue;
    }
    ++i;
    skipSpace();
    if (i >= n) return XMLSpace::unspecified;
    const char quote = tag[i];
    if (quote != '"' && quote != '\'') {
      // An unquoted value is read again as the next attribute's name.
      if (isXMLSpace) return XMLSpace::unspecified;
      continue;
    }
    const size_t close = tag.find(quote, i + 1);
    const std::string_view value = tag.substr(i + 1, (close == std::string_view::npos ? n : close) - i - 1);
    if (isXMLSpace) {
      return value == "preserve" ? XMLSpace::preserve : value == "default" ? XMLSpace::default_ : XMLSpace::unspecified;
    }
    if (close == std::string_view::npos) return XMLSpace::unspecified;
    i = close + 1;
  }
}

void XMLStreamingFormatter::format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
                                   const FormatRun& run) const {
  FormatLimits::validateIndent(options.indent);
  FormatStream stream(reading, into, readChunk, run);
  Engine(stream, options.indent, false).run();
}

void XMLStreamingFormatter::minify(DocumentByteReader& reading, ByteWriter& into, const FormatRun& run) const {
  FormatStream stream(reading, into, readChunk, run);
  Engine(stream, {}, true).run();
}

}  // namespace quarn
