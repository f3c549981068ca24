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

#include "Encoding/UnicodeCharacters.h"

namespace quarn::MarkdownParser {

namespace {

constexpr size_t npos = std::string_view::npos;

// ---- Line tests ----

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool isBlank(std::string_view line) { return std::all_of(line.begin(), line.end(), isSpaceOrTab); }

std::string_view leadingTrim(std::string_view line) {
  size_t k = 0;
  while (k < line.size() && isSpaceOrTab(line[k])) ++k;
  return line.substr(k);
}

// A space counts 1, a tab 4, up to the first other character.
size_t indentWidth(std::string_view line) {
  size_t width = 0;
  for (char c : line) {
    if (c == ' ') {
      width += 1;
    } else if (c == '\t') {
      width += 4;
    } else {
      break;
    }
  }
  return width;
}

// Drops leading spaces (1 each) and tabs (4 each) until at least `width` is gone.
std::string_view dropIndent(std::string_view line, size_t width) {
  size_t removed = 0, k = 0;
  while (removed < width && k < line.size() && isSpaceOrTab(line[k])) {
    removed += line[k] == ' ' ? 1 : 4;
    ++k;
  }
  return line.substr(k);
}

struct ATXHeading {
  int level;
  std::string_view text;
};

std::optional<ATXHeading> atxHeading(std::string_view line) {
  std::string_view t = leadingTrim(line);
  size_t hashes = 0;
  while (hashes < t.size() && hashes < 7 && t[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return std::nullopt;
  if (hashes < t.size() && t[hashes] != ' ') return std::nullopt;
  std::string_view text = UnicodeCharacters::trimmedBlanks(t.substr(hashes));
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  return ATXHeading{int(hashes), UnicodeCharacters::trimmedBlanks(text)};
}

struct Fence {
  char marker;
  size_t length;
  std::optional<std::string> language;
};

std::optional<Fence> fenceInfo(std::string_view line) {
  std::string_view t = leadingTrim(line);
  if (t.empty() || (t[0] != '`' && t[0] != '~')) return std::nullopt;
  size_t run = 0;
  while (run < t.size() && t[run] == t[0]) ++run;
  if (run < 3) return std::nullopt;
  std::string_view info = UnicodeCharacters::trimmedBlanks(t.substr(run));
  return Fence{t[0], run, info.empty() ? std::nullopt : std::optional<std::string>(info)};
}

bool isClosingFence(std::string_view line, char marker, size_t minLength) {
  std::string_view t = UnicodeCharacters::trimmedBlanks(leadingTrim(line));
  return t.size() >= minLength && std::all_of(t.begin(), t.end(), [&](char c) { return c == marker; });
}

// High bit set in each byte of the word that is zero.
uint64_t zeroBytes(uint64_t word) {
  constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
  return ~(((word & low7) + low7) | word | low7);
}

bool isThematicBreak(std::string_view line) {
  std::string_view t = leadingTrim(line);
  if (t.empty() || (t[0] != '-' && t[0] != '*' && t[0] != '_')) return false;
  const char marker = t[0];
  size_t markers = 0, k = 0;
  // Eight bytes at a time: every byte must be the marker or a space. Nested list items see the
  // same long line again at every level, so this test has to be cheap.
  const uint64_t markerBytes = 0x0101010101010101ull * uint8_t(marker);
  const uint64_t spaceBytes = 0x0101010101010101ull * uint8_t(' ');
  for (; k + 8 <= t.size(); k += 8) {
    uint64_t word;
    std::memcpy(&word, t.data() + k, 8);
    uint64_t isMarker = zeroBytes(word ^ markerBytes);
    if ((isMarker | zeroBytes(word ^ spaceBytes)) != 0x8080808080808080ull) return false;
    markers += size_t(std::popcount(isMarker));
  }
  for (; k < t.size(); ++k) {
    if (t[k] == marker) {
      ++markers;
    } else if (t[k] != ' ') {
      return false;
    }
  }
  return markers >= 3;
}

struct ListMarker {
  bool ordered;
  int64_t start;
  // A character position: a tab before the marker counts 1 here.
  size_t contentColumn;
};

std::optional<ListMarker> listMarker(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && isSpaceOrTab(line[p])) ++p;
  if (p >= line.size()) return std::nullopt;
  char c = line[p];
  if (c == '-' || c == '*' || c == '+') {
    if (p + 1 < line.size() && line[p + 1] == ' ') return ListMarker{false, 1, p + 2};
    return std::nullopt;
  }
  size_t q = p;
  int64_t value = 0;
  while (q < line.size() && line[q] >= '0' && line[q] <= '9' && q - p < 10) value = value * 10 + (line[q++] - '0');
  size_t digits = q - p;
  if (digits == 0 || digits > 9) return std::nullopt;
  if (q + 1 < line.size() && (line[q] == '.' || line[q] == ')') && line[q + 1] == ' ') {
    return ListMarker{true, value, q + 2};
  }
  return std::nullopt;
}

bool startsQuote(std::string_view line) {
  std::string_view t = leadingTrim(line);
  return !t.empty() && t[0] == '>';
}

std::string_view stripQuoteMarker(std::string_view line) {
  std::string_view t = leadingTrim(line).substr(1);
  if (!t.empty() && t[0] == ' ') t.remove_prefix(1);
  return t;
}

std::vector<std::string_view> tableCells(std::string_view line) {
  std::string_view t = UnicodeCharacters::trimmedBlanks(line);
  if (!t.empty() && t.front() == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string_view> cells;
  size_t from = 0;
  while (true) {
    size_t bar = t.find('|', from);
    cells.push_back(UnicodeCharacters::trimmedBlanks(t.substr(from, bar == npos ? npos : bar - from)));
    if (bar == npos) break;
    from = bar + 1;
  }
  return cells;
}

bool isTableDelimiter(std::string_view line) {
  std::vector<std::string_view> cells = tableCells(line);
  return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
    return !cell.empty() && cell.find_first_not_of("-:") == npos && cell.find('-') != npos;
  });
}

bool isHTMLBlockStart(std::string_view line) {
  std::string_view t = leadingTrim(line);
  if (t.size() < 2 || t[0] != '<') return false;
  if (t[1] == '/' || t.starts_with("<!--")) return true;
  auto bytes = reinterpret_cast<const uint8_t*>(t.data());
  int32_t at = 1;
  UChar32 c;
  U8_NEXT(bytes, at, int32_t(std::min<size_t>(t.size(), 8)), c);
  return c >= 0 && u_isalpha(c);
}

std::string joined(std::span<const std::string_view> lines) {
  size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (std::string_view line : lines) size += line.size();
  std::string text;
  text.reserve(size);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) text += '\n';
    text += lines[k];
  }
  return text;
}

