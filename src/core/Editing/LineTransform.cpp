#include "Editing/LineTransform.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "Encoding/TextCollator.h"
#include "Encoding/UTF8Decoding.h"

namespace quarn::LineTransform {

namespace {

constexpr std::string_view kLF = "\n";
constexpr std::string_view kCRLF = "\r\n";

// Longer lines are compared by this much of their start.
constexpr size_t kLongestComparedLine = size_t(1) << 26;

bool isASCII(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

std::string apply(const Function& function, std::string_view text) {
  const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
  Lines parts;
  std::vector<bool> crlf;  // one per line break, in order
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    std::string_view part = text.substr(start, lf - start);
    const bool withCR = !part.empty() && part.back() == '\r';
    if (withCR) part.remove_suffix(1);
    parts.push_back(part);
    crlf.push_back(withCR);
    start = lf + 1;
  }
  if (endsWithLineFeed) parts.pop_back();

  const Lines lines = function(std::move(parts));
  auto separator = [&](size_t k) { return k < crlf.size() && crlf[k] ? kCRLF : kLF; };
  size_t size = 0;
  for (std::string_view line : lines) size += line.size() + 2;
  std::string out;
  out.reserve(size);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += separator(k - 1);
    out += lines[k];
  }
  if (endsWithLineFeed) out += crlf.empty() ? kLF : separator(crlf.size() - 1);
  return out;
}

Lines sorted(Lines lines) { return sorted(std::move(lines), currentCollationLocale()); }

Lines sorted(Lines lines, const std::string& locale) {
  if (lines.size() < 2) return lines;
  TextCollator collator(locale);
  // All keys live in one arena; each entry carries its key's first 24 bytes, so most comparisons
  // are settled without touching the arena (keys of similar lines share long beginnings, and the
  // arena is visited in random order). Sort keys hold no zero byte, so padding a short key with
  // zeros keeps the order.
  constexpr size_t kInline = 24;
  struct Entry {
    std::array<uint64_t, kInline / 8> prefix{};
    size_t offset;
    size_t length;
    size_t line;
  };
  std::string arena;
  size_t textBytes = 0;
  for (std::string_view line : lines) textBytes += line.size();
  arena.reserve(textBytes + textBytes / 4);  // keys run a little longer than their lines
  std::vector<Entry> entries;
  entries.reserve(lines.size());
  for (size_t index = 0; index < lines.size(); ++index) {
    const size_t offset = arena.size();
    collator.appendSortKey(lines[index].substr(0, kLongestComparedLine), arena);
    entries.push_back(Entry{{}, offset, arena.size() - offset, index});
  }
  for (Entry& entry : entries) {
    for (size_t k = 0; k < kInline; ++k) {
      const uint64_t byte = k < entry.length ? uint8_t(arena[entry.offset + k]) : 0;
      entry.prefix[k / 8] = entry.prefix[k / 8] << 8 | byte;
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.length <= kInline || b.length <= kInline) return a.length < b.length;
    const int order = std::memcmp(arena.data() + a.offset + kInline, arena.data() + b.offset + kInline,
                                  std::min(a.length, b.length) - kInline);
    return order != 0 ? order < 0 : a.length < b.length;
  });
  Lines result;
  result.reserve(lines.size());
  for (const Entry& entry : entries) result.push_back(lines[entry.line]);
  return result;
}

Lines deduplicated(Lines lines) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) nfc = nullptr;

  std::unordered_set<std::string_view> seen;
  std::deque<std::string> normalized;  // keys that are not the line itself; a deque never moves them
  Lines result;
  for (std::string_view line : lines) {
    std::string_view key = line;
    // Ill-formed lines keep their bytes as the key: they can equal no valid line, and two different
    // Latin-1 lines must not become equal through replacement characters.
    if (nfc && !isASCII(line) && isValidUTF8(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()))) {
      const icu::StringPiece piece(line.data(), int32_t(line.size()));
      UErrorCode check = U_ZERO_ERROR;
      if (!nfc->isNormalizedUTF8(piece, check) || U_FAILURE(check)) {
        std::string out;
        icu::StringByteSink<std::string> sink(&out);
        UErrorCode error = U_ZERO_ERROR;
        nfc->normalizeUTF8(0, piece, sink, nullptr, error);
        if (U_SUCCESS(error)) key = normalized.emplace_back(std::move(out));
      }
    }
    if (seen.insert(key).second) result.push_back(line);
  }
  return result;
}

std::string currentCollationLocale() { return TextCollator::currentLocale(); }

}  // namespace quarn::LineTransform
