/*
 * Writes the status bar's position text and answers fixed questions about each lens kind from its
 * view mode. The positionText overloads form a chain: without arguments the user's number locale
 * is looked up, with a locale digit grouping is wrapped in a function, and with a function the
 * text is put together. The functions in LensKinds keep no state apart from one constant list.
 */
#include "Lenses/LensProtocol.h"

#include "UI/DisplayText.h"

namespace quarn {

std::string StatusReadout::positionText(const std::function<std::string(int64_t)>& format) const {
  switch (kind) {
    case Kind::none: return "";
    case Kind::lineColumn: return "Ln " + format(line) + " \u00B7 Col " + format(column);
    case Kind::row: return "Row " + format(row);
  }
  // Reached only if kind holds a value outside its enumeration. The switch has no default, so a
  // compiler can warn when a kind is added without a case.
  return "";
}

std::string StatusReadout::positionText(const std::string& locale) const {
  return positionText([&](int64_t value) { return DisplayText::grouped(value, locale); });
}

std::string StatusReadout::positionText() const { return positionText(DisplayText::numberLocale()); }

namespace LensKinds {

const std::vector<DocumentViewMode>& all() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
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
    // The one case that reads the encoding; for the other kinds the argument has no effect.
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
    // Text, Markdown, log and encoded land here, and so would a new kind without a case.
    default: return LensGoToPrompt::line;
  }
}

bool supportsByteAddressing(DocumentViewMode mode) {
  return mode == DocumentViewMode::text || mode == DocumentViewMode::bytes || mode == DocumentViewMode::log;
}

}  // namespace LensKinds

}  // namespace quarn