// ---- Inline scanning ----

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

// Maximal runs of backticks. A run whose first backtick is escaped can only close from its
// second one. Answers "first run after k whose usable length is at least n" through a max tree.
class BacktickRuns {
 public:
  struct Run {
    uint32_t start, end;
    uint32_t closeStart;  // where a search meets the run
    uint32_t closeLength;
  };

  void add(Run run) { runs_.push_back(run); }
  void finish() {
    if (runs_.empty()) return;
    while (leaves_ < runs_.size()) leaves_ <<= 1;
    tree_.assign(2 * leaves_, 0);
    for (size_t k = 0; k < runs_.size(); ++k) tree_[leaves_ + k] = runs_[k].closeLength;
    for (size_t k = leaves_; k-- > 1;) tree_[k] = std::max(tree_[2 * k], tree_[2 * k + 1]);
  }
  const Run& run(size_t k) const { return runs_[k]; }
  // The run holding position p, which is a backtick.
  size_t runAt(size_t p) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), p, [](size_t q, const Run& r) { return q < r.start; });
    return size_t(it - runs_.begin()) - 1;
  }
  size_t firstAtLeast(size_t from, size_t n) const {
    if (from >= runs_.size()) return npos;
    size_t node = leaves_ + from;
    while (tree_[node] < n) {
      while (node & 1) node >>= 1;
      if (node == 0) return npos;
      ++node;
    }
    while (node < leaves_) node = tree_[2 * node] >= n ? 2 * node : 2 * node + 1;
    return node - leaves_;
  }

 private:
  std::vector<Run> runs_;
  size_t leaves_ = 1;
  std::vector<uint32_t> tree_;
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
  std::string take() {
    std::string out = text_.empty() ? std::string(source_.substr(from_, to_ - from_))
                                    : std::move(text_.append(source_, from_, to_ - from_));
    text_.clear();
    from_ = to_ = 0;
    return out;
  }

 private:
  std::string_view source_;
  std::string text_;
  size_t from_ = 0, to_ = 0;
};

class InlineScanner {
 public:
  InlineScanner(std::string_view text, uint64_t* steps) : text_(text), steps_(steps) {
    index();
    count(text.size());
  }

