/*
 * Checks which entries RibbonModel::resolve returns for a view mode, a document type, a state and
 * a list of lenses, and that commandSymbols has icons for the commands it yields. The first test
 * turns resolved entries into words with describe and compares them with lists that joined builds
 * from shared groups, so a table row spells out just the part that varies. The second compares
 * whole entries by position, which covers the lenses themselves. The third walks resolved ribbons
 * and looks their ids up in the symbol map.
 */
#include "Commands/RibbonModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

// One word per entry, so an expected ribbon reads like the ribbon.
std::vector<std::string> describe(const std::vector<RibbonEntry>& entries) {
  // The words keep the order and number of the entries, so a missing, extra or moved entry shows
  // as a difference. A lens switch is reduced to its lens count; its labels and symbols are not
  // compared here.
  std::vector<std::string> words;
  for (const RibbonEntry& entry : entries) {
    switch (entry.kind) {
      case RibbonEntry::Kind::command: words.push_back(entry.id.rawValue); break;
      case RibbonEntry::Kind::toggle: words.push_back("toggle " + entry.id.rawValue); break;
      case RibbonEntry::Kind::lensSwitch: words.push_back("lenses " + std::to_string(entry.lenses.size())); break;
      case RibbonEntry::Kind::lensControls: words.push_back("lensControls"); break;
      case RibbonEntry::Kind::separator: words.push_back("|"); break;
      case RibbonEntry::Kind::flexibleSpace: words.push_back("<>"); break;
    }
  }
  return words;
}

// Appends the parts in the order given and puts nothing between them, so each group has to bring
// its own "|" or "<>".
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Order matters: a case takes the first few of these, so two lenses means Text and Bytes.
const std::vector<RibbonLens> kThreeLenses = {{DocumentViewMode::text, "Text", "doc.plaintext"},
                                              {DocumentViewMode::bytes, "Bytes", "number"},
                                              {DocumentViewMode::table, "Table", "tablecells"}};
// Has no separator in front, because this group opens the ribbon when there is no lens switch;
// with one, the case adds the "lenses" word and "|" itself.
const std::vector<std::string> kLeading = {"lensControls", "|", "view.decreaseFontSize", "view.increaseFontSize"};
const std::vector<std::string> kTrailing = {"<>",
                                            "toggle file.toggleLock",
                                            "|",
                                            "toggle view.outline",
                                            "toggle view.shell",
                                            "toggle view.inspector",
                                            "toggle ai.toggleChat"};
const std::vector<std::string> kSelection = {"|",
                                             "lines.sort",
                                             "lines.dedup",
                                             "transform.trimTrailing",
                                             "transform.collapseWhitespace",
                                             "transform.joinLines",
                                             "file.exportSelection",
                                             "ai.editSelection"};

}  // namespace

