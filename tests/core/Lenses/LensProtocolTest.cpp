/*
 * Pins what the interface shows for the kinds of lens and for the position in the status line. The
 * kinds are compared by index with the table below, so their order in LensKinds::all() matters as
 * much as their names, symbols, prompts and addressing. Position texts are built for a named
 * locale, which decides the grouping of digits.
 */
#include "Lenses/LensProtocol.h"

#include <gtest/gtest.h>

#include <tuple>

namespace quarn {
namespace {

TEST(LensProtocolTest, EachKindHasItsNameSymbolPromptAndAddressing) {
  using M = DocumentViewMode;
  using P = LensGoToPrompt;
  const std::vector<std::tuple<M, std::string, std::string, P, bool>> table = {
      {M::text, "Text", "doc.plaintext", P::line, true},
      {M::bytes, "Hex", "01.square", P::offset, true},
      {M::markdownReading, "Markdown", "doc.richtext", P::line, false},
      {M::table, "Table", "tablecells", P::row, false},
      {M::log, "Log", "list.bullet.rectangle", P::line, true},
      {M::encoded, "Encoded \u00B7 UTF-8", "textformat", P::line, false},
      {M::terminal, "Terminal", "terminal", P::none, false},
  };
  // Stops the test on a mismatch, because the loop below indexes both lists by the table's size.
  ASSERT_EQ(LensKinds::all().size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    auto [mode, name, symbol, prompt, addressing] = table[i];
    EXPECT_EQ(LensKinds::all()[i], mode);
    EXPECT_EQ(LensKinds::displayName(mode), name) << i;
    EXPECT_EQ(LensKinds::symbolName(mode), symbol) << i;
    EXPECT_EQ(LensKinds::goToPrompt(mode), prompt) << i;
    EXPECT_EQ(LensKinds::supportsByteAddressing(mode), addressing) << i;
  }
  // The encoded lens names its encoding; asked without one, as in the table above, it says UTF-8.
  EXPECT_EQ(LensKinds::displayName(M::encoded, DetectedEncoding::utf16(true)), "Encoded \u00B7 UTF-16 BE");
  EXPECT_EQ(LensKinds::displayName(M::encoded, DetectedEncoding::windows1252()), "Encoded \u00B7 Windows-1252");
}

TEST(LensProtocolTest, ThePositionTextGroupsNumbersAsTheLocaleDoes) {
  // The "C" locale still groups with a comma, and 999 is too short to be grouped in any locale.
  const std::vector<std::tuple<StatusReadout, std::string, std::string>> cases = {
      {StatusReadout::none(), "en_US.UTF-8", ""},
      {StatusReadout::lineColumn(1, 1), "en_US.UTF-8", "Ln 1 \u00B7 Col 1"},
      {StatusReadout::lineColumn(1234567, 10000), "en_US.UTF-8", "Ln 1,234,567 \u00B7 Col 10,000"},
      {StatusReadout::rowOf(12345), "de_DE.UTF-8", "Row 12.345"},
      {StatusReadout::rowOf(12345), "C", "Row 12,345"},
      {StatusReadout::rowOf(999), "fr_FR", "Row 999"},
  };
  for (const auto& [readout, locale, text] : cases) EXPECT_EQ(readout.positionText(locale), text) << locale;
}

}  // namespace
}  // namespace quarn