  std::vector<Inline> parse(size_t begin, size_t end, int level) const {
    std::vector<Inline> out;
    PendingText pending(text_);
    auto flush = [&] {
      if (!pending.empty()) out.push_back(Inline::text(pending.take()));
    };
    const bool nests = level < kMaxNestingLevels;
    size_t i = begin;
    while (i < end) {
      char c = text_[i];
      if (!isSpecial(c)) {
        size_t j = i + 1;
        while (j < end && !isSpecial(text_[j])) ++j;
        count(j - i);
        pending.appendSource(i, j);
        i = j;
        continue;
      }
      // The character and the closer it may look up.
      count(2);
      if (c == '\\') {
        if (i + 1 < end) {
          pending.appendSource(i + 1, i + 2);
          i += 2;
        } else {
          pending.appendSource(i, i + 1);
          ++i;
        }
        continue;
      }
      if (c == '`') {
        size_t at = runs_.runAt(i);
        size_t n = std::min<size_t>(runs_.run(at).end, end) - i;
        size_t k = runs_.firstAtLeast(at + 1, n);
        if (k != npos && runs_.run(k).closeStart + n <= end) {
          size_t close = runs_.run(k).closeStart;
          flush();
          out.push_back(Inline::code(std::string(text_.substr(i + n, close - i - n))));
          i = close + n;
          continue;
        }
      } else if (c == '!' && i + 1 < end && text_[i + 1] == '[') {
        if (auto link = bracketLink(i + 1, end)) {
          flush();
          out.push_back(Inline::image(std::string(text_.substr(i + 2, link->close - i - 2)), std::string(link->url)));
          i = link->next;
          continue;
        }
      } else if (c == '[' && nests) {
        if (auto link = bracketLink(i, end)) {
          flush();
          out.push_back(Inline::link(parse(i + 1, link->close, level + 1), std::string(link->url)));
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
          std::vector<Inline> children = parse(i + width, close, level + 1);
          out.push_back(width == 2 ? Inline::strong(std::move(children)) : Inline::emphasis(std::move(children)));
          i = close + width;
          continue;
        }
      } else if (c == '~' && nests && i + 2 < end && text_[i + 1] == '~') {
        size_t close = tilde2_.next(i + 2);
        if (close != npos && close + 2 <= end) {
          flush();
          out.push_back(Inline::strike(parse(i + 2, close, level + 1)));
          i = close + 2;
          continue;
        }
      }
      pending.appendSource(i, i + 1);
      ++i;
    }
    flush();
    return out;
  }

 private:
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

  // "[" at `open` matched within the text, "(" right after, and a ")" after that.
  std::optional<BracketLink> bracketLink(size_t open, size_t end) const {
    auto it = std::lower_bound(brackets_.begin(), brackets_.end(), std::pair<uint32_t, uint32_t>(uint32_t(open), 0));
    if (it == brackets_.end() || it->first != open) return std::nullopt;
    size_t close = it->second;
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
    struct OpenRun {
      uint32_t start, count;
    };
    std::vector<OpenRun> open;
    if (holds(']')) brackets_.reserve(size_t(std::count(text_.begin(), text_.end(), ']')));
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
        runs_.add({uint32_t(p), uint32_t(end), uint32_t(closeStart), uint32_t(end - closeStart)});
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
      } else if (c == '[') {
        if (!open.empty() && open.back().start + open.back().count == p) {
          ++open.back().count;
        } else {
          open.push_back({uint32_t(p), 1});
        }
      } else if (c == ']' && !open.empty()) {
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
  PositionIndex star1_, star2_, underscore1_, underscore2_, tilde2_, closeParen_;
  BacktickRuns runs_;
  // Matched brackets, (open, close), by open.
  std::vector<std::pair<uint32_t, uint32_t>> brackets_;
};

// ---- Blocks ----

class BlockParser {
 public:
  BlockParser(std::span<const std::string_view> lines, int level) : lines_(lines), level_(level) {}

  std::vector<MarkdownBlock> parse() {
    std::vector<MarkdownBlock> blocks;
    size_t i = 0;
    while (i < lines_.size()) {
      if (isBlank(lines_[i])) {
        ++i;
        continue;
      }
      blocks.push_back(consumeBlock(i));
    }
    return blocks;
  }

 private:
  bool nests() const { return level_ < kMaxNestingLevels; }

  // The recognisers in their order; the first that matches wins, else a paragraph.
  MarkdownBlock consumeBlock(size_t& i) {
    std::string_view line = lines_[i];
    if (auto fence = fenceInfo(line)) return consumeFence(i, *fence);
    if (auto heading = atxHeading(line)) {
      ++i;
      return MarkdownBlock::heading(heading->level, parseInline(heading->text));
    }
    if (isThematicBreak(line)) {
      ++i;
      return MarkdownBlock::thematicBreak();
    }
    if (nests() && startsQuote(line)) return consumeBlockquote(i);
    if (line.find('|') != npos && i + 1 < lines_.size() && isTableDelimiter(lines_[i + 1])) return consumeTable(i);
    if (nests()) {
      if (auto marker = listMarker(line)) return parseList(i, *marker);
    }
    if (isHTMLBlockStart(line)) return consumeHTMLBlock(i);
    return consumeParagraph(i);
  }

