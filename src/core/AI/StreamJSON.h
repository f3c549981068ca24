#pragma once
// A read-only JSON reader for the lines of a streamed reply, which arrive by the million: one pass
// checks the whole text against the JSON grammar and records every value as a span of the text in a
// flat list that is reused from line to line, string contents are scanned sixteen bytes at a time,
// and a string is unescaped only when it is read. Members are found by walking their object's
// entries; a key given twice reads as its last value, as the JSON library does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::StreamJSON {

enum class Type : uint8_t { null, boolean, number, string, array, object };

class Document;

class Value {
 public:
  // A missing value: the member that is not there, the element past the end.
  Value() = default;

  bool exists() const { return document_ != nullptr; }
  std::optional<Type> type() const;
  bool isObject() const { return type() == Type::object; }
  bool isArray() const { return type() == Type::array; }
  bool isString() const { return type() == Type::string; }
  // An array whose every element is an object (an empty one too).
  bool isArrayOfObjects() const;

  // The member's value; missing when this is no object or has no such member.
  Value operator[](std::string_view key) const;
  // The contents of a string, unescaped.
  std::optional<std::string> string() const;
  // Whether this is a string whose contents are exactly the text.
  bool isString(std::string_view text) const;
  // A number written without fraction or exponent that fits in 64 bits.
  std::optional<int64_t> integer() const;
  std::optional<bool> boolean() const;
  // The value's own text as it stands in the document (a string with its quotes).
  std::string_view text() const;
  // The same without whitespace between tokens.
  std::string compactText() const;

  // Elements of an array, entries of an object (each key followed by its value), in order:
  // the first child and the one after a child; missing past the last.
  Value firstChild() const;
  Value nextSibling() const;

 private:
  friend class Document;
  Value(const Document* document, uint32_t node) : document_(document), node_(node) {}

  const Document* document_ = nullptr;
  uint32_t node_ = 0;
  // The container this value sits in, for nextSibling.
  uint32_t parentEnd_ = 0;
};

class Document {
 public:
  static constexpr size_t kMaxDepth = 512;

  // Reads the text: exactly one value with optional whitespace around it. False when the text is
  // not JSON or nests deeper than kMaxDepth. The text must outlive the values read from it. UTF-8
  // inside strings is taken as it is (the stream session repairs every line before it is read).
  bool parse(std::string_view text);
  // The top value; missing until a parse succeeded.
  Value root() const;

 private:
  friend class Value;
  struct Node {
    Type type;
    // Strings: an escape is inside. Numbers: no fraction and no exponent. Booleans: true.
    bool flag;
    // The value's text [begin, end); a string's contents without the quotes.
    uint32_t begin;
    uint32_t end;
    // The node after this value and everything inside it.
    uint32_t next;
  };

  bool parseString(const char*& p, const char* end, bool& escaped) const;

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> open_;
  bool parsed_ = false;
};

}  // namespace quarn::StreamJSON
