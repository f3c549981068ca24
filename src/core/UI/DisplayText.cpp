/*
 * Builds short label texts: cut strings, counts with their nouns, file sizes and grouped integers.
 * The functions stand alone, except that one form of counted calls the other and numberLocale
 * returns names in a form grouped can take. The only state kept between calls is the number
 * formatter that grouped holds per thread.
 */
#include "UI/DisplayText.h"

#include <unicode/brkiter.h>
#include <unicode/numfmt.h>
#include <unicode/utext.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace quarn::DisplayText {

std::string truncated(std::string_view text, int64_t max) {
  if (max < 0) max = 0;
  // Every character takes at least one byte, so a short text needs no segmentation.
  if (int64_t(text.size()) <= max) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a working segmenter the text comes back whole, even though it is longer than max.
  if (U_FAILURE(status) || !clusters) {
    clusters.reset();
    utext_close(utext);
    return std::string(text);
  }
  // Through the UText the iterator walks the UTF-8 bytes themselves, so its boundaries are byte
  // offsets that substr can use directly.
  clusters->setText(utext, status);
  int64_t cut = 0;
  int64_t count = 0;
  // Runs one character past max to learn whether anything is left over. For "abcdef" and 3, cut
  // becomes 3, the fourth character ends the loop and the result is "abc…"; for max 0 cut stays 0
  // and only "…" remains.
  for (int32_t boundary = clusters->next(); boundary != icu::BreakIterator::DONE; boundary = clusters->next()) {
    ++count;
    if (count == max) cut = boundary;
    if (count > max) break;
  }
  clusters.reset();
  utext_close(utext);
  if (count <= max) return std::string(text);
  return std::string(text.substr(0, size_t(cut))) + "\u2026";
}

std::string counted(std::string_view written, int64_t count, std::string_view singular, std::string_view plural) {
  std::string text(written);
  text += ' ';
  text += count == 1 ? singular : plural;
  return text;
}

std::string counted(int64_t count, std::string_view singular, std::string_view plural) {
  return counted(std::to_string(count), count, singular, plural);
}

std::string fileSize(int64_t byteCount) {
  if (byteCount <= 0) return "Zero KB";
  if (byteCount == 1) return "1 byte";
  if (byteCount < 1000) return std::to_string(byteCount) + " bytes";
  struct Unit {
    const char* name;
    int digits;
  };
  static constexpr std::array<Unit, 6> kUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
  using Wide = unsigned __int128;
  // 64 bits would not do: the rounding below multiplies the count by up to 200, and the divisor
  // grows past 10^18.
  Wide divisor = 1000;
  for (size_t u = 0; u < kUnits.size(); ++u, divisor *= 1000) {
    if (u + 1 < kUnits.size() && Wide(byteCount) >= divisor * 1000) continue;
    Wide scale = 1;
    for (int d = 0; d < kUnits[u].digits; ++d) scale *= 10;
    // Rounded to the unit's digits, half away from zero; 999.95 MB rounds up into the next unit.
    const Wide scaled = (Wide(byteCount) * scale * 2 + divisor) / (divisor * 2);
    // 999,999 bytes round to 1000 KB, so the loop moves on and gives "1 MB". The last unit has no
    // successor and takes whatever is left.
    if (scaled >= 1000 * scale && u + 1 < kUnits.size()) continue;
    std::string whole = std::to_string(uint64_t(scaled / scale));
    std::string fraction = std::to_string(uint64_t(scaled % scale));
    if (kUnits[u].digits > 0) {
      // Restores leading zeros lost in the number: 1,050,000,000 bytes scale to 105, whose
      // remainder 5 must become "05" for "1.05 GB", not "1.5 GB".
      fraction.insert(0, size_t(kUnits[u].digits) - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    } else {
      fraction.clear();
    }
    return whole + (fraction.empty() ? "" : "." + fraction) + " " + kUnits[u].name;
  }
  return std::to_string(byteCount) + " bytes";
}

// A variable that is set but empty counts as unset, and the next one is asked.
std::string numberLocale() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

std::string grouped(int64_t value, std::string_view locale) {
  // Formatters are costly to make and the status bar asks often, always for the same locale.
  thread_local std::string cachedLocale;
  // One per thread, so no lock is needed. After a failed creation it stays null: that call returns
  // plain digits and the next one tries again.
  thread_local std::unique_ptr<icu::NumberFormat> format;
  if (!format || cachedLocale != locale) {
    // "de_DE.UTF-8@euro" names the locale "de_DE" for ICU.
    const std::string name(locale.substr(0, locale.find_first_of(".@")));
    // Tested after the suffix is cut, so "C.UTF-8" also counts as "C".
    const bool posix = name.empty() || name == "C" || name == "POSIX";
    UErrorCode status = U_ZERO_ERROR;
    format.reset(icu::NumberFormat::createInstance(
        posix ? icu::Locale::getEnglish() : icu::Locale::createCanonical(name.c_str()), status));
    if (U_FAILURE(status)) format.reset();
    cachedLocale = locale;
  }
  if (!format) return std::to_string(value);
  icu::UnicodeString text;
  format->format(value, text);
  std::string utf8;
  return text.toUTF8String(utf8);
}

}  // namespace quarn::DisplayText
