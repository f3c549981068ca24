#include "Markdown/MarkdownParser.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Encoding/UnicodeCharacters.h"
#include "Markdown/MarkdownRenderPolicy.h"

namespace quarn::MarkdownParser {

namespace {

constexpr size_t npos = std::string_view::npos;

// A paragraph of delimiter runs yields a node every few bytes, so a node's size is most of the
// memory a parse touches: no kind may be larger than a text node.
static_assert(sizeof(Inline) <= sizeof(std::string) + sizeof(void*));

// What a reader bound by a render policy shows of the parse: no limit by default.
struct Limits {
  static constexpr int64_t kNone = INT64_MAX;
  // UTF-16 units of inline text per heading, paragraph and cell.
  int64_t unitsPerBlock = kNone;
  // Leaf blocks (headings, paragraphs, code, HTML, rules, tables), in the order of the text.
  int64_t leafBlocks = kNone;
  // Cells of all tables together.
  int64_t tableCells = kNone;
  // Cells of one row.
  int64_t tableColumns = kNone;

  static Limits of(const MarkdownRenderPolicy& policy) {
    return {std::max<int64_t>(policy.maxBlockChars, 0), std::max<int64_t>(policy.maxRenderedBlocks, 0),
            MarkdownRenderPolicy::kMaxTableCells, MarkdownRenderPolicy::kMaxTableColumns};
  }
};

// ---- Lines ----

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Adds to the step count when there is one.
class Steps {
 public:
  explicit Steps(uint64_t* count) : count_(count) {}
  void add(size_t n) const {
    if (count_) *count_ += n;
  }
  uint64_t* counter() const { return count_; }

