/*
 * Holds a Markdown text as a tree in which blocks contain further blocks or inline runs, and
 * inline runs contain further runs. Each node wraps one variant, and the static functions build a
 * node of a given kind by moving their arguments in. The recursion goes through std::vector, which
 * may be declared with a still incomplete element type, so each child list owns its nodes. The
 * functions check nothing; ranges such as a heading's level are the builder's to keep.
 */
#pragma once
// The parsed form of Markdown: blocks holding blocks and inline runs, plain recursive values that
// compare by value. What the reading lens and the assistant's replies render.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

// A string behind one pointer (none when empty). Links and images keep theirs this way, so that
// they are no larger than a text node: a paragraph can hold millions of nodes, and every node is
// as large as the largest kind.
class BoxedString {
 public:
  BoxedString() = default;
  // An empty string becomes a null pointer, and empty() relies on this because it tests only the
  // pointer.
  BoxedString(std::string text)  // NOLINT(google-explicit-constructor): a string is what it holds
      : text_(text.empty() ? nullptr : std::make_unique<std::string>(std::move(text))) {}
  // Allocates a string of its own, so changing or destroying one copy leaves the other intact.
  BoxedString(const BoxedString& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  BoxedString(BoxedString&&) noexcept = default;
  BoxedString& operator=(const BoxedString& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  BoxedString& operator=(BoxedString&&) noexcept = default;

  // The reference lasts only until this box is assigned to, moved from or destroyed, unless the
  // box is empty and the shared empty_ is returned.
  const std::string& str() const { return text_ ? *text_ : empty_; }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  bool empty() const { return !text_; }

  // Compares the texts; a defaulted comparison would compare pointers and find two copies of one
  // link unequal.
  friend bool operator==(const BoxedString& a, const BoxedString& b) { return a.str() == b.str(); }

 private:
  static inline const std::string empty_;
  std::unique_ptr<std::string> text_;
};

struct Inline {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Strong {
    std::vector<Inline> children;
    friend bool operator==(const Strong&, const Strong&) = default;
  };
  struct Emphasis {
    std::vector<Inline> children;
    friend bool operator==(const Emphasis&, const Emphasis&) = default;
  };
  struct Strike {
    std::vector<Inline> children;
    friend bool operator==(const Strike&, const Strike&) = default;
  };
  struct Code {
    // The parser stores the bytes between the backticks untrimmed and with backslashes left in:
    // "`` a ``" gives " a ".
    std::string code;
    friend bool operator==(const Code&, const Code&) = default;
  };
  struct Link {
    std::vector<Inline> text;
    BoxedString url;
    friend bool operator==(const Link&, const Link&) = default;
  };
  struct Image {
    // Plain text, not runs: the parser gives "![*a*](b)" the alt "*a*", asterisks included.
    BoxedString alt;
    BoxedString url;
    friend bool operator==(const Image&, const Image&) = default;
  };

  // Text comes first, so a default-made Inline is an empty text node, which the parser then
  // replaces in place. With a 32-byte std::string, Link just fits beside it: 24 bytes of vector
  // plus 8 of pointer. A larger kind fails the parser's static_assert.
  std::variant<Text, Strong, Emphasis, Strike, Code, Link, Image> value;

  static Inline text(std::string text) { return {Text{std::move(text)}}; }
  static Inline strong(std::vector<Inline> children) { return {Strong{std::move(children)}}; }
  static Inline emphasis(std::vector<Inline> children) { return {Emphasis{std::move(children)}}; }
  static Inline strike(std::vector<Inline> children) { return {Strike{std::move(children)}}; }
  static Inline code(std::string code) { return {Code{std::move(code)}}; }
  static Inline link(std::vector<Inline> text, std::string url) { return {Link{std::move(text), std::move(url)}}; }
  static Inline image(std::string alt, std::string url) { return {Image{std::move(alt), std::move(url)}}; }

  friend bool operator==(const Inline&, const Inline&) = default;
};

struct MarkdownBlock {
  struct Heading {
    int level = 1;
    std::vector<Inline> content;
    friend bool operator==(const Heading&, const Heading&) = default;
  };
  struct Paragraph {
    std::vector<Inline> content;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
  };
  struct CodeBlock {
    // The parser puts everything after the opening fence here, trimmed, so "```c++ x" gives "c++
    // x"; a bare fence gives nullopt.
    std::optional<std::string> language;
    std::string code;
    friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
  };
  struct List {
    bool ordered = false;
    // The first item's number, as in 3 for "3. a"; the numbers of later items are not kept. The
    // parser leaves 1 for bullet lists.
    int64_t start = 1;
    std::vector<std::vector<MarkdownBlock>> items;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Blockquote {
    std::vector<MarkdownBlock> blocks;
    friend bool operator==(const Blockquote&, const Blockquote&) = default;
  };
  struct Table {
    std::vector<std::vector<Inline>> headers;
    // Indexed by row, then cell, then run. Rows are not fitted to the headers: "a|b" above "1|2|3"
    // gives two headers and a row of three cells, so check each row's own size.
    std::vector<std::vector<std::vector<Inline>>> rows;
    friend bool operator==(const Table&, const Table&) = default;
  };
  struct HTMLBlock {
    std::string html;
    friend bool operator==(const HTMLBlock&, const HTMLBlock&) = default;
  };
  struct ThematicBreak {
    friend bool operator==(const ThematicBreak&, const ThematicBreak&) = default;
  };

  // A default-made block is a level 1 heading without content, since Heading comes first.
  std::variant<Heading, Paragraph, CodeBlock, List, Blockquote, Table, HTMLBlock, ThematicBreak> value;

  static MarkdownBlock heading(int level, std::vector<Inline> content) { return {Heading{level, std::move(content)}}; }
  static MarkdownBlock paragraph(std::vector<Inline> content) { return {Paragraph{std::move(content)}}; }
  static MarkdownBlock codeBlock(std::optional<std::string> language, std::string code) {
    return {CodeBlock{std::move(language), std::move(code)}};
  }
  static MarkdownBlock list(bool ordered, int64_t start, std::vector<std::vector<MarkdownBlock>> items) {
    return {List{ordered, start, std::move(items)}};
  }
  static MarkdownBlock blockquote(std::vector<MarkdownBlock> blocks) { return {Blockquote{std::move(blocks)}}; }
  static MarkdownBlock table(std::vector<std::vector<Inline>> headers,
                             std::vector<std::vector<std::vector<Inline>>> rows) {
    return {Table{std::move(headers), std::move(rows)}};
  }
  static MarkdownBlock htmlBlock(std::string html) { return {HTMLBlock{std::move(html)}}; }
  static MarkdownBlock thematicBreak() { return {ThematicBreak{}}; }

  friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

}  // namespace quarn
