#include "Language/TreeSitter/NestingScan.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// The most bytes one step looks at: a C++ raw string's opening (`"`, a 16-byte delimiter, `(`) or a
// heredoc's word, with room to spare.
constexpr size_t kLookahead = 96;
constexpr size_t kMaxDelimiterBytes = 64;
constexpr size_t kMaxRawDelimiterBytes = 16;
// A character literal's escape ('\u{10FFFF}') fits in this many bytes.
constexpr int64_t kMaxEscapedCharacterBytes = 12;

std::string withSeparators(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = int64_t(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

bool isWordByte(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_' || byte >= 0x80;
}

bool isNameByte(uint8_t byte) { return isWordByte(byte) || byte == ':' || byte == '-' || byte == '.'; }

bool isBlank(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\f'; }

uint8_t lower(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte | 0x20) : byte; }

bool startsWith(const uint8_t* bytes, size_t available, std::string_view prefix, bool caseless = false) {
  if (prefix.empty() || available < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const uint8_t want = uint8_t(prefix[i]);
    if (caseless ? lower(bytes[i]) != lower(want) : bytes[i] != want) return false;
  }
  return true;
}

// How many bytes the UTF-8 character starting with `lead` takes.
int64_t characterBytes(uint8_t lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// What a run of bracket steps does to the depth, as x ↦ max(x + add, low), and the deepest point
// on the way, as max(x + peakAdd, peakLow): the steps inside a string are kept this way and count
// only if the string never closes.
struct DepthRun {
  int64_t add = 0;
  int64_t low = 0;
  int64_t peakAdd = 0;
  int64_t peakLow = 0;

  void open() { step(1, 1); }
  void close() { step(-1, 0); }

 private:
  void step(int64_t by, int64_t floor) {
    add += by;
    low = std::max(low + by, floor);
    peakAdd = std::max(peakAdd, add);
    peakLow = std::max(peakLow, low);
  }
};

// The state carried from chunk to chunk, so the result never depends on where chunks end.
class Scanner {
 public:
  explicit Scanner(const NestingLimits& limits) : limits_(limits), rules_(*limits.lexical) {
    for (const QuoteRule& rule : rules_.quotes)
      if (!rule.open.empty()) opensQuote_[uint8_t(rule.open[0])] = true;
  }

  bool over() const {
    return result.levels > limits_.levels || result.indentationLevels > limits_.indentationLevels;
  }

  // Scans from the start of `bytes`, leaving at least the look-ahead unread unless the document ends
  // with them; returns how many bytes it read.
  size_t feed(const uint8_t* bytes, size_t count, bool documentEnds) {
    size_t at = 0;
    while (at < count && (documentEnds || count - at > kLookahead) && !over())
      at += step(bytes + at, count - at, documentEnds);
    return at;
  }

  // The document ended: what is still open never closed.
  void finish() {
    if (region_ == Region::quoted) abandonRegion();
    endLine();
  }

  NestingScan::Result result;

 private:
  enum class Region : uint8_t { code, quoted, lineComment, heredoc };

  struct Level {
    int64_t column;
    bool marker;  // YAML's "- ", "? ", ": "
  };

  struct Heredoc {
    std::string word;
    bool stripsTabs;
  };

  // Reads one byte or one token; never more than the look-ahead.
  size_t step(const uint8_t* bytes, size_t available, bool documentEnds) {
    const uint8_t byte = bytes[0];
    if (byte == '\n') {
      if (inTagName_) {
        inTagName_ = false;
        tagNameEnded();
      }
      lineEnd();
      return 1;
    }
    if (region_ == Region::heredoc) {
      heredocByte(byte);
      return 1;
    }
    if (lineStart_) {
      if (size_t used = lineStartByte(bytes, available, documentEnds)) return used;
    }
    switch (region_) {
      case Region::lineComment: return 1;
      case Region::quoted: return quotedBytes(bytes, available);
      case Region::code:
      case Region::heredoc: break;
    }
    return limits_.countsTags ? markupBytes(bytes, available) : codeBytes(bytes, available, documentEnds);
  }

  // MARK: Depth

  void open() { result.levels = std::max(result.levels, ++depth_); }
  // Inside text that holds code, a bracket closes only what opened inside it.
  void close() { depth_ = std::max(depth_ - 1, region_ == Region::code ? int64_t(0) : floor_); }

  void openHidden() {
    if (hides_) {
      hidden_.open();
    } else {
      open();
    }
  }
  void closeHidden() {
    if (hides_) {
      hidden_.close();
    } else {
      close();
    }
  }

  // MARK: Strings, comments and other quoted text

  void enterRegion(std::string_view close, bool escapes, bool spansLines, bool hides, bool oneCharacter = false) {
    region_ = Region::quoted;
    close_.assign(close);
    escapes_ = escapes;
    spansLines_ = spansLines;
    hides_ = hides;
    maxBytes_ = oneCharacter ? kMaxEscapedCharacterBytes : 0;
    oneCharacter_ = oneCharacter;
    caseless_ = false;
    keepsClose_ = false;
    escaped_ = false;
    length_ = 0;
    hidden_ = {};
    floor_ = depth_;
  }

  // The text closed as the language closes it: what it hid was no code.
  void closeRegion() {
    if (!hides_) depth_ = floor_;
    region_ = Region::code;
  }

  // The text never closed where it had to: it may as well have been code.
  void abandonRegion() {
    if (hides_) {
      result.levels = std::max(result.levels, std::max(depth_ + hidden_.peakAdd, hidden_.peakLow));
      depth_ = std::max(depth_ + hidden_.add, hidden_.low);
    }
    region_ = Region::code;
  }

  size_t quotedBytes(const uint8_t* bytes, size_t available) {
    const uint8_t byte = bytes[0];
    ++length_;
    if (escaped_) {
      escaped_ = false;
    } else if (escapes_ && byte == '\\') {
      escaped_ = true;
    } else if (startsWith(bytes, available, close_, caseless_)) {
      closeRegion();
      if (keepsClose_) return markupBytes(bytes, available);
      remember(bytes, close_.size());
      return close_.size();
    } else if (limits_.countsTags) {
      // Tags inside an attribute value or a comment count only if it never closes.
      if (startsWith(bytes, available, "</") || startsWith(bytes, available, "/>")) {
        closeHidden();
        return 2;
      }
      if (byte == '<' && available > 1 && isNameByte(bytes[1])) openHidden();
    }
    if (byte == '{' || byte == '[' || byte == '(') openHidden();
    if (byte == '}' || byte == ']' || byte == ')') closeHidden();
    // A character literal holds one character or one escape.
    if (oneCharacter_ && length_ == 1 && !escaped_) maxBytes_ = characterBytes(byte);
    if (maxBytes_ > 0 && length_ > maxBytes_ && region_ == Region::quoted) abandonRegion();
    return 1;
  }

  // The quote rule opening at `bytes`, if any.
  const QuoteRule* quoteAt(const uint8_t* bytes, size_t available) const {
    for (const QuoteRule& rule : rules_.quotes) {
      if (!startsWith(bytes, available, rule.open)) continue;
      if (!rule.opensAfterWord && isWordByte(previous())) continue;
      return &rule;
    }
    return nullptr;
  }

  // Python's f"…": up to two prefix letters right before the quote, one of them interpolating.
  bool interpolates() const {
    if (rules_.interpolatingPrefixes.empty() || hashRun_ > 0) return false;
    static constexpr std::string_view kPrefixes = "rRbBuUfFtT";
    bool interpolating = false;
    size_t letters = 0;
    while (letters < 2 && kPrefixes.find(char(history_[letters])) != std::string_view::npos) {
      interpolating = interpolating || rules_.interpolatingPrefixes.find(char(history_[letters])) != std::string_view::npos;
      ++letters;
    }
    return interpolating && letters > 0 && !isWordByte(history_[letters]);
  }

  // A raw string starting at the quote `bytes[0]`: how many bytes its opening takes, 0 for none.
  size_t rawStringAt(const uint8_t* bytes, size_t available) {
    switch (rules_.rawStrings) {
      case RawStrings::none: return 0;
      case RawStrings::rust: {
        // r"…", r#"…"#, br"…", cr"…"
        const bool prefixed = history_[0] == 'r' && (!isWordByte(history_[1]) ||
                                                     ((history_[1] == 'b' || history_[1] == 'c') && !isWordByte(history_[2])));
        if (!prefixed) return 0;
        enterRegion("\"" + std::string(size_t(hashRun_), '#'), false, true, true);
        return 1;
      }
      case RawStrings::swift: {
        // #"…"#, ##"""…"""##
        if (hashRun_ == 0 || isWordByte(history_[0])) return 0;
        const bool multiline = startsWith(bytes, available, "\"\"\"");
        const std::string quotes = multiline ? "\"\"\"" : "\"";
        enterRegion(quotes + std::string(size_t(hashRun_), '#'), false, multiline, false);
        return quotes.size();
      }
      case RawStrings::cpp: {
        // R"delimiter(…)delimiter", also u8R, uR, UR, LR.
        if (hashRun_ > 0 || history_[0] != 'R') return 0;
        const bool prefixed =
            !isWordByte(history_[1]) ||
            ((history_[1] == 'u' || history_[1] == 'U' || history_[1] == 'L') && !isWordByte(history_[2])) ||
            (history_[1] == '8' && history_[2] == 'u' && !isWordByte(history_[3]));
        if (!prefixed) return 0;
        size_t at = 1;
        while (at < available && at <= kMaxRawDelimiterBytes + 1 && bytes[at] != '(') {
          const uint8_t c = bytes[at];
          if (c == ' ' || c == ')' || c == '\\' || c == '"' || c < 0x20) return 0;
          ++at;
        }
        if (at >= available || bytes[at] != '(') return 0;
        const std::string delimiter(reinterpret_cast<const char*>(bytes) + 1, at - 1);
        enterRegion(")" + delimiter + "\"", false, true, true);
        return at + 1;
      }
    }
    return 0;
  }

  // MARK: Code

  size_t codeBytes(const uint8_t* bytes, size_t available, bool documentEnds) {
    const uint8_t byte = bytes[0];
    if (startsWith(bytes, available, rules_.blockCommentOpen)) {
      enterRegion(rules_.blockCommentClose, false, true, true);
      remember(bytes, rules_.blockCommentOpen.size());
      return rules_.blockCommentOpen.size();
    }
    if (startsWith(bytes, available, rules_.lineComment) && (!rules_.commentStartsWord || startsWord())) {
      region_ = Region::lineComment;
      return 1;
    }
    if (opensQuote_[byte]) {
      if (size_t used = byte == '"' ? rawStringAt(bytes, available) : 0) {
        remember(bytes, used);
        return used;
      }
      if (const QuoteRule* rule = quoteAt(bytes, available)) {
        const bool hides = rule->hidesBrackets && !interpolates();
        enterRegion(rule->close.empty() ? rule->open : rule->close, rule->escapes, rule->spansLines, hides,
                    rule->oneCharacter);
        remember(bytes, rule->open.size());
        return rule->open.size();
      }
    }
    if (rules_.heredocs && startsWith(bytes, available, "<<") && !startsWith(bytes, available, "<<<")) {
      const size_t used = heredocStart(bytes, available);
      remember(bytes, used);
      return used;
    }
    switch (byte) {
      case '{':
      case '[':
      case '(': open(); break;
      case '}':
      case ']':
      case ')': close(); break;
      case ':':
        if (pendingContent_ && depth_ == 0 &&
            ((available > 1 && (isBlank(bytes[1]) || bytes[1] == '\n')) || (available == 1 && documentEnds))) {
          yamlKey(*pendingContent_);
          pendingContent_.reset();
        }
        break;
      default: break;
    }
    if (byte != '\r') lastCodeByte_ = byte;
    remember(bytes, 1);
    return 1;
  }

  bool startsWord() const {
    const uint8_t before = previous();
    return lineStart_ || isBlank(before) || before == '\n' || before == ';' || before == '&' || before == '|' ||
           before == '(';
  }

  // MARK: Markup

  size_t markupBytes(const uint8_t* bytes, size_t available) {
    const uint8_t byte = bytes[0];
    if (inTagName_) {
      if (isNameByte(byte)) {
        if (tagName_.size() < 16) tagName_ += char(lower(byte));
        return 1;
      }
      inTagName_ = false;
      tagNameEnded();
    }
    if (inTag_) {
      if (byte == '"' || byte == '\'') {
        enterRegion(std::string_view(reinterpret_cast<const char*>(bytes), 1), false, true, true);
        return 1;
      }
      if (startsWith(bytes, available, "/>")) {
        if (tagOpened_) close();
        inTag_ = false;
        return 2;
      }
      if (byte == '>') {
        inTag_ = false;
        if (limits_.hasVoidElements && (tagName_ == "script" || tagName_ == "style")) {
          // Raw text up to the element's end tag, which closes the element.
          enterRegion("</" + tagName_, false, true, false);
          caseless_ = true;
          keepsClose_ = true;
        }
        return 1;
      }
    } else {
      if (startsWith(bytes, available, "<!--")) {
        enterRegion("-->", false, true, true);
        return 4;
      }
      if (startsWith(bytes, available, "<![CDATA[")) {
        enterRegion("]]>", false, true, true);
        return 9;
      }
      if (startsWith(bytes, available, "<?")) {
        enterRegion("?>", false, true, true);
        return 2;
      }
      if (startsWith(bytes, available, "</")) {
        close();
        return 2;
      }
      if (byte == '<' && available > 1 && isNameByte(bytes[1])) {
        inTag_ = true;
        inTagName_ = true;
        tagName_.clear();
        return 1;
      }
    }
    if (byte == '{' || byte == '[' || byte == '(') open();
    if (byte == '}' || byte == ']' || byte == ')') close();
    return 1;
  }

  // The name of an element being opened has ended; it opens a level unless it is void.
  void tagNameEnded() {
    static constexpr std::array<std::string_view, 14> kVoid{"area", "base",  "br",   "col",   "embed",  "hr",    "img",
                                                            "input", "link", "meta", "param", "source", "track", "wbr"};
    tagOpened_ = !(limits_.hasVoidElements && std::find(kVoid.begin(), kVoid.end(), tagName_) != kVoid.end());
    if (tagOpened_) open();
  }

  // MARK: Heredocs

  // `<<WORD`, `<<-WORD`, `<<'WORD'`: the lines after this one, up to a line holding only the word,
  // are text. Returns the bytes read.
  size_t heredocStart(const uint8_t* bytes, size_t available) {
    size_t at = 2;
    const bool stripsTabs = at < available && bytes[at] == '-';
    if (stripsTabs) ++at;
    while (at < available && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    std::string word;
    uint8_t quote = 0;
    if (at < available && (bytes[at] == '\'' || bytes[at] == '"')) quote = bytes[at++];
    if (!quote && at < available && bytes[at] == '\\') ++at;
    while (at < available && word.size() <= kMaxDelimiterBytes) {
      const uint8_t c = bytes[at];
      if (quote ? c == quote : !(isWordByte(c) || c == '-' || c == '.')) break;
      if (quote && c == '\n') break;
      word += char(c);
      ++at;
    }
    if (quote) {
      if (at >= available || bytes[at] != quote) return 2;
      ++at;
    }
    if (word.empty() || word.size() > kMaxDelimiterBytes) return 2;
    if (heredocs_.size() < 64) heredocs_.push_back({std::move(word), stripsTabs});
    return at;
  }

  // Heredoc text may hold `$(…)`: its brackets count as text that holds code.
  void heredocByte(uint8_t byte) {
    if (heredocLine_.size() <= kMaxDelimiterBytes + 1 && !(heredocLine_.empty() && heredocs_.front().stripsTabs && byte == '\t'))
      heredocLine_ += char(byte);
    if (byte == '{' || byte == '[' || byte == '(') open();
    if (byte == '}' || byte == ']' || byte == ')') depth_ = std::max(depth_ - 1, floor_);
  }

  // MARK: Lines

  void lineEnd() {
    switch (region_) {
      case Region::lineComment: region_ = Region::code; break;
      case Region::quoted:
        if (escaped_) {
          escaped_ = false;
          ++length_;
        } else if (!spansLines_) {
          abandonRegion();
        }
        break;
      case Region::heredoc:
        if (heredocLine_ == heredocs_.front().word) {
          heredocs_.erase(heredocs_.begin());
          depth_ = floor_;
          region_ = Region::code;
        }
        heredocLine_.clear();
        break;
      case Region::code: break;
    }
    continuation_ = region_ == Region::code && lastCodeByte_ == '\\';
    lastCodeByte_ = '\n';
    endLine();
    if (region_ == Region::code && !heredocs_.empty()) {
      region_ = Region::heredoc;
      floor_ = depth_;
    }
    lineStart_ = true;
    column_ = 0;
    history_ = {'\n', '\n', '\n', '\n'};
    hashRun_ = 0;
  }

  // A line's first content that waited to learn whether the line holds a key, when it did not.
  void endLine() {
    if (pendingContent_) pushOnly(*pendingContent_);
    pendingContent_.reset();
  }

  // Leading blanks, YAML's markers, and the decision what the line's first content may close.
  // Returns 0 when the byte is the line's first content, to be read as such.
  size_t lineStartByte(const uint8_t* bytes, size_t available, bool documentEnds) {
    const uint8_t byte = bytes[0];
    const IndentationRules rule = rules_.indentation;
    if (isBlank(byte)) {
      ++column_;
      return 1;
    }
    const bool inText = region_ != Region::code;
    const bool certain =
        !inText && !continuation_ && (rule == IndentationRules::generic || depth_ == 0);
    if (!inText && isCommentStart(bytes, available)) {
      // A comment line opens and closes nothing.
      lineStart_ = false;
      return 0;
    }
    if (rule == IndentationRules::yaml && (byte == '-' || byte == '?' || byte == ':')) {
      const bool marker = (available > 1 && (isBlank(bytes[1]) || bytes[1] == '\n')) || (available == 1 && documentEnds);
      if (marker) {
        yamlMarker(column_, certain);
        ++column_;
        remember(bytes, 1);
        return 1;
      }
    }
    lineStart_ = false;
    if (!certain) {
      pushOnly(column_);
    } else if (rule == IndentationRules::yaml) {
      pendingContent_ = column_;
    } else {
      while (!levels_.empty() && levels_.back().column >= column_) levels_.pop_back();
      push({column_, false});
    }
    return 0;
  }

  bool isCommentStart(const uint8_t* bytes, size_t available) const {
    if (limits_.countsTags) return startsWith(bytes, available, "<!--");
    return startsWith(bytes, available, rules_.lineComment) || startsWith(bytes, available, rules_.blockCommentOpen);
  }

  // A "- " marker: a sequence entry at its column, beside a mapping at the same column. Where the
  // line may be no block structure (inside a bracket), it closes nothing.
  void yamlMarker(int64_t at, bool certain) {
    if (!certain) {
      insert({at, true});
      return;
    }
    while (!levels_.empty() && levels_.back().column > at) levels_.pop_back();
    if (!levels_.empty() && levels_.back().column == at && levels_.back().marker) levels_.pop_back();
    push({at, true});
  }

  // A key: a mapping at its column, which ends a sequence at the same column.
  void yamlKey(int64_t at) {
    while (!levels_.empty() && levels_.back().column > at) levels_.pop_back();
    if (!levels_.empty() && levels_.back().column == at && levels_.back().marker) levels_.pop_back();
    if (!levels_.empty() && levels_.back().column == at) return;
    push({at, false});
  }

  // A line the scanner may not read as indentation (inside a string or a bracket) opens its level and
  // closes none: what stays open is every level either reading leaves open.
  void pushOnly(int64_t at) { insert({at, false}); }

  // The levels are kept in order of column, a mapping before a sequence at the same column.
  void insert(Level level) {
    auto before = [](const Level& a, const Level& b) {
      return a.column != b.column ? a.column < b.column : !a.marker && b.marker;
    };
    auto at = std::lower_bound(levels_.begin(), levels_.end(), level, before);
    if (at != levels_.end() && at->column == level.column && at->marker == level.marker) return;
    levels_.insert(at, level);
    result.indentationLevels = std::max(result.indentationLevels, int64_t(levels_.size()));
  }

  void push(Level level) {
    levels_.push_back(level);
    result.indentationLevels = std::max(result.indentationLevels, int64_t(levels_.size()));
  }

  // MARK: What came before

  uint8_t previous() const { return hashRun_ > 0 ? uint8_t('#') : history_[0]; }

  // The last few bytes before the current run of `#` (raw strings count their hashes).
  void remember(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == '#') {
        ++hashRun_;
        continue;
      }
      hashRun_ = 0;
      std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
      history_[0] = bytes[i];
    }
  }

  const NestingLimits& limits_;
  const LexicalRules& rules_;
  std::array<bool, 256> opensQuote_{};

  int64_t depth_ = 0;
  Region region_ = Region::code;
  std::string close_;
  bool escapes_ = false;
  bool spansLines_ = false;
  bool hides_ = true;
  bool caseless_ = false;
  bool keepsClose_ = false;
  bool oneCharacter_ = false;
  bool escaped_ = false;
  int64_t maxBytes_ = 0;
  int64_t length_ = 0;
  DepthRun hidden_;
  int64_t floor_ = 0;

  bool inTag_ = false;
  bool inTagName_ = false;
  bool tagOpened_ = false;
  std::string tagName_;

  std::vector<Heredoc> heredocs_;
  std::string heredocLine_;

  std::array<uint8_t, 4> history_{'\n', '\n', '\n', '\n'};
  int64_t hashRun_ = 0;
  uint8_t lastCodeByte_ = '\n';

  bool lineStart_ = true;
  bool continuation_ = false;
  int64_t column_ = 0;
  std::optional<int64_t> pendingContent_;
  std::vector<Level> levels_;
};

}  // namespace

NestingScan::Result NestingScan::measure(DocumentByteReader& reader, const NestingLimits& limits,
                                         const std::atomic<bool>* cancelled) {
  Scanner scanner(limits);
  Bytes chunk(static_cast<size_t>(kReadChunkBytes));
  // What the last feed left unread (its look-ahead) goes in front of the next chunk.
  Bytes window;
  bool documentEnds = false;
  for (int64_t at = 0; !scanner.over() && !documentEnds;) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) return scanner.result;
    const int64_t got = std::min<int64_t>(reader.read(at, chunk), int64_t(chunk.size()));
    documentEnds = got < 1;
    if (!documentEnds) {
      window.insert(window.end(), chunk.begin(), chunk.begin() + got);
      at += got;
    }
    const size_t used = scanner.feed(window.data(), window.size(), documentEnds);
    window.erase(window.begin(), window.begin() + ptrdiff_t(used));
  }
  if (!scanner.over()) scanner.finish();
  return scanner.result;
}