 private:
  uint64_t* count_;
};

// The cells of a table line: the line trimmed, one leading and one trailing "|" dropped; they are
// what lies between its "|".
std::string_view tableRow(std::string_view line) {
  std::string_view t = UnicodeCharacters::trimmedBlanks(line);
  if (!t.empty() && t.front() == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  return t;
}

struct ATXHeading {
  int level;
  std::string_view text;
};

struct Fence {
  char marker;
  size_t length;
  std::optional<std::string> language;
};

struct ListMarker {
  bool ordered;
  int64_t start;
  // A character position: a tab before the marker counts 1 here.
  size_t contentColumn;
};

// One line as a nesting level sees it: a suffix of a document line (each quote or list item
// around it took a prefix), or an empty line that a list item made of a blank one. What the line
// tests found is kept with the line and still holds for its shorter suffixes, so a line nested
// many levels deep is read about once, not once a level.
class LevelLine {
 public:
  LevelLine() = default;
  LevelLine(std::string_view line, Steps steps) : begin_(line.data()), end_(line.data() + line.size()), steps_(steps) {}

  std::string_view text() const { return {begin_, size_t(end_ - begin_)}; }

  // The line after its leading spaces and tabs.
  std::string_view trimmed() { return {nonBlank(), size_t(end_ - nonBlank())}; }
  bool isBlank() { return nonBlank() == end_; }
  // A space counts 1, a tab 4, up to the first other character.
  size_t indentWidth() {
    nonBlank();
    return indent_;
  }

  // Drops leading spaces (1 each) and tabs (4 each) until at least `width` is gone.
  void dropIndent(size_t width) {
    nonBlank();
    size_t removed = 0;
    const char* from = begin_;
    while (removed < width && begin_ < end_ && isSpaceOrTab(*begin_)) {
      removed += *begin_ == ' ' ? 1 : 4;
      ++begin_;
    }
    steps_.add(size_t(begin_ - from));
    indent_ -= removed;
  }
  // Drops the first `characters` bytes (what a list marker took).
  void advance(size_t characters) {
    begin_ += std::min(characters, size_t(end_ - begin_));
    nonBlank_ = nullptr;
  }
  bool startsQuote() { return nonBlank() < end_ && *nonBlank() == '>'; }
  // The leading trim, the ">" and one space after it.
  void stripQuoteMarker() {
    begin_ = nonBlank() + 1;
    if (begin_ < end_ && *begin_ == ' ') ++begin_;
    nonBlank_ = nullptr;
  }

  bool containsBar() {
    if (!barFrom_ || begin_ < barFrom_ || begin_ > bar_) {
      const void* hit = std::memchr(begin_, '|', size_t(end_ - begin_));
      bar_ = hit ? static_cast<const char*>(hit) : end_;
      steps_.add(size_t(bar_ - begin_) + 1);
      barFrom_ = begin_;
    }
    return bar_ < end_;
  }

  // After the leading trim, with every space removed (tabs remain), at least three characters
  // that are all "-", all "*" or all "_".
  bool isThematicBreak() {
    const char* t = nonBlank();
    if (t == end_ || (*t != '-' && *t != '*' && *t != '_')) return false;
    const char marker = *t;
    // A suffix of the stretch read before ends where that stretch ends, with fewer markers.
    if (breakMarker_ == marker && breakFrom_ && breakFrom_ <= t && t <= breakStop_) {
      if (breakStop_ != end_) return false;
      breakMarkers_ -= size_t(std::count(breakFrom_, t, marker));
      steps_.add(size_t(t - breakFrom_) + 1);
      breakFrom_ = t;
      return breakMarkers_ >= 3;
    }
    const char* p = t;
    size_t markers = 0;
    for (; p < end_ && (*p == marker || *p == ' '); ++p) markers += *p == marker;
    steps_.add(size_t(p - t) + 1);
    breakMarker_ = marker;
    breakFrom_ = t;
    breakStop_ = p;
    breakMarkers_ = markers;
    return p == end_ && markers >= 3;
  }

  // A row of cells made only of "-" and ":", each with a "-", between pipes.
  bool isTableDelimiter() {
    const char* t = nonBlank();
    if (delimiterAt_ != t) {
      delimiterAt_ = t;
      delimiter_ = delimiterRow(trimmed());
    }
    return delimiter_;
  }

  std::optional<Fence> fenceInfo() {
    std::string_view t = trimmed();
    if (t.empty() || (t[0] != '`' && t[0] != '~')) return std::nullopt;
    size_t run = 0;
    while (run < t.size() && t[run] == t[0]) ++run;
    steps_.add(run);
    if (run < 3) return std::nullopt;
    std::string_view info = UnicodeCharacters::trimmedBlanks(t.substr(run));
    steps_.add(t.size());
    return Fence{t[0], run, info.empty() ? std::nullopt : std::optional<std::string>(info)};
  }

  bool isClosingFence(char marker, size_t minLength) {
    std::string_view t = UnicodeCharacters::trimmedBlanks(trimmed());
    steps_.add(size_t(end_ - begin_) + 1);
    return t.size() >= minLength && std::all_of(t.begin(), t.end(), [&](char c) { return c == marker; });
  }

  std::optional<ATXHeading> atxHeading() {
    std::string_view t = trimmed();
    size_t hashes = 0;
    while (hashes < t.size() && hashes < 7 && t[hashes] == '#') ++hashes;
    steps_.add(hashes + 1);
    if (hashes == 0 || hashes > 6) return std::nullopt;
    if (hashes < t.size() && t[hashes] != ' ') return std::nullopt;
    steps_.add(t.size());
    std::string_view text = UnicodeCharacters::trimmedBlanks(t.substr(hashes));
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    return ATXHeading{int(hashes), UnicodeCharacters::trimmedBlanks(text)};
  }

  std::optional<ListMarker> listMarker() {
    const size_t p = size_t(nonBlank() - begin_);
    std::string_view line = text();
    if (p >= line.size()) return std::nullopt;
    const char c = line[p];
    steps_.add(1);
    if (c == '-' || c == '*' || c == '+') {
      if (p + 1 < line.size() && line[p + 1] == ' ') return ListMarker{false, 1, p + 2};
      return std::nullopt;
    }
    size_t q = p;
    int64_t value = 0;
    while (q < line.size() && line[q] >= '0' && line[q] <= '9' && q - p < 10) value = value * 10 + (line[q++] - '0');
    steps_.add(q - p);
    const size_t digits = q - p;
    if (digits == 0 || digits > 9) return std::nullopt;
    if (q + 1 < line.size() && (line[q] == '.' || line[q] == ')') && line[q + 1] == ' ') {
      return ListMarker{true, value, q + 2};
    }
    return std::nullopt;
  }

  bool isHTMLBlockStart() {
    std::string_view t = trimmed();
    if (t.size() < 2 || t[0] != '<') return false;
    if (t[1] == '/' || t.starts_with("<!--")) return true;
    auto bytes = reinterpret_cast<const uint8_t*>(t.data());
    int32_t at = 1;
    UChar32 c;
    U8_NEXT(bytes, at, int32_t(std::min<size_t>(t.size(), 8)), c);
    return c >= 0 && u_isalpha(c);
  }

 private:
  const char* nonBlank() {
    if (!nonBlank_ || nonBlank_ < begin_) {
      const char* p = begin_;
      size_t width = 0;
      for (; p < end_ && isSpaceOrTab(*p); ++p) width += *p == ' ' ? 1 : 4;
      steps_.add(size_t(p - begin_) + 1);
      nonBlank_ = p;
      indent_ = width;
    }
    return nonBlank_;
  }

  // Stops at the first cell that is not one.
  bool delimiterRow(std::string_view row) const {
    std::string_view t = tableRow(row);
    size_t from = 0;
    while (true) {
      size_t bar = t.find('|', from);
      std::string_view cell = UnicodeCharacters::trimmedBlanks(t.substr(from, bar == npos ? npos : bar - from));
      steps_.add((bar == npos ? t.size() : bar) - from + 1);
      if (cell.empty() || cell.find_first_not_of("-:") != npos || cell.find('-') == npos) return false;
      if (bar == npos) return true;
      from = bar + 1;
    }
  }

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  Steps steps_{nullptr};
  // The first character after the leading blanks, and the indent width before it, once known.
  const char* nonBlank_ = nullptr;
  size_t indent_ = 0;
  // The first "|" at or after barFrom_ (end_ when none).
  const char* barFrom_ = nullptr;
  const char* bar_ = nullptr;
  // From breakFrom_, markers and spaces run to breakStop_, holding breakMarkers_ markers.
  char breakMarker_ = 0;
  const char* breakFrom_ = nullptr;
  const char* breakStop_ = nullptr;
  size_t breakMarkers_ = 0;
  const char* delimiterAt_ = nullptr;
  bool delimiter_ = false;
};

// The cells of a line, the first `most` of them.
size_t cellCount(std::string_view line, size_t most) {
  std::string_view t = tableRow(line);
  size_t cells = 1;
  for (size_t from = 0; cells < most; ++cells) {
    const void* bar = std::memchr(t.data() + from, '|', t.size() - from);
    if (!bar) break;
    from = size_t(static_cast<const char*>(bar) - t.data()) + 1;
  }
  return std::min(cells, most);
}

std::vector<std::string_view> tableCells(std::string_view line, size_t most) {
  std::string_view t = tableRow(line);
  std::vector<std::string_view> cells;
  size_t from = 0;
  while (cells.size() < most) {
    size_t bar = t.find('|', from);
    cells.push_back(UnicodeCharacters::trimmedBlanks(t.substr(from, bar == npos ? npos : bar - from)));
    if (bar == npos) break;
    from = bar + 1;
  }
  return cells;
}

// ---- Inline scanning ----

// A node made in its place at the end of a list, so no node is built and then moved.
template <class Node>
Node& addedNode(std::vector<Inline>& list) {
  return list.emplace_back().value.template emplace<Node>();
}

// Positions of one kind of closer, answering "first at or after p" in constant time: one bit per
// byte, and per 64-byte word the first position at or after the word's start.
class PositionIndex {
 public:
  PositionIndex() = default;
  explicit PositionIndex(size_t size)
      : size_(size),
        words_((size + 63) / 64),
        bits_(std::make_unique<uint64_t[]>(words_)),
        firstFrom_(std::make_unique_for_overwrite<uint32_t[]>(words_ + 1)) {}

  void add(size_t p) { bits_[p >> 6] |= uint64_t(1) << (p & 63); }
  // Whether it was made for a text (and can take positions).
  bool holds() const { return bits_ != nullptr; }
  void finish() {
    if (!bits_) return;
    firstFrom_[words_] = kNone;
    for (size_t w = words_; w-- > 0;) {
      firstFrom_[w] = bits_[w] ? uint32_t((w << 6) + size_t(std::countr_zero(bits_[w]))) : firstFrom_[w + 1];
    }
  }
  // An index over nothing (a character the text does not hold) finds nothing.
  size_t next(size_t p) const {
    if (p >= size_) return npos;
    size_t w = p >> 6;
    uint64_t word = bits_[w] & (~uint64_t(0) << (p & 63));
    if (word) return (w << 6) + size_t(std::countr_zero(word));
    return firstFrom_[w + 1] == kNone ? npos : firstFrom_[w + 1];
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  size_t size_ = 0, words_ = 0;
  std::unique_ptr<uint64_t[]> bits_;
  std::unique_ptr<uint32_t[]> firstFrom_;
};

// Maximal runs of backticks, answering "where does the first run after p that can close a span
// of n backticks close". A run whose first backtick is escaped can only close from its second one.
// Runs that can close spans of 1, 2 or 3 (nearly all of them) are bits where they close, as the
// other closers are; the few longer ones are listed, with a max tree over what each can close. A
// paragraph of two million runs so costs an index of about a bit a byte, not a record a run: that
// index, touched for the first time, took most of a reader's parse.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text = {}) : text_(text) {}
  // A run that can close spans of up to `length` backticks from `closeStart`. Only the lengths the
  // text holds get an index.
  void add(size_t closeStart, size_t length) {
    for (size_t n = 1; n <= std::min(length, kShort); ++n) {
      if (!short_[n - 1].holds()) short_[n - 1] = PositionIndex(text_.size());
      short_[n - 1].add(closeStart);
    }
    if (length > kShort) long_.push_back({uint32_t(closeStart), uint32_t(length)});
  }
  void finish() {
    for (PositionIndex& index : short_) index.finish();
    if (long_.empty()) return;
    while (leaves_ < long_.size()) leaves_ <<= 1;
    tree_.assign(2 * leaves_, 0);
    for (size_t k = 0; k < long_.size(); ++k) tree_[leaves_ + k] = long_[k].length;
    for (size_t k = leaves_; k-- > 1;) tree_[k] = std::max(tree_[2 * k], tree_[2 * k + 1]);
  }
  void rewind() const { cursor_ = 0; }
  // The end of the run holding p, which is a backtick. The scanner asks in the order of the text,
  // so each run is read once.
  size_t runEnd(size_t p, uint64_t& steps) const {
    if (p < runFrom_ || p >= runEnd_) {
      runFrom_ = p;
      runEnd_ = p;
      while (runEnd_ < text_.size() && text_[runEnd_] == '`') ++runEnd_;
      steps += runEnd_ - p;
    }
    return runEnd_;
  }
  // Where the first run starting at or after p that can close a span of n closes, or npos.
  size_t closer(size_t p, size_t n, uint64_t& steps) const {
    if (n <= kShort) return short_[n - 1].next(p);
    while (cursor_ < long_.size() && long_[cursor_].closeStart < p) {
      ++cursor_;
      ++steps;
    }
    size_t k = firstAtLeast(cursor_, n, steps);
    return k == npos ? npos : long_[k].closeStart;
  }

 private:
  static constexpr size_t kShort = 3;

  size_t firstAtLeast(size_t from, size_t n, uint64_t& steps) const {
    if (from >= long_.size()) return npos;
    size_t node = leaves_ + from;
    while (tree_[node] < n) {
      while (node & 1) {
        node >>= 1;
        ++steps;
      }
      if (node == 0) return npos;
      ++node;
    }
    while (node < leaves_) {
      node = tree_[2 * node] >= n ? 2 * node : 2 * node + 1;
      ++steps;
    }
    return node - leaves_;
  }

  struct LongRun {
    uint32_t closeStart, length;
  };
  std::string_view text_;
  PositionIndex short_[kShort];
  std::vector<LongRun> long_;
  size_t leaves_ = 1;
  std::vector<uint32_t> tree_;
  mutable size_t cursor_ = 0;
  mutable size_t runFrom_ = 0, runEnd_ = 0;
};

// Text waiting to become a text node. Most of it is a stretch of the source, so it is kept as a
// range and copied once.
class PendingText {
 public:
  explicit PendingText(std::string_view source) : source_(source) {}

  bool empty() const { return text_.empty() && from_ == to_; }
  void appendSource(size_t from, size_t to) {
    if (from != to_) {
      text_.append(source_, from_, to_ - from_);
      from_ = from;
    }
    to_ = to;
  }
  void takeInto(std::string& into) {
    if (text_.empty()) {
      into.assign(source_.data() + from_, to_ - from_);
    } else {
      into = std::move(text_.append(source_, from_, to_ - from_));
      text_.clear();
    }
    from_ = to_ = 0;
  }

 private:
  std::string_view source_;
  std::string text_;
  size_t from_ = 0, to_ = 0;
};

class InlineScanner {
 public:
  // With a limit, the nodes stop once their text passes that many UTF-16 units: what comes before
  // is what the whole text gives, and a reader that shows no more than the limit sees the cut.
  InlineScanner(std::string_view text, uint64_t* steps, int64_t unitLimit = Limits::kNone)
      : text_(text), steps_(steps), unitLimit_(unitLimit), runs_(text) {
    index();
    count(text.size());
  }

  // The text is gone through twice: first counting the nodes of each list, then building every
  // list at its size, so millions of nodes are never copied into ever larger lists.
  std::vector<Inline> parse() const {
    unitsLeft_ = unitLimit_ == Limits::kNone ? Limits::kNone : unitLimit_ + 1;
    const size_t top = scan<false>(0, text_.size(), 1, nullptr);
    bracketCursor_ = 0;
    runs_.rewind();
    unitsLeft_ = unitLimit_ == Limits::kNone ? Limits::kNone : unitLimit_ + 1;
    std::vector<Inline> out;
    out.reserve(top);
    scan<true>(0, text_.size(), 1, &out);
    return out;
  }

 private:
  // Whether text is waiting, for the pass that only counts.
  class PendingFlag {
   public:
    explicit PendingFlag(std::string_view) {}
    bool empty() const { return !any_; }
    void appendSource(size_t, size_t) { any_ = true; }
    void clear() { any_ = false; }

   private:
    bool any_ = false;
  };

  // The nodes of the text from begin to end: appended to `out` when building, else only counted;
  // the counts of nested lists go to sizes_ in the order the lists open.
  template <bool kBuild>
  size_t scan(size_t begin, size_t end, int level, std::vector<Inline>* out) const {
    size_t nodes = 0;
    std::conditional_t<kBuild, PendingText, PendingFlag> pending(text_);
    auto flush = [&] {
      if (pending.empty()) return;
      ++nodes;
      if constexpr (kBuild) {
        pending.takeInto(addedNode<Inline::Text>(*out).text);
      } else {
        pending.clear();
      }
    };
    // A nested list of nodes, sized when it was counted before; `list` is the node's own (none
    // when only counting). One that holds nothing costs a unit.
    auto nested = [&](size_t from, size_t to, std::vector<Inline>* list) {
      ++nodes;
      size_t held = 0;
      if constexpr (kBuild) {
        list->reserve(sizes_[nextSize_++]);
        held = scan<true>(from, to, level + 1, list);
      } else {
        size_t slot = sizes_.size();
        sizes_.push_back(0);
        held = scan<false>(from, to, level + 1, nullptr);
        sizes_[slot] = uint32_t(held);
      }
      if (held == 0) spendEmpty();
    };
    // Text from the source that the reader is shown.
    auto take = [&](size_t from, size_t to) {
      pending.appendSource(from, to);
      spend(from, to);
    };
    const bool nests = level < kMaxNestingLevels;
    size_t i = begin;
    while (i < end && unitsLeft_ > 0) {
      char c = text_[i];
      if (!isSpecial(c)) {
        // A run no longer than the units left could fill (a unit takes at most four bytes), cut
        // between characters.
        const size_t stop = unitsLeft_ >= int64_t(end - i) ? end : i + 4 * size_t(unitsLeft_) + 4;
        size_t j = i + 1;
        while (j < end && j < stop && !isSpecial(text_[j])) ++j;
        while (j < end && j > i + 1 && (uint8_t(text_[j]) & 0xC0) == 0x80) --j;
        count(j - i);
        take(i, j);
        i = j;
        continue;
      }
      // The character and the closer it may look up.
      count(2);
      if (c == '\\') {
        if (i + 1 < end) {
          take(i + 1, i + 2);
          i += 2;
        } else {
          take(i, i + 1);
          ++i;
        }
        continue;
      }
      if (c == '`') {
        uint64_t lookups = 0;
        const size_t runEnd = runs_.runEnd(i, lookups);
        size_t n = std::min(runEnd, end) - i;
        size_t close = runs_.closer(runEnd, n, lookups);
        count(lookups);
        if (close != npos && close + n <= end) {
          flush();
          ++nodes;
          if constexpr (kBuild) addedNode<Inline::Code>(*out).code.assign(text_.data() + i + n, close - i - n);
          spend(i + n, close);
          if (close == i + n) spendEmpty();
          i = close + n;
          continue;
        }
      } else if (c == '!' && i + 1 < end && text_[i + 1] == '[') {
        if (auto link = bracketLink(i + 1, end)) {
          flush();
          ++nodes;
          if constexpr (kBuild) {
            auto& image = addedNode<Inline::Image>(*out);
            image.alt = std::string(text_.substr(i + 2, link->close - i - 2));
            image.url = std::string(link->url);
          }
          // Shown as its alternative text, or its address without one.
          if (link->close > i + 2) {
            spend(i + 2, link->close);
          } else if (!link->url.empty()) {
            spend(size_t(link->url.data() - text_.data()), size_t(link->url.data() - text_.data()) + link->url.size());
          } else {
            spendEmpty();
          }
          i = link->next;
          continue;
        }
      } else if (c == '[' && nests) {
        if (auto link = bracketLink(i, end)) {
          flush();
          std::vector<Inline>* text = nullptr;
          if constexpr (kBuild) {
            auto& node = addedNode<Inline::Link>(*out);
            node.url = std::string(link->url);
            text = &node.text;
          }
          nested(i + 1, link->close, text);
          i = link->next;
          continue;
        }
      } else if ((c == '*' || c == '_') && nests) {
        size_t width = i + 1 < end && text_[i + 1] == c ? 2 : 1;
        const PositionIndex& closers =
            c == '*' ? (width == 2 ? star2_ : star1_) : (width == 2 ? underscore2_ : underscore1_);
        size_t close = closers.next(i + width);
        if (close != npos && close + width <= end) {
          flush();
          std::vector<Inline>* children = nullptr;
          if constexpr (kBuild) {
            children =
                width == 2 ? &addedNode<Inline::Strong>(*out).children : &addedNode<Inline::Emphasis>(*out).children;
          }
          nested(i + width, close, children);
          i = close + width;
          continue;
        }
      } else if (c == '~' && nests && i + 2 < end && text_[i + 1] == '~') {
        size_t close = tilde2_.next(i + 2);
        if (close != npos && close + 2 <= end) {
          flush();
          std::vector<Inline>* children = nullptr;
          if constexpr (kBuild) children = &addedNode<Inline::Strike>(*out).children;
          nested(i + 2, close, children);
          i = close + 2;
          continue;
        }
      }
      take(i, i + 1);
      ++i;
    }
    flush();
    return nodes;
  }

  // A node that shows nothing (an empty span, link, picture or code) costs the budget one unit, so
  // that a text of millions of them stops as soon as one of text would: the reader counts them so.
  void spendEmpty() const {
    if (unitsLeft_ != Limits::kNone) --unitsLeft_;
  }
  // The UTF-16 units of the source from `from` to `to` leave the budget.
  void spend(size_t from, size_t to) const {
    if (unitsLeft_ == Limits::kNone) return;
    int64_t units = 0;
    for (size_t k = from; k < to; ++k) {
      const uint8_t b = uint8_t(text_[k]);
      units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    unitsLeft_ -= units;
  }

  struct BracketLink {
    size_t close;  // the matching "]"
    std::string_view url;
    size_t next;  // after the ")"
  };

  void count(size_t n) const {
    if (steps_) *steps_ += n;
  }

  static bool isSpecial(char c) {
    return c == '\\' || c == '`' || c == '!' || c == '[' || c == '*' || c == '_' || c == '~';
  }

  // "[" at `open` matched within the text, "(" right after, and a ")" after that. Asked in the
  // order of the text, so the pair is found by walking on from the last one.
  std::optional<BracketLink> bracketLink(size_t open, size_t end) const {
    while (bracketCursor_ < brackets_.size() && brackets_[bracketCursor_].first < open) {
      ++bracketCursor_;
      count(1);
    }
    if (bracketCursor_ == brackets_.size() || brackets_[bracketCursor_].first != open) return std::nullopt;
    size_t close = brackets_[bracketCursor_].second;
    if (close + 1 >= end || text_[close + 1] != '(') return std::nullopt;
    size_t paren = closeParen_.next(close + 2);
    if (paren == npos || paren >= end) return std::nullopt;
    return BracketLink{close, text_.substr(close + 2, paren - close - 2), paren + 1};
  }

  // One pass over the text. A search starts just after a delimiter or at a bracket, never inside
  // a run of backslashes, so whether a character is escaped is the same for every search: it is
  // when an odd number of backslashes precede it.
  void index() {
    const size_t n = text_.size();
    auto holds = [&](char c) { return text_.find(c) != npos; };
    // Only the characters the text holds get an index.
    if (holds('*')) star1_ = PositionIndex(n), star2_ = PositionIndex(n);
    if (holds('_')) underscore1_ = PositionIndex(n), underscore2_ = PositionIndex(n);
    if (holds('~')) tilde2_ = PositionIndex(n);
    if (holds(')')) closeParen_ = PositionIndex(n);
    // Open brackets waiting for their match, as runs of adjacent positions (a run of "[" is one).
    // One after the last "]" can never be matched, so a text of openers keeps none.
    struct OpenRun {
      uint32_t start, count;
    };
    std::vector<OpenRun> open;
    const void* lastCloseAt = n ? memrchr(text_.data(), ']', n) : nullptr;
    const size_t lastClose = lastCloseAt ? size_t(static_cast<const char*>(lastCloseAt) - text_.data()) : 0;
    size_t backslashes = 0;
    for (size_t p = 0; p < n; ++p) {
      char c = text_[p];
      if (!isSpecial(c) && c != ']' && c != ')') {
        backslashes = 0;
        continue;
      }
      bool escaped = backslashes % 2 == 1;
      backslashes = c == '\\' ? backslashes + 1 : 0;
      if (c == ')') closeParen_.add(p);
      if (c == '`' && (p == 0 || text_[p - 1] != '`')) {
        size_t end = p;
        while (end < n && text_[end] == '`') ++end;
        size_t closeStart = escaped ? p + 1 : p;
        if (end > closeStart) runs_.add(closeStart, end - closeStart);
      }
      if (escaped) continue;
      bool doubled = p + 1 < n && text_[p + 1] == c;
      if (c == '*') {
        star1_.add(p);
        if (doubled) star2_.add(p);
      } else if (c == '_') {
        underscore1_.add(p);
        if (doubled) underscore2_.add(p);
      } else if (c == '~' && doubled) {
        tilde2_.add(p);
      } else if (c == '[' && p < lastClose) {
        if (!open.empty() && open.back().start + open.back().count == p) {
          ++open.back().count;
        } else {
          open.push_back({uint32_t(p), 1});
        }
      } else if (c == ']' && !open.empty()) {
        // Only a pair followed by "(" can be a link; the rest are text and need no entry.
        if (p + 1 < n && text_[p + 1] == '(')
          brackets_.emplace_back(open.back().start + open.back().count - 1, uint32_t(p));
        if (--open.back().count == 0) open.pop_back();
      }
    }
    for (PositionIndex* index : {&star1_, &star2_, &underscore1_, &underscore2_, &tilde2_, &closeParen_}) {
      index->finish();
    }
    runs_.finish();
    // Pairs arrive in the order of their closing brackets: reversed for nested brackets, mostly
    // in order for links.
    if (!std::is_sorted(brackets_.begin(), brackets_.end())) {
      if (std::is_sorted(brackets_.rbegin(), brackets_.rend())) {
        std::reverse(brackets_.begin(), brackets_.end());
      } else {
        std::sort(brackets_.begin(), brackets_.end());
      }
    }
  }

  std::string_view text_;
  uint64_t* steps_;
  int64_t unitLimit_;
  mutable int64_t unitsLeft_ = Limits::kNone;
  PositionIndex star1_, star2_, underscore1_, underscore2_, tilde2_, closeParen_;
  BacktickRuns runs_;
  // Matched brackets with "(" after the "]", (open, close), by open.
  std::vector<std::pair<uint32_t, uint32_t>> brackets_;
  mutable size_t bracketCursor_ = 0;
  // Node counts of the nested lists, in the order they open.
  mutable std::vector<uint32_t> sizes_;
  mutable size_t nextSize_ = 0;
};

std::vector<Inline> scanInline(std::string_view text, uint64_t* steps, int64_t unitLimit = Limits::kNone) {
  // The scanner keeps positions in 32 bits; no reader hands it anything near that.
  if (text.size() >= UINT32_MAX) return {Inline::text(std::string(text))};
  return InlineScanner(text, steps, unitLimit).parse();
}

// ---- Blocks ----

// Paragraph and HTML lines or fenced code, joined with LF. While each line is the one after the
// last in the source, the joined text is a stretch of the source and nothing is copied; another
// line (one inside a quote or item, without its prefix) makes it a string of its own.
class JoinedLines {
 public:
  // `adjacent`: the lines are pieces of one text between LFs, so a line that starts just past
  // the stretch's LF is the next line of the source.
  void add(std::string_view line, bool adjacent) {
    if (lines_ == 0) {
      stretch_ = line;
    } else if (!copied_ && adjacent && line.data() == stretch_.data() + stretch_.size() + 1) {
      stretch_ = {stretch_.data(), stretch_.size() + 1 + line.size()};
    } else {
      copy();
      text_ += '\n';
      text_ += line;
    }
    ++lines_;
  }
  void addEmpty(size_t count) {
    if (count == 0) return;
    copy();
    // The first line adds no LF.
    text_.append(lines_ == 0 ? count - 1 : count, '\n');
    lines_ += count;
  }
  std::string_view text() const { return copied_ ? std::string_view(text_) : stretch_; }
  std::string take() {
    std::string out = copied_ ? std::move(text_) : std::string(stretch_);
    clear();
    return out;
  }
  void clear() {
    stretch_ = {};
    text_.clear();
    lines_ = 0;
    copied_ = false;
  }

 private:
  void copy() {
    if (!copied_) text_.assign(stretch_);
    copied_ = true;
  }

  std::string_view stretch_;
  std::string text_;
  size_t lines_ = 0;
  bool copied_ = false;
};

// The block rules in one pass over the lines. Each nesting level (the document, the inside of a
// quote, the inside of a list item) has at most one open block; a line goes down through the open
// quotes and list items that take it, each taking its prefix, and ends in the innermost level it
// reaches. That gives what parsing each container's lines again on their own would give, while
// every line is read about once however deep it sits: no level copies the lines of the levels
// below it, and a run of blank lines inside list items travels down as one count.
class BlockParser {
 public:
  // `oneText`: the lines will be pieces of one text between LFs, in order.
  BlockParser(Steps steps, bool oneText, Limits limits = {})
      : steps_(steps), oneText_(oneText), limits_(limits), leavesLeft_(limits.leafBlocks), cellsLeft_(limits.tableCells) {
    // Levels are never moved, so references to them stay good while deeper ones come and go.
    levels_.reserve(size_t(kMaxNestingLevels) + 1);
    levels_.emplace_back();
  }

  void add(std::string_view line) {
    steps_.add(1);
    walk(0, LevelLine(line, steps_));
  }

  std::vector<MarkdownBlock> finish() {
    close(0);
    return std::move(levels_[0].blocks);
  }
  // After finish(): what every block of the text counts against a reader's budget.
  int64_t blockCount() const { return levels_[0].units; }
  // The document's blocks that have ended so far, which nothing later changes.
  std::span<const MarkdownBlock> endedBlocks() const { return levels_[0].blocks; }

 private:
  enum class Open {
    nothing,
    paragraph,
    fence,
    html,
    table,
    // A line holding "|": a table when the level's next line is a delimiter row.
    tableHead,
    quote,
    list,
  };

  struct Level {
    std::vector<MarkdownBlock> blocks;
    Open open = Open::nothing;
    // Paragraph and HTML lines, fenced code.
    JoinedLines lines;
    Fence fence{};
    std::vector<std::vector<Inline>> headers;
    std::vector<std::vector<std::vector<Inline>>> rows;
    // The open table is within the leaf budget.
    bool tableShown = true;
    LevelLine tableHead;
    // The most cells of a row of the open table past the cell budget (0: every row is kept). Such
    // rows become one row of that many empty cells: the reader shows none of them, and the table
    // keeps its columns.
    size_t foldedCells = 0;
    // The list open here; its current item is the next level.
    bool ordered = false;
    int64_t start = 1;
    size_t baseIndent = 0;
    size_t contentColumn = 0;
    std::vector<std::vector<MarkdownBlock>> items;
    // Blank lines in the current item not yet handed to it: they are its lines only if the item
    // goes on after them.
    size_t blankLines = 0;
    // The open list is kept, and its items so far count this much against the reader's budget.
    bool listKept = true;
    int64_t listUnits = 0;

    // Whether the blocks of this level are kept: one opened once the reader's budget was spent
    // only counts them.
    bool keep = true;
    // The blocks ended here, kept or not: how many, and what they count against the reader's
    // budget (MarkdownRenderPolicy::renderedBlockCount).
    size_t ended = 0;
    int64_t units = 0;
    // The first of them is a paragraph or heading, which shares a list item's marker line.
    bool firstSharesLine = false;
  };

  // Level k is the document's own level 1; quotes and lists open no level past the cap.
  static bool nests(size_t k) { return k + 1 < size_t(kMaxNestingLevels); }

  // A level for the inside of the quote or list item just opened.
  void push() {
    const bool keep = levels_.back().keep && leavesLeft_ > 0;
    levels_.emplace_back().keep = keep;
    steps_.add(1);
  }
  std::vector<MarkdownBlock> pop() {
    std::vector<MarkdownBlock> blocks = std::move(levels_.back().blocks);
    levels_.pop_back();
    return blocks;
  }

  // The line through the containers open from level k down.
  void walk(size_t k, LevelLine line) {
    while (true) {
      Level& level = levels_[k];
      steps_.add(1);
      if (level.open == Open::quote) {
        if (line.startsQuote()) {
          line.stripQuoteMarker();
          ++k;
          continue;
        }
        endQuote(k);
      } else if (level.open == Open::list) {
        if (line.isBlank()) {
          ++level.blankLines;
          return;
        }
        if (line.indentWidth() >= level.contentColumn) {
          if (size_t blanks = std::exchange(level.blankLines, 0)) emptyLines(k + 1, blanks);
          line.dropIndent(level.contentColumn);
          ++k;
          continue;
        }
        endItem(k);
        auto marker = line.listMarker();
        if (marker && marker->ordered == level.ordered && line.indentWidth() == level.baseIndent) {
          openItem(k, *marker, line);
          return;
        }
        endList(k);
      }
      break;
    }
    atLevel(k, line);
  }

  // A line in level k, where no container is open.
  void atLevel(size_t k, LevelLine& line) {
    Level& level = levels_[k];
    switch (level.open) {
      case Open::fence:
        if (line.isClosingFence(level.fence.marker, level.fence.length)) {
          closeLeaf(k);
        } else {
          appendLine(level, line.text());
        }
        return;
      case Open::html:
        if (line.isBlank()) {
          closeLeaf(k);
        } else {
          appendLine(level, line.text());
        }
        return;
      case Open::paragraph:
        if (!interruptsParagraph(k, line)) {
          appendLine(level, line.text());
          return;
        }
        closeLeaf(k);
        break;
      case Open::table:
        if (line.containsBar() && !line.isBlank()) {
          addRow(level, line.text());
          return;
        }
        closeLeaf(k);
        break;
      case Open::tableHead:
        if (line.isTableDelimiter()) {
          level.open = Open::table;
          level.tableShown = takeLeaf();
          level.foldedCells = 0;
          if (level.tableShown) level.headers = cells(level.tableHead.text());
          return;
        }
        startWithoutTable(k, takeTableHead(k));
        // The line now meets what its predecessor opened.
        if (levels_[k].open == Open::list) {
          walk(k, line);
        } else {
          atLevel(k, line);
        }
        return;
      default: break;
    }
    if (line.isBlank()) return;
    start(k, line);
  }

  // `count` empty lines in level k.
  void emptyLines(size_t k, size_t count) {
    steps_.add(1);
    // No quote goes on through a blank line.
    if (levels_[k].open == Open::quote) {
      endQuote(k);
      return;
    }
    Level& level = levels_[k];
    switch (level.open) {
      case Open::list: level.blankLines += count; return;
      case Open::fence: appendEmptyLines(level, count); return;
      case Open::tableHead:
        startWithoutTable(k, takeTableHead(k));
        emptyLines(k, count);
        return;
      case Open::paragraph:
      case Open::html:
      case Open::table: closeLeaf(k); return;
      default: return;
    }
  }

  void start(size_t k, LevelLine& line) {
    Level& level = levels_[k];
    if (auto fence = line.fenceInfo()) {
      level.open = Open::fence;
      level.fence = std::move(*fence);
      level.lines.clear();
      return;
    }
    if (auto heading = line.atxHeading()) {
      ended(k, 1, true);
      if (takeLeaf()) level.blocks.push_back(MarkdownBlock::heading(heading->level, inlines(heading->text)));
      return;
    }
    if (line.isThematicBreak()) {
      ended(k, 1, false);
      if (takeLeaf()) level.blocks.push_back(MarkdownBlock::thematicBreak());
      return;
    }
    if (nests(k) && line.startsQuote()) {
      level.open = Open::quote;
      push();
      line.stripQuoteMarker();
      atLevel(k + 1, line);
      return;
    }
    if (line.containsBar()) {
      level.open = Open::tableHead;
      level.tableHead = line;
      return;
    }
    startWithoutTable(k, line);
  }

  void startWithoutTable(size_t k, LevelLine line) {
    Level& level = levels_[k];
    if (nests(k)) {
      if (auto marker = line.listMarker()) {
        level.open = Open::list;
        level.listKept = level.keep && leavesLeft_ > 0;
        level.listUnits = 0;
        level.ordered = marker->ordered;
        level.start = marker->start;
        level.baseIndent = line.indentWidth();
        level.items.clear();
        openItem(k, *marker, line);
        return;
      }
    }
    level.open = line.isHTMLBlockStart() ? Open::html : Open::paragraph;
    level.lines.clear();
    level.lines.add(line.text(), oneText_);
  }

  LevelLine takeTableHead(size_t k) {
    levels_[k].open = Open::nothing;
    return levels_[k].tableHead;
  }

  void openItem(size_t k, const ListMarker& marker, LevelLine& line) {
    levels_[k].contentColumn = marker.contentColumn;
    levels_[k].blankLines = 0;
    push();
    line.advance(marker.contentColumn);
    atLevel(k + 1, line);
  }

  bool interruptsParagraph(size_t k, LevelLine& line) {
    return line.isBlank() || line.atxHeading() || line.fenceInfo() || line.isThematicBreak() ||
           (nests(k) && (line.startsQuote() || line.listMarker()));
  }

  // The lines of a block the reader will not show are not kept: the open block is the only one
  // that can take from the budget before it ends, so it is shown only while the budget lasts.
  void appendLine(Level& level, std::string_view line) {
    steps_.add(line.size() + 1);
    if (leavesLeft_ > 0) level.lines.add(line, oneText_);
  }
  void appendEmptyLines(Level& level, size_t count) {
    steps_.add(count);
    if (leavesLeft_ > 0) level.lines.addEmpty(count);
  }

  std::vector<Inline> inlines(std::string_view text) const {
    return scanInline(text, steps_.counter(), limits_.unitsPerBlock);
  }
  // Takes a leaf block from the budget; false once it is spent.
  bool takeLeaf() {
    if (leavesLeft_ <= 0) return false;
    if (leavesLeft_ != Limits::kNone) --leavesLeft_;
    return true;
  }
  // A block of level k ended; it counts against the reader's budget whether it is kept or not.
  void ended(size_t k, int64_t units, bool sharesLine) {
    Level& level = levels_[k];
    if (level.ended++ == 0) level.firstSharesLine = sharesLine;
    level.units += units;
  }
  // Cells kept of a row: the columns a reader shows, and one more that says the row goes on. A
  // header of millions of cells so costs what the reader shows of it.
  size_t cellsPerRow() const {
    return limits_.tableColumns == Limits::kNone ? SIZE_MAX : size_t(std::max<int64_t>(limits_.tableColumns, 0)) + 1;
  }
  // Every cell of the row (as many as are kept); only those within the budget get their runs.
  std::vector<std::vector<Inline>> cells(std::string_view line) {
    std::vector<std::vector<Inline>> out;
    for (std::string_view cell : tableCells(line, cellsPerRow())) {
      if (cellsLeft_ <= 0 || int64_t(out.size()) >= limits_.tableColumns) {
        out.emplace_back();
        continue;
      }
      if (cellsLeft_ != Limits::kNone) --cellsLeft_;
      out.push_back(inlines(cell));
    }
    steps_.add(line.size() + 1);
    return out;
  }
  // A body row of the open table: kept while the cell budget lasts, else only its width.
  void addRow(Level& level, std::string_view line) {
    if (!level.tableShown) return;
    if (cellsLeft_ > 0) {
      level.rows.push_back(cells(line));
      return;
    }
    level.foldedCells = std::max(level.foldedCells, cellCount(line, cellsPerRow()));
    steps_.add(line.size() + 1);
  }

  void closeLeaf(size_t k) {
    Level& level = levels_[k];
    switch (level.open) {
      case Open::paragraph:
        ended(k, 1, true);
        if (takeLeaf()) level.blocks.push_back(MarkdownBlock::paragraph(inlines(level.lines.text())));
        break;
      case Open::fence:
        ended(k, 1, false);
        if (takeLeaf()) {
          level.blocks.push_back(MarkdownBlock::codeBlock(std::move(level.fence.language), level.lines.take()));
        }
        break;
      case Open::html:
        ended(k, 1, false);
        if (takeLeaf()) level.blocks.push_back(MarkdownBlock::htmlBlock(level.lines.take()));
        break;
      case Open::table:
        ended(k, 1, false);
        if (level.tableShown) {
          if (level.foldedCells > 0) level.rows.emplace_back(level.foldedCells);
          level.blocks.push_back(MarkdownBlock::table(std::move(level.headers), std::move(level.rows)));
        }
        level.headers.clear();
        level.rows.clear();
        break;
      default: break;
    }
    level.open = Open::nothing;
    level.lines.clear();
  }

  // An empty quote counts as one block.
  void endQuote(size_t k) {
    close(k + 1);
    const Level& inside = levels_[k + 1];
    const int64_t units = std::max<int64_t>(inside.units, 1);
    // An empty quote is a block of its own to the reader, though it holds no leaf.
    if (inside.units == 0) takeLeaf();
    const bool kept = inside.keep;
    std::vector<MarkdownBlock> quoted = pop();
    ended(k, units, false);
    if (kept) levels_[k].blocks.push_back(MarkdownBlock::blockquote(std::move(quoted)));
    levels_[k].open = Open::nothing;
  }
  // Blank lines at the end of an item are not its lines. An item counts one block, and its
  // blocks but a first paragraph or heading, which shares the marker's line.
  void endItem(size_t k) {
    close(k + 1);
    const Level& inside = levels_[k + 1];
    levels_[k].listUnits += 1 + inside.units - (inside.firstSharesLine ? 1 : 0);
    // The marker's line costs the reader a block unless the item's first leaf shares it.
    if (!inside.firstSharesLine) takeLeaf();
    const bool kept = inside.keep;
    std::vector<MarkdownBlock> item = pop();
    if (kept) levels_[k].items.push_back(std::move(item));
    levels_[k].blankLines = 0;
  }
  void endList(size_t k) {
    Level& level = levels_[k];
    ended(k, level.listUnits, false);
    if (level.listKept) level.blocks.push_back(MarkdownBlock::list(level.ordered, level.start, std::move(level.items)));
    level.items.clear();
    level.open = Open::nothing;
  }

  // Level k has no more lines.
  void close(size_t k) {
    if (levels_[k].open == Open::tableHead) startWithoutTable(k, takeTableHead(k));
    switch (levels_[k].open) {
      case Open::quote: endQuote(k); break;
      case Open::list:
        endItem(k);
        endList(k);
        break;
      default: closeLeaf(k); break;
    }
  }

  Steps steps_;
  const bool oneText_;
  const Limits limits_;
  // Leaf blocks and table cells whose inline runs a reader may still show; later ones keep their
  // shape (kind, nesting, cell count) but no runs.
  int64_t leavesLeft_;
  int64_t cellsLeft_;
  std::vector<Level> levels_;
};

}  // namespace

std::vector<MarkdownBlock> parseBlocks(std::span<const std::string_view> lines) {
  BlockParser parser{Steps(nullptr), false};
  for (std::string_view line : lines) parser.add(line);
  return parser.finish();
}

std::vector<MarkdownBlock> parseBlocks(const std::vector<std::string>& lines) {
  BlockParser parser{Steps(nullptr), false};
  for (const std::string& line : lines) parser.add(line);
  return parser.finish();
}

MarkdownReading parseBlocks(std::span<const std::string_view> lines, const MarkdownRenderPolicy& policy) {
  BlockParser parser{Steps(nullptr), false, Limits::of(policy)};
  for (std::string_view line : lines) parser.add(line);
  std::vector<MarkdownBlock> blocks = parser.finish();
  return {std::move(blocks), parser.blockCount()};
}

std::vector<Inline> parseInline(std::string_view text) { return scanInline(text, nullptr); }

std::vector<Inline> parseInline(std::string_view text, uint64_t& steps) { return scanInline(text, &steps); }

std::string normalizedLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\r') {
      out += text[k];
    } else {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    }
  }
  return out;
}

