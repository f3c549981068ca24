#include "UI/DisplayText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace quarn::DisplayText {

std::string truncated(std::string_view text, int64_t max) {
  if (max < 0) max = 0;
  // Every character takes at least one byte, so a short text needs no segmentation.
  if (int64_t(text.size()) <= max) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) {
    clusters.reset();
    utext_close(utext);
    return std::string(text);
  }
  clusters->setText(utext, status);
  int64_t cut = 0;
  int64_t count = 0;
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

}  // namespace quarn::DisplayText
