/*
 * Checks how grammar libraries are found, opened once and turned into language packs, using real
 * libraries from the build folder beside a garbage file in a temporary one. A loader asks its
 * folder source where to look and reports to an observer when it opens a library; the tests count
 * those reports to tell a fresh open from a cached one. Packs sit on top of a loader and fetch
 * their languages through it, while JSON needs no loader. The capture maps, functions from a
 * capture name to an optional colour kind, are checked against a table.
 */
#include "Language/TreeSitter/GrammarLoader.h"

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include "Language/TreeSitter/GrammarCatalog.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using RunTime = GrammarPacks::RunTime;

// Keeps the reports in the order they arrive, so a test can check both how many libraries were
// opened and which came when. It has to be set before the first request, or that load goes
// uncounted.
class RecordingObserver final : public GrammarLoadObserver {
 public:
  void record(const GrammarLoad& load) override { loads.push_back(load); }
  std::vector<GrammarLoad> loads;
};

GrammarLoader::FolderSource foldersOf(std::vector<fs::path> folders) {
  // Captures the list by value, because the loader may call the source after the caller's vector
  // is gone.
  return [folders] { return folders; };
}

TEST(GrammarLoaderTest, SearchesPastAFileThatFailsToOpenAndCachesTheHandle) {
  test::TempDir first, second;
  test::writeFile(first / "libCGrammarYAML.so", "not a shared library\n");
  fs::copy_file(test::buildFolder() / "libCGrammarYAML.so", second / "libCGrammarYAML.so");

  // Three folders in order: one that does not exist, one whose file has the right name but cannot
  // be opened, and one with a real library. Only a search that goes on after both kinds of failure
  // reaches the third.
  GrammarLoader loader(foldersOf({first / "missing", first.path(), second.path()}));
  auto observer = std::make_shared<RecordingObserver>();
  loader.setObserver(observer);

  const TSLanguage* yaml = loader.language("CGrammarYAML", "tree_sitter_yaml");
  ASSERT_NE(yaml, nullptr);
  // This is the ABI version the grammar was generated for, not a version of YAML.
  EXPECT_EQ(ts_language_version(yaml), 14u);
  EXPECT_EQ(loader.language("CGrammarYAML", "tree_sitter_yaml"), yaml);
  // Two requests, one report: the second was answered without opening the library again.
  ASSERT_EQ(observer->loads.size(), 1u);
  EXPECT_EQ(observer->loads[0].name, "CGrammarYAML");
  EXPECT_GE(observer->loads[0].milliseconds, 0.0);

  // The library stays open; a symbol it lacks is no language.
  EXPECT_EQ(loader.language("CGrammarYAML", "tree_sitter_toml"), nullptr);
  // Only the garbage copy exists here.
  GrammarLoader garbageOnly(foldersOf({first.path()}));
  EXPECT_EQ(garbageOnly.language("CGrammarYAML", "tree_sitter_yaml"), nullptr);
  // Neither folder holds a TOML library, so the name is searched for in vain.
  EXPECT_EQ(loader.language("CGrammarTOML", "tree_sitter_toml"), nullptr);
  // Still the one report from the start: neither the missing symbol nor the missing library added
  // another.
  EXPECT_EQ(observer->loads.size(), 1u);
}

TEST(GrammarLoaderTest, TheFirstFolderHoldingTheLibraryWins) {
  test::TempDir first;
  fs::copy_file(test::buildFolder() / "libCGrammarTOML.so", first / "libCGrammarTOML.so");
  GrammarLoader loader(foldersOf({first.path(), test::buildFolder()}));
  ASSERT_NE(loader.language("CGrammarTOML", "tree_sitter_toml"), nullptr);
  // The copy was opened: removing it now changes nothing, the handle is kept for good.
  fs::remove(first / "libCGrammarTOML.so");
  // On Linux a loaded library stays mapped after its file is unlinked, so pointers into it remain
  // valid.
  EXPECT_NE(loader.language("CGrammarTOML", "tree_sitter_toml"), nullptr);
}