namespace {

// Each piece of the text between LFs, in order.
template <class Use>
void forEachLine(std::string_view text, Use use) {
  size_t from = 0;
  while (true) {
    size_t feed = text.find('\n', from);
    use(text.substr(from, feed == npos ? npos : feed - from));
    if (feed == npos) break;
    from = feed + 1;
  }
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  forEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

namespace {

// Who hears of the text's first ended blocks, and from how far into the text on.
struct BeginningListener {
  size_t bytes = 0;
  const Beginning* tell = nullptr;
};

MarkdownReading parseLines(std::string_view text, uint64_t* steps, Limits limits, BeginningListener listener) {
  BlockParser parser{Steps(steps), true, limits};
  bool told = !listener.tell || !*listener.tell;
  forEachLine(text, [&](std::string_view line) {
    parser.add(line);
    if (!told && size_t(line.data() - text.data()) >= listener.bytes && !parser.endedBlocks().empty()) {
      told = true;
      (*listener.tell)(parser.endedBlocks());
    }
  });
  std::vector<MarkdownBlock> blocks = parser.finish();
  return {std::move(blocks), parser.blockCount()};
}

MarkdownReading parseNormalized(std::string_view text, uint64_t* steps, Limits limits = {},
                                BeginningListener listener = {}) {
  if (text.find('\r') == npos) return parseLines(text, steps, limits, listener);
  return parseLines(normalizedLineEnds(text), steps, limits, listener);
}

}  // namespace

std::vector<MarkdownBlock> parseDocument(std::string_view text) {
  return std::move(parseNormalized(text, nullptr).blocks);
}

std::vector<MarkdownBlock> parseDocument(std::string_view text, uint64_t& steps) {
  return std::move(parseNormalized(text, &steps).blocks);
}

MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy) {
  return parseNormalized(text, nullptr, Limits::of(policy));
}

MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy, uint64_t& steps) {
  return parseNormalized(text, &steps, Limits::of(policy));
}

MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy, size_t beginningBytes,
                              const Beginning& beginning) {
  return parseNormalized(text, nullptr, Limits::of(policy), {beginningBytes, &beginning});
}

}  // namespace quarn::MarkdownParser
