#include "Editing/LineTransform.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>

#include "Encoding/UTF8Decoding.h"

namespace quarn::LineTransform {

namespace {

constexpr std::string_view kLF = "\n";
constexpr std::string_view kCRLF = "\r\n";

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

Collator openCollator(const std::string& locale) {
  for (const char* name : {locale.c_str(), ""}) {
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(name, &status));
    if (U_FAILURE(status) || !collator) continue;
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_SUCCESS(status)) return collator;
  }
  return nullptr;
}

// Longer lines are compared by this much of their start.
constexpr size_t kLongestComparedLine = size_t(1) << 26;

// A sort key compares with memcmp exactly as the collator compares the texts, so each line is
// collated once instead of once per comparison. Ill-formed bytes collate as U+FFFD. The key is
// appended to the arena (without its terminating zero); the line's own bytes stand in when ICU
// fails.
void appendSortKey(const UCollator* collator, std::string_view line, std::u16string& scratch, std::string& key,
                   std::string& arena) {
  line = line.substr(0, kLongestComparedLine);
  scratch.resize(line.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(scratch.data(), int32_t(scratch.size()), &length, line.data(), int32_t(line.size()), 0xFFFD,
                       nullptr, &status);
  if (U_SUCCESS(status)) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int32_t needed = ucol_getSortKey(collator, scratch.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                             int32_t(key.size()));
      if (needed <= 0) break;
      if (size_t(needed) <= key.size()) {
        arena.append(key.data(), size_t(needed) - 1);
        return;
      }
      key.resize(size_t(needed));
    }
  }
  arena.append(line);
}

bool isASCII(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return uint8_t(c) < 0x80; });
}

std::string localeFromPOSIX(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  return std::string(name);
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
  Collator collator = openCollator(locale);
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
  std::u16string scratch;
  std::string key(256, '\0');
  for (size_t index = 0; index < lines.size(); ++index) {
    const size_t offset = arena.size();
    if (collator) {
      appendSortKey(collator.get(), lines[index], scratch, key, arena);
    } else {
      arena.append(lines[index]);
    }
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

std::string currentCollationLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return localeFromPOSIX(value);
  }
  return "";
}

}  // namespace quarn::LineTransform
