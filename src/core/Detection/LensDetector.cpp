/*
 * Guesses a row lens from a file's extension or from the shape of the first lines of a sample.
 * suggest tries the extension and falls back to sniff; looksLikeLog is a separate test that
 * suggest does not call. Both content tests decode and split the sample through splitSample, then
 * judge at most twenty lines one by one. Braces, brackets and commas count only as whole
 * user-perceived characters, not when a combining mark is joined to them. The character iterator
 * behind this is kept per thread and is pointed at a new text for each query.
 */
#include "Detection/LensDetector.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Detection/PathExtension.h"
#include "Encoding/CaseMapping.h"
#include "Encoding/UTF8Decoding.h"

namespace quarn {

namespace LensDetector {

namespace {

constexpr size_t kExaminedLines = 20;

// The sample as text, split at line feeds into non-empty lines. A carriage return directly before
// a line feed forms one character with it and does not split, so text with CR LF line ends is one
// line here.
struct SampleLines {
  std::string text;
  // Views into text, valid only while that string lives unchanged.
  std::vector<std::string_view> lines;
};

SampleLines splitSample(std::span<const uint8_t> sample) {
  SampleLines result;
  result.text = decodeUTF8Replacing(sample);
  std::string_view text = result.text;
  size_t lineStart = 0;
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    // lineStart stays put, so "a\r\nb\nc" gives the two lines "a\r\nb" and "c".
    if (i > 0 && text[i - 1] == '\r') continue;
    if (i > lineStart) result.lines.push_back(text.substr(lineStart, i - lineStart));
    lineStart = i + 1;
  }
  if (lineStart < text.size()) result.lines.push_back(text.substr(lineStart));
  return result;
}

UChar32 codePointAt(std::string_view text, size_t i) {
  UChar32 c;
  int32_t at = int32_t(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, int32_t(text.size()), c);
  return c;
}

bool extendsCluster(UChar32 c) {
  int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

bool isPrepend(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND; }

// Whether the ASCII byte at i stands as a character of its own: nothing before it that binds to
// what follows, nothing after it that attaches to it.
bool isWholeCharacter(std::string_view text, size_t i) {
  // The byte at i is ASCII, so i + 1 is the start of a code point. A comma followed by U+0301 is
  // one accented character, not a delimiter.
  if (i + 1 < text.size() && extendsCluster(codePointAt(text, i + 1))) return false;
  if (i > 0) {
    UChar32 before;
    int32_t at = int32_t(i);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, at, before);
    if (isPrepend(before)) return false;
  }
  return true;
}

std::string_view trimmedWhiteSpace(std::string_view line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  int32_t begin = 0, end = int32_t(line.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    // The step is made on a copy, and begin moves only past white space, so the first other code
    // point stays in the line.
    U8_NEXT(bytes, next, end, c);
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return line.substr(size_t(begin), size_t(end - begin));
}

// Grapheme cluster boundaries from the platform's rules.
class Clusters {
 public:
  Clusters() {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator setText fails, and both queries fall back to their answers for that
    // case.
    if (U_FAILURE(status)) iterator_.reset();
  }

  // Offsets at which the first `count` characters of the text end (fewer for a shorter text).
  std::vector<size_t> firstEnds(std::string_view text, size_t count) {
    std::vector<size_t> ends;
    if (!setText(text)) return ends;
    iterator_->first();
    for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE && ends.size() < count;
         end = iterator_->next()) {
      ends.push_back(size_t(end));
    }
    return ends;
  }

  // Offset at which the last character of a non-empty text starts.
  size_t lastStart(std::string_view text) {
    // The fallback takes the last byte as the last character. The text must not be empty, or the
    // subtraction would wrap.
    if (!setText(text)) return text.size() - 1;
    iterator_->last();
    int32_t start = iterator_->previous();
    return start == icu::BreakIterator::DONE ? 0 : size_t(start);
  }

  static Clusters& current() {
    thread_local Clusters clusters;
    return clusters;
  }

 private:
  // Points the iterator at UTF-8 text, so the boundaries it returns are byte offsets. The iterator
  // keeps its own shallow clone of the UText, which is why ut can be closed here, but the bytes
  // are not copied and must outlive the query.
  bool setText(std::string_view text) {
    if (!iterator_) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(ut, status);
    utext_close(ut);
    return U_SUCCESS(status);
  }

  std::unique_ptr<icu::BreakIterator> iterator_;
};

// The cheap byte comparison comes first; the cluster checks then make sure that each brace is a
// character by itself. What lies between the braces is not parsed, so "{x}" passes too.
bool isWrappedInBraces(std::string_view line) {
  std::string_view trimmed = trimmedWhiteSpace(line);
  if (trimmed.empty() || trimmed.front() != '{' || trimmed.back() != '}') return false;
  Clusters& clusters = Clusters::current();
  auto first = clusters.firstEnds(trimmed, 1);
  if (first.empty() || first[0] != 1) return false;
  return clusters.lastStart(trimmed) == trimmed.size() - 1;
}

size_t countDelimiter(std::string_view line, char delimiter) {
  size_t count = 0;
  for (size_t i = line.find(delimiter); i != std::string_view::npos; i = line.find(delimiter, i + 1)) {
    // A tab is a control character and always stands alone.
    if (delimiter == '\t' || isWholeCharacter(line, i)) ++count;
  }
  return count;
}

bool isNumeric(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool isLogLine(std::string_view line) {
  size_t skip = line.find_first_not_of(" \t");
  if (skip == std::string_view::npos) return false;
  std::string_view rest = line.substr(skip);
  auto ends = Clusters::current().firstEnds(rest, 4);
  if (ends.empty()) return false;
  if (rest[0] == '[' && ends[0] == 1) return true;
  // The first two characters are numeric; a character counts by its first code point.
  if (ends.size() < 2) return false;
  // ends[0] is where the second character starts. A line beginning "2024-01-01" passes on its "2"
  // and "0".
  return isNumeric(codePointAt(rest, 0)) && isNumeric(codePointAt(rest, ends[0]));
}

constexpr std::array<std::string_view, 7> kLevelWords = {"ERROR", "WARN",  "INFO",    "DEBUG",
                                                         "TRACE", "FATAL", "CRITICAL"};  // WARN covers WARNING

}  // namespace

Lens suggest(const std::filesystem::path& url, std::span<const uint8_t> sample) {
  std::string extension = lowercasedPathExtension(url);
  if (extension == "csv" || extension == "tsv" || extension == "ndjson" || extension == "jsonl") return Lens::table;
  if (extension == "log") return Lens::log;
  return sniff(sample);
}

Lens sniff(std::span<const uint8_t> sample) {
  SampleLines split = splitSample(sample);
  const auto& lines = split.lines;
  if (lines.size() < 2) return Lens::none;
  const size_t limit = std::min(lines.size(), kExaminedLines);
  const auto examined = std::span(lines).first(limit);

  size_t objects = size_t(std::count_if(examined.begin(), examined.end(), isWrappedInBraces));
  // Two lines must both be objects, since three quarters of 2 rounds down to 1. Otherwise 3 lines
  // need 2, and 20 need 15.
  size_t needed = lines.size() == 2 ? 2 : (3 * limit) / 4;
  if (objects >= needed) return Lens::table;

  for (char delimiter : {',', '\t'}) {
    size_t first = countDelimiter(examined[0], delimiter);
    bool fits = std::all_of(examined.begin(), examined.end(), [&](std::string_view line) {
      size_t count = countDelimiter(line, delimiter);
      // The first line sets the reference, and other lines may differ by one: with 3 commas there,
      // 2 to 4 fit. A line with none never fits. The counts are unsigned, so the smaller is taken
      // from the larger.
      return count >= 1 && (count > first ? count - first : first - count) <= 1;
    });
    if (fits) return Lens::table;
  }
  return Lens::none;
}

bool looksLikeLog(std::span<const uint8_t> sample) {
  SampleLines split = splitSample(sample);
  const auto& lines = split.lines;
  if (lines.size() < 3) return false;
  const size_t limit = std::min(lines.size(), kExaminedLines);

  // The search covers the whole sample, not just the examined lines, and ignores case. It also
  // finds a word inside a longer one, as INFO in "information".
  std::string upper = upperCased(split.text);
  bool hasLevel = std::any_of(kLevelWords.begin(), kLevelWords.end(),
                              [&](std::string_view word) { return upper.find(word) != std::string::npos; });
  if (!hasLevel) return false;

  size_t logLines = size_t(std::count_if(lines.begin(), lines.begin() + ptrdiff_t(limit), isLogLine));
  // Rounded down: 3 lines need 2 log lines, 5 need 3 and 20 need 15.
  return logLines >= (3 * limit) / 4;
}

}  // namespace LensDetector

}  // namespace quarn