TEST(GrammarCatalogTest, WithoutFoldersEveryRunTimePackIsAbsentAndJSONRemains) {
  GrammarLoader loader;
  auto observer = std::make_shared<RecordingObserver>();
  loader.setObserver(observer);
  GrammarPacks packs(loader);
  // Casting the index reaches every language only while the enumerators run from 0 without gaps.
  for (size_t i = 0; i < GrammarPacks::kRunTimeCount; ++i) EXPECT_EQ(packs.pack(RunTime(i)), nullptr) << i;
  EXPECT_TRUE(observer->loads.empty());

  const GrammarPack& json = GrammarPacks::json();
  ASSERT_NE(json.language, nullptr);
  // JSON's language comes from a static call that takes no loader, which is why it is there when
  // no folder is.
  EXPECT_EQ(json.language, JSONGrammar::language());
  EXPECT_EQ(json.highlightsResource, "json-highlights");
  EXPECT_EQ(json.foldableTypes, (NodeTypeSet{"object", "array"}));
  ASSERT_TRUE(json.structure);
  EXPECT_TRUE(std::holds_alternative<StructureRules::KeyValue>(json.structure->mode));
}

TEST(GrammarCatalogTest, EveryRunTimePackLoadsWithItsOwnLibraryAndResource) {
  struct Row {
    RunTime language;
    const char* resource;
    CaptureKindMap map;
    bool hasStructure;
  };
  // These are function pointers, so the comparison below asks for the very same function, not
  // merely one that gives equal answers.
  const CaptureKindMap code = GrammarCatalog::codeCaptureKind, data = GrammarCatalog::dataCaptureKind;
  const Row rows[] = {
      {RunTime::yaml, "yaml-highlights", data, true},
      {RunTime::toml, "toml-highlights", data, true},
      {RunTime::xml, "xml-highlights", data, true},
      {RunTime::go, "go-highlights", code, true},
      {RunTime::bash, "bash-highlights", code, true},
      {RunTime::html, "html-highlights", data, false},
      {RunTime::css, "css-highlights", data, false},
      {RunTime::python, "python-highlights", code, true},
      {RunTime::javascript, "javascript-highlights", code, true},
      {RunTime::rust, "rust-highlights", code, true},
      {RunTime::c, "c-highlights", code, true},
      {RunTime::cpp, "cpp-highlights", code, true},
      {RunTime::swift, "swift-highlights", code, true},
  };
  // A language added to the enumeration and its count without a row here fails at this point
  // instead of going untested.
  ASSERT_EQ(std::size(rows), GrammarPacks::kRunTimeCount);
  // Starts with JSON's language, so a run-time pack that handed out JSON's grammar would also
  // count as sharing.
  std::set<const TSLanguage*> languages{JSONGrammar::language()};
  for (const Row& row : rows) {
    const GrammarPack& pack = test::builtPack(row.language);
    EXPECT_EQ(pack.highlightsResource, row.resource);
    EXPECT_EQ(pack.captureKind, row.map) << row.resource;
    EXPECT_EQ(pack.structure.has_value(), row.hasStructure) << row.resource;
    EXPECT_FALSE(pack.foldableTypes.empty()) << row.resource;
    // Both sides are true for every language but HTML, where both must be false: HTML alone has
    // injections.
    EXPECT_EQ(pack.injections.empty(), row.language != RunTime::html) << row.resource;
    EXPECT_TRUE(languages.insert(pack.language).second) << row.resource << " shares a language";
    // Compares addresses, so a pack rebuilt on each request would fail even with equal contents.
    EXPECT_EQ(test::builtGrammars().pack(row.language), &pack) << "built once";
  }
  // C and C++ share folds and rules, not their grammar.
  const GrammarPack& c = test::builtPack(RunTime::c);
  const GrammarPack& cpp = test::builtPack(RunTime::cpp);
  EXPECT_EQ(c.foldableTypes, cpp.foldableTypes);
  // std::get throws if a pack holds another kind of rules, so this also checks that both use
  // SymbolContainer.
  EXPECT_EQ(std::get<StructureRules::SymbolContainer>(c.structure->mode).symbol,
            std::get<StructureRules::SymbolContainer>(cpp.structure->mode).symbol);
}

