#include "Encoding/UnicodeCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quarn::UnicodeCharacters {

namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)(c) < 0x80; });
}

// One character iterator per thread: making one loads the break rules.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

}  // namespace

std::vector<size_t> ends(std::string_view text) {
  std::vector<size_t> out;
  if (text.empty()) return out;
  // In ASCII every byte is a character except a carriage return followed by a line feed.
  if (isASCII(text)) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(i + 1);
    }
    return out;
  }
  icu::BreakIterator* iterator = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = iterator ? utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status) : nullptr;
  if (iterator && U_SUCCESS(status)) iterator->setText(utext, status);
  if (!iterator || U_FAILURE(status)) {
    utext_close(utext);
    // Without the break rules, every byte counts: never fewer characters than there are.
    for (size_t i = 1; i <= text.size(); ++i) out.push_back(i);
    return out;
  }
  iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
    out.push_back(size_t(end));
  }
  utext_close(utext);
  return out;
}

size_t count(std::string_view text) { return ends(text).size(); }

size_t prefixLength(std::string_view text, size_t characters) {
  if (characters == 0) return 0;
  size_t end = 0;
  size_t taken = 0;
  // ASCII before the first other byte is one character a byte, apart from CR LF.
  while (taken < characters && end < text.size() && uint8_t(text[end]) < 0x80) {
    end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    ++taken;
  }
  // A non-ASCII byte after the last character taken may still belong to it (a combining mark).
  if (end >= text.size() || (taken == characters && uint8_t(text[end]) < 0x80)) return end;
  // The last ASCII character taken may join what follows (CR before LF is handled above; a
  // combining mark may follow a letter), so the rest is segmented from the character before.
  size_t restart = end;
  if (taken > 0) {
    --taken;
    restart = end - (end >= 2 && text[end - 2] == '\r' && text[end - 1] == '\n' ? 2 : 1);
  }
  std::string_view rest = text.substr(restart);
  icu::BreakIterator* iterator = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = iterator ? utext_openUTF8(nullptr, rest.data(), int64_t(rest.size()), &status) : nullptr;
  if (iterator && U_SUCCESS(status)) iterator->setText(utext, status);
  if (!iterator || U_FAILURE(status)) {
    utext_close(utext);
    return std::min(text.size(), restart + (characters - taken));
  }
  size_t result = text.size();
  iterator->first();
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    if (++taken == characters) {
      result = restart + size_t(at);
      break;
    }
  }
  utext_close(utext);
  return result;
}

bool isOneCharacterPerByte(std::string_view text) {
  uint64_t seen = 0;
  size_t k = 0;
  for (; k + 8 <= text.size(); k += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + k, 8);
    seen |= word;
  }
  for (; k < text.size(); ++k) seen |= uint8_t(text[k]);
  return (seen & 0x8080808080808080ull) == 0 && text.find('\r') == std::string_view::npos;
}

std::string composed(std::string_view text) {
  if (isASCII(text) || text.size() > size_t(INT32_MAX)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), int32_t(text.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return composed(a) == composed(b);
}

std::string_view trimmedBlanks(std::string_view text) {
  const auto isBlank = [](UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0, end = int32_t(text.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (!isBlank(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!isBlank(c)) break;
    end = previous;
  }
  return text.substr(size_t(begin), size_t(end - begin));
}

}  // namespace quarn::UnicodeCharacters