std::optional<std::string> NestingScan::refusal(const Result& result, const NestingLimits& limits) {
  if (result.levels > limits.levels)
    return "Nested deeper than " + withSeparators(limits.levels) + " levels: no syntax tree";
  if (result.indentationLevels > limits.indentationLevels)
    return "Indented deeper than " + withSeparators(limits.indentationLevels) + " levels: no syntax tree";
  return std::nullopt;
}

// MARK: Each language's strings and comments

namespace {

QuoteRule quote(std::string_view open) { return QuoteRule{open, {}}; }
QuoteRule spanning(QuoteRule rule) {
  rule.spansLines = true;
  return rule;
}
QuoteRule verbatim(QuoteRule rule) {
  rule.escapes = false;
  return rule;
}
QuoteRule holdingCode(QuoteRule rule) {
  rule.hidesBrackets = false;
  return rule;
}
// A character literal: one character or one escape.
QuoteRule character(bool opensAfterWord) {
  QuoteRule rule = quote("'");
  rule.oneCharacter = true;
  rule.opensAfterWord = opensAfterWord;
  return rule;
}
QuoteRule notInWords(QuoteRule rule) {
  rule.opensAfterWord = false;
  return rule;
}

LexicalRules cLike(std::vector<QuoteRule> quotes) {
  LexicalRules rules;
  rules.quotes = std::move(quotes);
  rules.lineComment = "//";
  rules.blockCommentOpen = "/*";
  rules.blockCommentClose = "*/";
  return rules;
}

}  // namespace

