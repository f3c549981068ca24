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

// The contents of a string read from just after its opening quote: their unescaped text appended
// to `out`, and how many bytes they take up to the closing quote; nothing when they are no valid
// string. For the lines whose whole shape a client knows, so that they need no Document.
std::optional<size_t> readStringContents(std::string_view from, std::string& out);

class Value {
 public:
  // A missing value: the member that is not there, the element past the end.
  Value() = default;

  bool exists() const { return document_ != nullptr; }
  inline std::optional<Type> type() const;
  bool isObject() const { return is(Type::object); }
  bool isArray() const { return is(Type::array); }
  bool isString() const { return is(Type::string); }
  // An array whose every element is an object (an empty one too).
  bool isArrayOfObjects() const;

  // The member's value; missing when this is no object or has no such member.
  inline Value operator[](std::string_view key) const;
  // The contents of a string, unescaped.
  std::optional<std::string> string() const;
  // Whether this is a string whose contents are exactly the text.
  inline bool isString(std::string_view text) const;
  // A number written without fraction or exponent that fits in 64 bits.
  std::optional<int64_t> integer() const;
  std::optional<bool> boolean() const;
  // The value's own text as it stands in the document (a string with its quotes).
  std::string_view text() const;
  // The same without whitespace between tokens.
  std::string compactText() const;

  // Elements of an array, entries of an object (each key followed by its value), in order:
  // the first child and the one after a child; missing past the last.
  inline Value firstChild() const;
  inline Value nextSibling() const;

 private:
  friend class Document;
  Value(const Document* document, uint32_t node, uint32_t parentEnd)
      : document_(document), node_(node), parentEnd_(parentEnd) {}
  inline bool is(Type type) const;
  // A string with escapes, compared after unescaping.
  bool escapedStringEquals(std::string_view text) const;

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

  friend std::optional<size_t> readStringContents(std::string_view from, std::string& out);
  // Moves p from just after an opening quote to the closing one; false when the contents are no
  // valid string. `escaped` tells whether an escape is inside.
  static bool scanString(const char*& p, const char* end, bool& escaped);

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> open_;
  bool parsed_ = false;
};

inline bool Value::is(Type type) const { return document_ && document_->nodes_[node_].type == type; }

inline std::optional<Type> Value::type() const {
  if (!document_) return std::nullopt;
  return document_->nodes_[node_].type;
}

inline Value Value::firstChild() const {
  if (!isObject() && !isArray()) return {};
  const uint32_t next = document_->nodes_[node_].next;
  if (next == node_ + 1) return {};
  return Value(document_, node_ + 1, next);
}

inline Value Value::nextSibling() const {
  if (!document_) return {};
  const uint32_t next = document_->nodes_[node_].next;
  if (next >= parentEnd_) return {};
  return Value(document_, next, parentEnd_);
}

inline bool Value::isString(std::string_view text) const {
  if (!isString()) return false;
  const Document::Node& node = document_->nodes_[node_];
  if (node.flag) return escapedStringEquals(text);
  return node.end - node.begin == text.size() && document_->text_.compare(node.begin, text.size(), text) == 0;
}

inline Value Value::operator[](std::string_view key) const {
  if (!isObject()) return {};
  const std::vector<Document::Node>& nodes = document_->nodes_;
  const uint32_t end = nodes[node_].next;
  uint32_t found = 0;
  // Entries alternate: a key (one node), then its value (up to the value's next).
  for (uint32_t entry = node_ + 1; entry < end; entry = nodes[entry + 1].next) {
    if (Value(document_, entry, end).isString(key)) found = entry + 1;
  }
  if (found == 0) return {};
  return Value(document_, found, end);
}

}  // namespace quarn::StreamJSON
