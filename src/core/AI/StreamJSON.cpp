/*
 * Reads one JSON text into a flat list of nodes and answers questions about it without building a
 * tree. parse checks the grammar in one pass and records each value as offsets into the caller's
 * text, with the index of the node after its subtree. Strings stay escaped until asked for, and
 * unescape relies on the checks scanString made. A Value is a pointer to its Document and a node
 * index, so both the text and the Document must outlive it, and the next parse makes it stale.
 */
#include "AI/StreamJSON.h"

#include <charconv>
#include <cstring>

#include "Encoding/UTF8Decoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::StreamJSON {

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline void skipSpace(const char*& p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p (which has at least four bytes), or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The first quote, backslash or control character in [p, end), or end.
inline const char* findStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i controlTop = _mm_set1_epi8(0x1F);
  // Only whole blocks are loaded, so nothing past end is read; the byte loop takes the last 15 or
  // fewer.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // v <= 0x1F as unsigned bytes: the minimum of v and 0x1F is v itself.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controlTop), v);
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    // The lowest set bit is the earliest hit: a mask of 0b1000 gives p + 3.
    if (const unsigned mask = unsigned(_mm_movemask_epi8(hits))) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// Appends the unescaped contents of a string that parse() accepted.
void unescape(std::string_view raw, std::string& out) {
  out.reserve(out.size() + raw.size());
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end) {
    const char* stop = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
    if (!stop) stop = end;
    out.append(p, stop);
    if (stop == end) break;
    p = stop + 1;
    switch (*p++) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t value = char32_t(hex4(p));
        p += 4;
        if (value >= 0xD800 && value <= 0xDBFF) {
          // parse() made sure a low surrogate follows.
          const char32_t low = char32_t(hex4(p + 2));
          p += 6;
          value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUTF8(out, value);
        break;
      }
      default: out += p[-1]; break;  // '"', '\\', '/'
    }
  }
}

}  // namespace

// The text must start just past the opening quote. The result counts the raw bytes before the
// closing quote, so a\nb" appends three bytes and returns 4; on failure out is untouched.
std::optional<size_t> readStringContents(std::string_view from, std::string& out) {
  const char* p = from.data();
  bool escaped = false;
  if (!Document::scanString(p, from.data() + from.size(), escaped)) return std::nullopt;
  const std::string_view contents(from.data(), size_t(p - from.data()));
  if (escaped) {
    unescape(contents, out);
  } else {
    out.append(contents);
  }
  return contents.size();
}

// On success p is at the closing quote, and escaped tells whether unescape is needed. On failure p
// is wherever the scan stopped.
bool Document::scanString(const char*& p, const char* end, bool& escaped) {
  // p is just past the opening quote.
  escaped = false;
  while (true) {
    p = findStringStop(p, end);
    if (p == end) return false;
    if (*p == '"') return true;
    if (*p != '\\') return false;  // a control character
    escaped = true;
    if (end - p < 2) return false;
    const char kind = p[1];
    if (kind == 'u') {
      if (end - p < 6) return false;
      const int value = hex4(p + 2);
      if (value < 0 || (value >= 0xDC00 && value <= 0xDFFF)) return false;
      p += 6;
      if (value >= 0xD800 && value <= 0xDBFF) {
        if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
        const int low = hex4(p + 2);
        // This also refuses bad hex digits, as -1 is below 0xDC00.
        if (low < 0xDC00 || low > 0xDFFF) return false;
        p += 6;
      }
    } else if (kind == '"' || kind == '\\' || kind == '/' || kind == 'b' || kind == 'f' || kind == 'n' ||
               kind == 'r' || kind == 't') {
      p += 2;
    } else {
      return false;
    }
  }
}