const LexicalRules& LexicalRules::json() {
  static const LexicalRules rules = cLike({quote("\"")});
  return rules;
}

const LexicalRules& LexicalRules::yaml() {
  static const LexicalRules rules = [] {
    LexicalRules made;
    made.quotes = {notInWords(spanning(quote("\""))), notInWords(spanning(verbatim(quote("'"))))};
    made.lineComment = "#";
    made.commentStartsWord = true;
    made.indentation = IndentationRules::yaml;
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::toml() {
  static const LexicalRules rules = [] {
    LexicalRules made;
    made.quotes = {spanning(quote("\"\"\"")), spanning(verbatim(quote("'''"))), quote("\""), verbatim(quote("'"))};
    made.lineComment = "#";
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::go() {
  static const LexicalRules rules = cLike({quote("\""), character(true), spanning(verbatim(quote("`")))});
  return rules;
}

const LexicalRules& LexicalRules::shell() {
  static const LexicalRules rules = [] {
    LexicalRules made;
    made.quotes = {spanning(QuoteRule{"$'", "'"}), spanning(verbatim(quote("'"))), holdingCode(spanning(quote("\""))),
                   holdingCode(spanning(quote("`")))};
    made.lineComment = "#";
    made.commentStartsWord = true;
    made.heredocs = true;
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::css() {
  static const LexicalRules rules = [] {
    LexicalRules made = cLike({quote("\""), quote("'")});
    made.lineComment = {};
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::python() {
  static const LexicalRules rules = [] {
    LexicalRules made;
    made.quotes = {spanning(quote("\"\"\"")), spanning(quote("'''")), quote("\""), quote("'")};
    made.lineComment = "#";
    made.interpolatingPrefixes = "fFtT";
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::javascript() {
  static const LexicalRules rules = cLike({quote("\""), quote("'"), holdingCode(spanning(quote("`")))});
  return rules;
}

const LexicalRules& LexicalRules::rust() {
  static const LexicalRules rules = [] {
    LexicalRules made = cLike({spanning(quote("\"")), character(true)});
    made.rawStrings = RawStrings::rust;
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::c() {
  static const LexicalRules rules = cLike({quote("\""), character(false)});
  return rules;
}

const LexicalRules& LexicalRules::cpp() {
  static const LexicalRules rules = [] {
    LexicalRules made = c();
    made.rawStrings = RawStrings::cpp;
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::swift() {
  static const LexicalRules rules = [] {
    LexicalRules made = cLike({holdingCode(spanning(quote("\"\"\""))), holdingCode(quote("\""))});
    made.rawStrings = RawStrings::swift;
    return made;
  }();
  return rules;
}

const LexicalRules& LexicalRules::markup() {
  static const LexicalRules rules;
  return rules;
}

}  // namespace quarn