TEST(GrammarCatalogTest, HTMLFetchesEmbeddedGrammarsOnlyWhenAsked) {
  GrammarLoader loader([] { return std::vector<fs::path>{test::buildFolder()}; });
  auto observer = std::make_shared<RecordingObserver>();
  loader.setObserver(observer);
  // Uses a loader and packs of its own, so the counts below start from zero whatever other tests
  // have loaded.
  GrammarPacks packs(loader);
  const GrammarPack* html = packs.pack(RunTime::html);
  ASSERT_NE(html, nullptr);
  ASSERT_EQ(observer->loads.size(), 1u);
  EXPECT_EQ(observer->loads[0].name, "CGrammarHTML");

  ASSERT_EQ(html->injections.size(), 2u);
  EXPECT_EQ(html->injections[0].hostType, "style_element");
  EXPECT_EQ(html->injections[0].contentType, "raw_text");
  EXPECT_EQ(html->injections[1].hostType, "script_element");
  EXPECT_EQ(html->injections[1].contentType, "raw_text");
  // Calling language() is what fetches the embedded grammar: the count goes from 1 to 2 here, and
  // to 3 with CSS.
  EXPECT_EQ(html->injections[1].language(), packs.pack(RunTime::javascript));
  ASSERT_EQ(observer->loads.size(), 2u);
  EXPECT_EQ(observer->loads[1].name, "CGrammarJavaScript");
  EXPECT_EQ(html->injections[0].language(), packs.pack(RunTime::css));
  // Two null pointers would also have compared equal above; this rules that out.
  EXPECT_NE(html->injections[0].language(), nullptr);
  EXPECT_EQ(observer->loads.size(), 3u);
}

TEST(GrammarCatalogTest, CaptureMapsMatchWholeNamesAndTheFirstLineWins) {
  using K = HighlightKind;
  using O = std::optional<HighlightKind>;
  // One expected answer per map, where nullopt means the map gives the capture no colour. The maps
  // differ on purpose: "property" is a key in data languages but nothing in code or in JSON.
  struct Case {
    const char* capture;
    O code, data, json;
  };
  const Case cases[] = {
      {"comment", K::comment, K::comment, K::comment},
      {"string", K::string, K::string, K::string},
      {"number", K::number, K::number, K::number},
      {"constant.builtin", K::constant, K::constant, K::constant},
      {"keyword", K::keyword, K::keyword, std::nullopt},
      {"function", K::function, K::function, std::nullopt},
      {"type", K::type, K::type, std::nullopt},
      {"string.special.key", std::nullopt, K::key, K::key},
      {"property", std::nullopt, K::key, std::nullopt},
      {"tag", std::nullopt, K::key, std::nullopt},
      {"escape", std::nullopt, std::nullopt, std::nullopt},
      // No prefix matching, and names are case-sensitive.
      {"string.special", std::nullopt, std::nullopt, std::nullopt},
      {"comment.line", std::nullopt, std::nullopt, std::nullopt},
      {"constant", std::nullopt, std::nullopt, std::nullopt},
      {"Keyword", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrammarCatalog::codeCaptureKind(c.capture), c.code) << c.capture;
    EXPECT_EQ(GrammarCatalog::dataCaptureKind(c.capture), c.data) << c.capture;
    EXPECT_EQ(GrammarCatalog::jsonCaptureKind(c.capture), c.json) << c.capture;
  }
}

}  // namespace
}  // namespace quarn