TEST(RibbonModelTest, ResolvesTheEntriesOfEachLensDocumentTypeAndState) {
  using M = DocumentViewMode;
  using D = RibbonDocType;
  const RibbonState clean{};
  const RibbonState dirty{.isDirty = true};
  const RibbonState selected{.hasSelection = true};
  struct Case {
    const char* name;
    M mode;
    D type;
    RibbonState state;
    size_t lenses;
    std::vector<std::string> expected;
  };
  // Pairs of rows show that the state counts only in some lenses: dirty adds file.save and
  // view.showChanges in text, just file.save in bytes and nothing in table or terminal. A
  // selection adds its group in text but not in bytes or Markdown reading. The lens switch appears
  // from two lenses on.
  const Case cases[] = {
      {"a clean JSON document in text with three lenses", M::text, D::json, clean, 3,
       joined({{"lenses 3", "|"},
               kLeading,
               {"|", "find.show", "format.document", "format.minify", "schema.validate", "toggle view.toggleWrap"},
               kTrailing})},
      {"one lens: no switcher", M::text, D::csv, clean, 1,
       joined({kLeading, {"|", "find.show", "toggle view.toggleWrap"}, kTrailing})},
      {"no lens: no switcher", M::log, D::unknown, clean, 0,
       joined({kLeading, {"|", "toggle log.toggleFollow"}, kTrailing})},
      {"terminal: no actions and no separator for them", M::terminal, D::plainText, dirty, 2,
       joined({{"lenses 2", "|"}, kLeading, kTrailing})},
      {"bytes of a dirty document", M::bytes, D::binary, dirty, 1,
       joined({kLeading, {"|", "find.show", "file.save"}, kTrailing})},
      {"bytes with a selection", M::bytes, D::binary, selected, 1, joined({kLeading, {"|", "find.show"}, kTrailing})},
      {"table", M::table, D::csv, dirty, 1, joined({kLeading, {"|", "table.query"}, kTrailing})},
      {"encoded", M::encoded, D::plainText, clean, 1,
       joined({kLeading, {"|", "encoding.convertToUTF8", "encoding.reopen"}, kTrailing})},
      {"dirty XML that can fold, with a selection", M::text, D::xml,
       RibbonState{.isDirty = true, .canFold = true, .hasSelection = true}, 1,
       joined({kLeading,
               {"|", "find.show", "file.save", "view.showChanges", "format.document", "toggle view.toggleWrap",
                "fold.toggle"},
               kSelection,
               kTrailing})},
      {"TOML formats", M::text, D::toml, clean, 1,
       joined({kLeading, {"|", "find.show", "format.document", "toggle view.toggleWrap"}, kTrailing})},
      {"plain text offers outline mode", M::text, D::plainText, clean, 1,
       joined({kLeading, {"|", "find.show", "toggle view.toggleWrap", "toggle view.toggleOutlineMode"}, kTrailing})},
      {"Markdown reading with a selection: no selection commands", M::markdownReading, D::markdown, selected, 1,
       joined({kLeading, {"|", "find.show", "toggle view.toggleWrap", "toggle view.toggleOutlineMode"}, kTrailing})},
      {"NDJSON gets neither format actions nor outline mode", M::text, D::ndjson, clean, 1,
       joined({kLeading, {"|", "find.show", "toggle view.toggleWrap"}, kTrailing})},
  };
  for (const Case& c : cases) {
    // Copies a prefix of the three lenses, so c.lenses must stay between 0 and 3; a larger number
    // would run past the end of kThreeLenses.
    std::vector<RibbonLens> lenses(kThreeLenses.begin(), kThreeLenses.begin() + ptrdiff_t(c.lenses));
    EXPECT_EQ(describe(RibbonModel::resolve(c.mode, c.type, c.state, lenses)), c.expected) << c.name;
    // The outline flag changes nothing.
    RibbonState withOutline = c.state;
    withOutline.hasOutline = !withOutline.hasOutline;
    EXPECT_EQ(RibbonModel::resolve(c.mode, c.type, withOutline, lenses),
              RibbonModel::resolve(c.mode, c.type, c.state, lenses))
        << c.name;
  }
}

TEST(RibbonModelTest, TheWorkedExampleCarriesTheLensesAndNineteenEntries) {
  std::vector<RibbonEntry> entries =
      RibbonModel::resolve(DocumentViewMode::text, RibbonDocType::json, {}, kThreeLenses);
  // Stops the test on a wrong count, since the indexes below need the entries to exist. The 19 are
  // 2 for the lens switch and its separator, 4 leading, 6 for JSON in text and 7 trailing.
  ASSERT_EQ(entries.size(), 19u);
  EXPECT_EQ(entries.front(), RibbonEntry::lensSwitch(kThreeLenses));
  EXPECT_EQ(entries[4], RibbonEntry::command("view.decreaseFontSize"));
  // Same id, other kind: equality has to look at the kind as well.
  EXPECT_NE(entries[4], RibbonEntry::toggle("view.decreaseFontSize"));
  // The separator before the JSON actions is at 6, find.show at 7, and the wrap toggle closes that
  // group at 11.
  EXPECT_EQ(entries[11], RibbonEntry::toggle("view.toggleWrap"));
}

TEST(RibbonModelTest, CommandSymbolsCoverEveryRibbonCommand) {
  const auto& symbols = RibbonModel::commandSymbols();
  EXPECT_EQ(symbols.size(), 29u);
  EXPECT_EQ(symbols.at("file.save"), "square.and.arrow.down");
  EXPECT_EQ(symbols.at("transform.collapseWhitespace"), "arrow.right.to.line.compact");
  EXPECT_EQ(symbols.at("ai.toggleChat"), symbols.at("ai.editSelection"));
  EXPECT_TRUE(symbols.contains("view.markdownReading"));
  EXPECT_TRUE(symbols.contains("bytes.toggleInsertMode"));

  // Every command the ribbon can show has an icon.
  RibbonState everything{.isDirty = true, .canFold = true, .hasSelection = true};
  // The state turns on the commands that depend on it, and JSON is the type that brings in
  // format.minify and schema.validate. The empty lens list leaves out the switch.
  for (DocumentViewMode mode : {DocumentViewMode::text, DocumentViewMode::bytes, DocumentViewMode::table,
                                DocumentViewMode::log, DocumentViewMode::encoded})
    for (RibbonDocType type : {RibbonDocType::json, RibbonDocType::markdown})
      for (const RibbonEntry& entry : RibbonModel::resolve(mode, type, everything, {}))
        if (!entry.id.rawValue.empty()) {
          EXPECT_TRUE(symbols.contains(entry.id.rawValue)) << entry.id.rawValue;
        }
}
