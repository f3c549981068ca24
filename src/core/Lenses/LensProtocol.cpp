#include "Lenses/LensProtocol.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace quarn {

namespace {

std::string baseName(const std::string& name) { return name.substr(0, name.find_first_of(".@")); }

}  // namespace

std::string formatGroupedInteger(int64_t value, const std::string& locale) {
  std::string base = baseName(locale);
  icu::Locale where = base.empty() || base == "C" || base == "POSIX" ? icu::Locale::getRoot()
                                                                     : icu::Locale::createCanonical(base.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
  if (U_FAILURE(status) || !format) return std::to_string(value);
  format->setGroupingUsed(true);
  format->setMaximumFractionDigits(0);
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(value), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string currentNumberLocale() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

std::string StatusReadout::positionText(const std::string& locale) const {
  switch (kind) {
    case Kind::none: return "";
    case Kind::lineColumn:
      return "Ln " + formatGroupedInteger(line, locale) + " \u00B7 Col " + formatGroupedInteger(column, locale);
    case Kind::row: return "Row " + formatGroupedInteger(row, locale);
  }
  return "";
}

std::string StatusReadout::positionText() const { return positionText(currentNumberLocale()); }

namespace LensKinds {

const std::vector<DocumentViewMode>& all() {
  static const std::vector<DocumentViewMode> kinds = {
      DocumentViewMode::text, DocumentViewMode::bytes,   DocumentViewMode::markdownReading, DocumentViewMode::table,
      DocumentViewMode::log,  DocumentViewMode::encoded, DocumentViewMode::terminal,
  };
  return kinds;
}

std::string displayName(DocumentViewMode mode, DetectedEncoding encoding) {
  switch (mode) {
    case DocumentViewMode::text: return "Text";
    case DocumentViewMode::bytes: return "Hex";
    case DocumentViewMode::markdownReading: return "Markdown";
    case DocumentViewMode::table: return "Table";
    case DocumentViewMode::log: return "Log";
    case DocumentViewMode::encoded: return "Encoded \u00B7 " + std::string(encoding.displayName());
    case DocumentViewMode::terminal: return "Terminal";
  }
  return "";
}

std::string symbolName(DocumentViewMode mode) {
  switch (mode) {
    case DocumentViewMode::text: return "doc.plaintext";
    case DocumentViewMode::bytes: return "01.square";
    case DocumentViewMode::markdownReading: return "doc.richtext";
    case DocumentViewMode::table: return "tablecells";
    case DocumentViewMode::log: return "list.bullet.rectangle";
    case DocumentViewMode::encoded: return "textformat";
    case DocumentViewMode::terminal: return "terminal";
  }
  return "";
}

LensGoToPrompt goToPrompt(DocumentViewMode mode) {
  switch (mode) {
    case DocumentViewMode::bytes: return LensGoToPrompt::offset;
    case DocumentViewMode::table: return LensGoToPrompt::row;
    case DocumentViewMode::terminal: return LensGoToPrompt::none;
    default: return LensGoToPrompt::line;
  }
}

bool supportsByteAddressing(DocumentViewMode mode) {
  return mode == DocumentViewMode::text || mode == DocumentViewMode::bytes || mode == DocumentViewMode::log;
}

}  // namespace LensKinds

}  // namespace quarn