// The labels are the states of the grammar: value and key expect a token, after expects a comma, a
// bracket or the end, and close finishes a container. open_ holds the node indexes of the
// containers still open, so nesting takes no recursion. parsed_ is set only on full success, so
// root gives nothing after a failure.
bool Document::parse(std::string_view text) {
  parsed_ = false;
  nodes_.clear();
  open_.clear();
  text_ = text;
  // Offsets are kept in 32 bits, so longer text could not be addressed.
  if (text.size() >= UINT32_MAX) return false;
  const char* const start = text.data();
  const char* p = start;
  const char* const end = start + text.size();
  auto offset = [start](const char* at) { return uint32_t(at - start); };
  auto push = [this](Type type, bool flag, uint32_t begin, uint32_t finish) {
    const auto index = uint32_t(nodes_.size());
    // The next index is right for a value without children; close corrects it for containers. The
    // flag means escaped for a string, true for a Boolean and integral for a number.
    nodes_.push_back(Node{type, flag, begin, finish, index + 1});
  };

value:
  skipSpace(p, end);
  if (p == end) return false;
  switch (*p) {
    case '{':
    case '[': {
      const bool object = *p == '{';
      if (open_.size() >= kMaxDepth) return false;
      open_.push_back(uint32_t(nodes_.size()));
      push(object ? Type::object : Type::array, false, offset(p), 0);
      ++p;
      skipSpace(p, end);
      // A closing bracket is accepted in place of an item only here; after a comma it is refused,
      // so [1,] fails.
      if (p < end && *p == (object ? '}' : ']')) goto close;
      if (object) goto key;
      goto value;
    }
    case '"': {
      ++p;
      const char* begin = p;
      bool escaped = false;
      if (!scanString(p, end, escaped)) return false;
      push(Type::string, escaped, offset(begin), offset(p));
      ++p;
      goto after;
    }
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
      if (size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
      push(*p == 'n' ? Type::null : Type::boolean, *p == 't', offset(p), offset(p + word.size()));
      p += word.size();
      goto after;
    }
    default: {
      const char* begin = p;
      if (*p == '-') ++p;
      if (p == end || !isDigit(*p)) return false;
      // A zero stands alone: in 01 the 1 is left for after, which refuses it.
      if (*p == '0') {
        ++p;
      } else {
        while (p < end && isDigit(*p)) ++p;
      }
      bool integral = true;
      if (p < end && *p == '.') {
        integral = false;
        ++p;
        if (p == end || !isDigit(*p)) return false;
        while (p < end && isDigit(*p)) ++p;
      }
      if (p < end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return false;
        while (p < end && isDigit(*p)) ++p;
      }
      push(Type::number, integral, offset(begin), offset(p));
      goto after;
    }
  }

key:
  skipSpace(p, end);
  if (p == end || *p != '"') return false;
  {
    ++p;
    const char* begin = p;
    bool escaped = false;
    if (!scanString(p, end, escaped)) return false;
    // A key is a node of its own right before its value's, so an object's children alternate.
    push(Type::string, escaped, offset(begin), offset(p));
    ++p;
  }
  skipSpace(p, end);
  if (p == end || *p != ':') return false;
  ++p;
  goto value;

after:
  if (open_.empty()) {
    skipSpace(p, end);
    if (p != end) return false;
    parsed_ = true;
    return true;
  }
  skipSpace(p, end);
  if (p == end) return false;
  {
    const bool inObject = nodes_[open_.back()].type == Type::object;
    if (*p == ',') {
      ++p;
      if (inObject) goto key;
      goto value;
    }
    if (*p != (inObject ? '}' : ']')) return false;
  }

close:
  // p is at the closing bracket of the innermost open container.
  {
    Node& container = nodes_[open_.back()];
    container.end = offset(p + 1);
    // In {"a":[1,2]} the nodes are the object 0, key 1, array 2 and numbers 3 and 4, so the array
    // gets next 5 and a walk can step over its elements.
    container.next = uint32_t(nodes_.size());
    open_.pop_back();
    ++p;
  }
  goto after;
}

Value Document::root() const {
  if (!parsed_ || nodes_.empty()) return {};
  return Value(this, 0, uint32_t(nodes_.size()));
}

bool Value::isArrayOfObjects() const {
  if (!isArray()) return false;
  // An empty array passes; one element of another type fails the whole.
  for (Value element = firstChild(); element.exists(); element = element.nextSibling()) {
    if (!element.isObject()) return false;
  }
  return true;
}

std::optional<std::string> Value::string() const {
  if (!isString()) return std::nullopt;
  const Document::Node& node = document_->nodes_[node_];
  const std::string_view raw = document_->text_.substr(node.begin, node.end - node.begin);
  if (!node.flag) return std::string(raw);
  std::string out;
  unescape(raw, out);
  return out;
}

// The caller must have made sure that this is a string; no type is checked here.
bool Value::escapedStringEquals(std::string_view text) const {
  const Document::Node& node = document_->nodes_[node_];
  std::string out;
  unescape(document_->text_.substr(node.begin, node.end - node.begin), out);
  return out == text;
}

std::optional<int64_t> Value::integer() const {
  if (type() != Type::number) return std::nullopt;
  const Document::Node& node = document_->nodes_[node_];
  // 1.0 and 1e3 are not integral as written and give nothing, as does a value beyond int64_t
  // further down.
  if (!node.flag) return std::nullopt;
  const char* begin = document_->text_.data() + node.begin;
  const char* end = document_->text_.data() + node.end;
  int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<bool> Value::boolean() const {
  if (type() != Type::boolean) return std::nullopt;
  return document_->nodes_[node_].flag;
}

std::string_view Value::text() const {
  if (!document_) return {};
  const Document::Node& node = document_->nodes_[node_];
  // The node spans the contents only; one byte more on each side brings the quotes back.
  if (node.type == Type::string) return document_->text_.substr(node.begin - 1, node.end - node.begin + 2);
  return document_->text_.substr(node.begin, node.end - node.begin);
}

std::string Value::compactText() const {
  const std::string_view source = text();
  std::string out;
  out.reserve(source.size());
  bool inString = false;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (inString) {
      out += c;
      if (c == '\\') {
        // The byte after a backslash is copied unseen, so an escaped quote does not end the
        // string; parse made sure there is one.
        out += source[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (!isSpace(c)) {
      out += c;
      inString = c == '"';
    }
  }
  return out;
}

}  // namespace quarn::StreamJSON