  MarkdownBlock consumeFence(size_t& i, const Fence& fence) {
    size_t first = ++i;
    while (i < lines_.size() && !isClosingFence(lines_[i], fence.marker, fence.length)) ++i;
    std::string code = joined(lines_.subspan(first, i - first));
    if (i < lines_.size()) ++i;
    return MarkdownBlock::codeBlock(fence.language, std::move(code));
  }

  MarkdownBlock consumeBlockquote(size_t& i) {
    std::vector<std::string_view> quoted;
    while (i < lines_.size() && startsQuote(lines_[i])) quoted.push_back(stripQuoteMarker(lines_[i++]));
    return MarkdownBlock::blockquote(BlockParser(quoted, level_ + 1).parse());
  }

  MarkdownBlock consumeTable(size_t& i) {
    auto cellsOf = [](std::string_view line) {
      std::vector<std::vector<Inline>> cells;
      for (std::string_view cell : tableCells(line)) cells.push_back(parseInline(cell));
      return cells;
    };
    std::vector<std::vector<Inline>> headers = cellsOf(lines_[i]);
    i += 2;
    std::vector<std::vector<std::vector<Inline>>> rows;
    while (i < lines_.size() && lines_[i].find('|') != npos && !isBlank(lines_[i]))
      rows.push_back(cellsOf(lines_[i++]));
    return MarkdownBlock::table(std::move(headers), std::move(rows));
  }

  MarkdownBlock parseList(size_t& i, const ListMarker& first) {
    const size_t baseIndent = indentWidth(lines_[i]);
    std::vector<std::vector<MarkdownBlock>> items;
    while (i < lines_.size()) {
      auto marker = listMarker(lines_[i]);
      if (!marker || marker->ordered != first.ordered || indentWidth(lines_[i]) != baseIndent) break;
      std::vector<std::string_view> itemLines{lines_[i].substr(marker->contentColumn)};
      ++i;
      while (i < lines_.size()) {
        if (isBlank(lines_[i])) {
          itemLines.emplace_back();
        } else if (indentWidth(lines_[i]) >= marker->contentColumn) {
          itemLines.push_back(dropIndent(lines_[i], marker->contentColumn));
        } else {
          break;
        }
        ++i;
      }
      while (!itemLines.empty() && itemLines.back().empty()) itemLines.pop_back();
      items.push_back(BlockParser(itemLines, level_ + 1).parse());
    }
    return MarkdownBlock::list(first.ordered, first.start, std::move(items));
  }

  MarkdownBlock consumeHTMLBlock(size_t& i) {
    size_t first = i;
    while (i < lines_.size() && !isBlank(lines_[i])) ++i;
    return MarkdownBlock::htmlBlock(joined(lines_.subspan(first, i - first)));
  }

  bool interruptsParagraph(std::string_view line) const {
    return isBlank(line) || atxHeading(line) || fenceInfo(line) || isThematicBreak(line) ||
           (nests() && (startsQuote(line) || listMarker(line)));
  }

  MarkdownBlock consumeParagraph(size_t& i) {
    size_t first = i++;
    while (i < lines_.size() && !interruptsParagraph(lines_[i])) ++i;
    if (i - first == 1) return MarkdownBlock::paragraph(parseInline(lines_[first]));
    return MarkdownBlock::paragraph(parseInline(joined(lines_.subspan(first, i - first))));
  }

  std::span<const std::string_view> lines_;
  int level_;
};

}  // namespace

std::vector<MarkdownBlock> parseBlocks(std::span<const std::string_view> lines) {
  return BlockParser(lines, 1).parse();
}

std::vector<MarkdownBlock> parseBlocks(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return parseBlocks(views);
}

namespace {

std::vector<Inline> scanInline(std::string_view text, uint64_t* steps) {
  // The scanner keeps positions in 32 bits; no reader hands it anything near that.
  if (text.size() >= UINT32_MAX) return {Inline::text(std::string(text))};
  return InlineScanner(text, steps).parse(0, text.size(), 1);
}

}  // namespace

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

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t from = 0;
  while (true) {
    size_t feed = text.find('\n', from);
    lines.push_back(text.substr(from, feed == npos ? npos : feed - from));
    if (feed == npos) break;
    from = feed + 1;
  }
  return lines;
}

std::vector<MarkdownBlock> parseDocument(std::string_view text) {
  if (text.find('\r') == npos) return parseBlocks(splitLines(text));
  std::string normalized = normalizedLineEnds(text);
  return parseBlocks(splitLines(normalized));
}

}  // namespace quarn::MarkdownParser
