/*
 * Turns texts into byte keys whose order is the collator's. The constructor settles on a collator,
 * and each key is then made by converting the text to UTF-16 in one buffer and collating it into
 * another. Both buffers belong to the object and are reused, so one collator must not serve two
 * threads at once.
 */
#include "Encoding/TextCollator.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>

namespace quarn {

namespace {

std::string localeFromPOSIX(std::string_view name) {
  // Cuts off the charset and modifier: sv_SE.UTF-8 becomes sv_SE.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  return std::string(name);
}

}  // namespace

void TextCollator::Closer::operator()(UCollator* collator) const { ucol_close(collator); }

TextCollator::TextCollator(const std::string& locale) : key_(256, '\0') {
  // The root collation is the second try. If that fails too, collator_ stays null and keys are the
  // texts' own bytes.
  for (const char* name : {locale.c_str(), ""}) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, Closer> collator(ucol_open(name, &status));
    if (U_FAILURE(status) || !collator) continue;
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_SUCCESS(status)) {
      collator_ = std::move(collator);
      return;
    }
  }
}

TextCollator::~TextCollator() = default;
TextCollator::TextCollator(TextCollator&&) noexcept = default;
TextCollator& TextCollator::operator=(TextCollator&&) noexcept = default;

std::string TextCollator::currentLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is not empty decides, even when it maps to the root: LC_ALL=C wins
    // over LANG=sv_SE.
    if (value && *value) return localeFromPOSIX(value);
  }
  return "";
}

void TextCollator::appendSortKey(std::string_view text, std::string& out) {
  if (collator_ && text.size() < size_t(INT32_MAX)) {
    // UTF-16 never needs more units than UTF-8 has bytes. A missing terminating zero is only a
    // warning to ICU, which U_SUCCESS lets through.
    scratch_.resize(text.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(scratch_.data(), int32_t(scratch_.size()), &length, text.data(), int32_t(text.size()), 0xFFFD,
                         nullptr, &status);
    if (U_SUCCESS(status)) {
      // ICU returns the size it needs even when the buffer is too small: a key of 300 bytes grows
      // the 256 byte buffer, and the second attempt fits.
      for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t needed = ucol_getSortKey(collator_.get(), scratch_.data(), length,
                                               reinterpret_cast<uint8_t*>(key_.data()), int32_t(key_.size()));
        if (needed <= 0) break;
        if (size_t(needed) <= key_.size()) {
          out.append(key_.data(), size_t(needed) - 1);
          return;
        }
        key_.resize(size_t(needed));
      }
    }
  }
  out.append(text);
}

std::string TextCollator::sortKey(std::string_view text) {
  std::string key;
  appendSortKey(text, key);
  return key;
}

}  // namespace quarn
