/*
 * Checks how a path is turned into a language, an optional display name and the type name shown to
 * the user. The first test pins the language and display name separately, because many files have
 * a name but no language of their own. The second pins the order in which languageName falls back
 * from one source to the next. The last two check that the view mode decision uses the detector
 * for Markdown, and that the plain highlight provider stays silent.
 */
#include "Language/LanguageDetector.h"

#include <gtest/gtest.h>

#include "Detection/ViewModeDecision.h"
#include "Language/PlainHighlightProvider.h"

namespace quarn {
namespace {

using L = DocumentLanguage;

TEST(LanguageDetectorTest, LanguageAndDisplayNameFromThePath) {
  struct Case {
    const char* path;
    DocumentLanguage language;
    // Empty when displayName has nothing to offer, which does not mean that the language is
    // unknown: "/src/a.c" is C and has no display name.
    std::optional<std::string> name;
  };
  // The rows come in groups that each pin one rule. CMakeLists.txt gives "CMake" although .txt
  // alone gives "Text", and MAKEFILE gives nothing because file names keep their case. In
  // "/p.d/notes" the dot belongs to a folder, so the file has no extension.
  const Case cases[] = {
      // Upper-case C and H are C++; every other extension is lower-cased first.
      {"/src/a.C", L::cpp, std::nullopt},
      {"/src/a.H", L::cpp, std::nullopt},
      {"/src/a.c", L::c, std::nullopt},
      {"/src/a.h", L::c, std::nullopt},
      {"/src/a.CPP", L::cpp, std::nullopt},
      {"/src/a.h++", L::cpp, std::nullopt},
      {"/data/a.JSON", L::json, std::nullopt},
      {"/data/a.svg", L::xml, "SVG"},
      {"/data/a.xhtml", L::xml, std::nullopt},
      {"/web/a.htm", L::html, std::nullopt},
      {"/web/a.jsx", L::javascript, "JSX"},
      {"/web/a.mjs", L::javascript, std::nullopt},
      {"/web/a.ts", L::plain, "TypeScript"},
      {"/a.pyi", L::python, std::nullopt},
      {"/a.yml", L::yaml, "YAML"},
      {"/a.toml", L::toml, "TOML"},
      {"/a.zsh", L::shell, "Shell"},
      {"/a.rs", L::rust, std::nullopt},
      {"/a.go", L::go, std::nullopt},
      {"/a.css", L::css, std::nullopt},
      {"/a.swift", L::swift, "Swift"},
      {"/README.markdown", L::markdown, std::nullopt},
      {"/README.MD", L::markdown, std::nullopt},
      // File names win over extensions and are matched exactly.
      {"/p/Makefile", L::plain, "Makefile"},
      {"/p/GNUmakefile", L::plain, "Makefile"},
      {"/p/MAKEFILE", L::plain, std::nullopt},
      {"/p/CMakeLists.txt", L::plain, "CMake"},
      {"/p/notes.TXT", L::plain, "Text"},
      {"/p/Dockerfile", L::plain, "Dockerfile"},
      {"/p/.env", L::plain, "Dotenv"},
      {"/p/prod.env", L::plain, "Dotenv"},
      {"/p/.gitignore", L::plain, "Git Config"},
      {"/p/x.gitattributes", L::plain, "Git Config"},
      {"/p/build.mk", L::plain, "Makefile"},
      {"/p/a.tfvars", L::plain, "Terraform"},
      {"/p/a.R", L::plain, "R"},
      {"/p/a.kts", L::plain, "Kotlin"},
      // Only the last component's last dot counts.
      {"/p/archive.tar.gz", L::plain, std::nullopt},
      {"/p.d/notes", L::plain, std::nullopt},
      {"/p/trailing.", L::plain, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageDetector::language(c.path), c.language) << c.path;
    EXPECT_EQ(LanguageDetector::displayName(c.path), c.name) << c.path;
  }
}

TEST(LanguageDetectorTest, LanguageNamesTheTypeShownInTheHeader) {
  // The order of the groups is the order of precedence. "a.yml" stops at its language,
  // "data.JSONL" has none and is found by extension, "a.kts" falls to the display names, and
  // "report.xyz" is found nowhere and shows its extension in capitals. A name ending in a dot
  // counts as having no extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A language's own name, whatever the display-name tables say of the file.
      {"/d/a.json", "JSON"},
      {"/d/a.hpp", "C++"},
      {"/d/a.C", "C++"},
      {"/d/a.yml", "YAML"},
      {"/d/README.md", "Markdown"},
      // Plain text by its extension, compared lower-cased.
      {"/d/data.JSONL", "NDJSON"},
      {"/d/data.ndjson", "NDJSON"},
      {"/d/t.Csv", "CSV"},
      {"/d/t.tsv", "TSV"},
      {"/d/server.log", "Log"},
      // Then the display-name tables, then no extension, then the extension in capitals.
      {"/d/Makefile", "Makefile"},
      {"/d/a.kts", "Kotlin"},
      {"/d/notes", "Plain Text"},
      {"/p.d/notes", "Plain Text"},
      {"/d/trailing.", "Plain Text"},
      {"/d/report.xyz", "XYZ"},
      {"/d/archive.tar.Zst9", "ZST9"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(LanguageDetector::languageName(path), name) << path;
}

TEST(LanguageDetectorTest, TheViewModeDecisionTakesMarkdownFromTheDetector) {
  const std::string text = "# Title\n";
  // The sample points into text without copying it, so text has to outlive both decisions below.
  std::span<const uint8_t> sample(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  MarkdownReadingRule rule{LanguageDetector::isMarkdown};
  // Both calls pass the same bytes and the same rule, so the different modes can come only from
  // the path. The capital M in the extension must not matter.
  EXPECT_EQ(decideViewMode(sample, text.size(), std::filesystem::path("/d/Notes.Markdown"), {}, rule).mode,
            DocumentViewMode::markdownReading);
  EXPECT_EQ(decideViewMode(sample, text.size(), std::filesystem::path("/d/notes.txt"), {}, rule).mode,
            DocumentViewMode::text);
}

TEST(PlainHighlightProviderTest, NeverHighlightsAndKeepsItsCallback) {
  PlainHighlightProvider provider;
  int calls = 0;
  // Counts calls to the callback. It must remain at zero, because a provider without spans has
  // nothing to invalidate.
  provider.didInvalidate = [&] { ++calls; };
  EXPECT_TRUE(provider.spans({0, 100}).empty());
  // Neither an edit nor a reload may produce spans or trigger the callback, and both must leave it
  // in place, which the last check confirms.
  provider.didEdit(BufferEdit{{0, 0}, BufferEdit::text("", "x")});
  provider.reload();
  EXPECT_TRUE(provider.spans({0, 1'000'000}).empty());
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(provider.didInvalidate);
}

}  // namespace
}  // namespace quarn
