/*
 * Checks which highlight provider and which formatter the language service picks. The choice of
 * provider depends on the language, the document size, and whether the grammar library and its
 * query can be found, so the tests vary these one at a time and look at the type that comes back.
 * Tree-sitter is used up to a byte limit. Past it, or without a query, JSON falls back to the
 * windowed lexer and Python to plain text.
 */
#include "Language/LanguageService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Language/PlainHighlightProvider.h"
#include "Language/WindowedLexer.h"
#include "Storage/LocalFileProvider.h"
#include "support/ManualDelayQueue.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "support/TestProviders.h"

namespace quarn {
namespace {

using LanguageService::kTreeSitterByteLimit;

enum class Chosen { plain, treeSitter, windowedLexer };

// Recognises the provider by its dynamic type. Anything that is neither highlighter, a null
// pointer included, fails the expectation for the plain provider, though the function still
// returns plain.
Chosen chosen(const std::shared_ptr<HighlightProvider>& provider) {
  if (std::dynamic_pointer_cast<TreeSitterHighlighter>(provider)) return Chosen::treeSitter;
  if (std::dynamic_pointer_cast<WindowedLexerHighlighter>(provider)) return Chosen::windowedLexer;
  EXPECT_TRUE(std::dynamic_pointer_cast<PlainHighlightProvider>(provider));
  return Chosen::plain;
}

class LoadRecorder final : public GrammarLoadObserver {
 public:
  void record(const GrammarLoad& load) override {
    // Keeps two loads reported from different threads from appending at the same time.
    std::lock_guard guard(lock_);
    names.push_back(load.name);
  }
  std::vector<std::string> names;

 private:
  std::mutex lock_;
};

TEST(LanguageServiceTest, JSONFilesAtTheSizeLimit) {
  test::TempDir folder;
  // The limit itself still counts as small enough, so the two sizes differ by one byte and must
  // give different providers.
  for (int64_t size : {kTreeSitterByteLimit, kTreeSitterByteLimit + 1}) {
    const auto file = folder / ("data-" + std::to_string(size) + ".json");
    {
      // The stream lives in its own block so that it is closed, and its data written out, before
      // the file size is checked.
      std::ofstream out(file, std::ios::binary);
      const std::string blanks(1 << 20, ' ');
      out << "[";
      // Two bytes are set aside for the brackets. The blanks go out in 1 MiB pieces, and the last
      // write is cut to what is left, so the file has exactly the requested size.
      for (int64_t left = size - 2; left > 0; left -= int64_t(blanks.size()))
        out.write(blanks.data(), std::min<int64_t>(left, int64_t(blanks.size())));
      out << "]";
    }
    ASSERT_EQ(int64_t(std::filesystem::file_size(file)), size);
    auto reader = std::make_shared<test::ProviderByteReader>(std::make_shared<LocalFileProvider>(file));
    test::ManualDelayQueue clock;
    auto provider = LanguageService::makeProvider(file, reader, {test::bundleResources(), clock.scheduler()});
    EXPECT_EQ(chosen(provider), size == kTreeSitterByteLimit ? Chosen::treeSitter : Chosen::windowedLexer) << size;
  }
}

TEST(LanguageServiceTest, ProviderByLanguageAndSize) {
  test::TempDir emptyFolder;
  struct Case {
    const char* name;
    const char* file;
    int64_t size;
    Chosen expected;
    // Both flags default to true, so a row names them only to take something away. A single false
    // removes the libraries, and "true, false" removes just the queries.
    bool libraries = true;
    bool queries = true;
  };
  // JSON without any library still gets tree-sitter, unlike Python, so its grammar does not depend
  // on the folder given to the loader.
  const std::vector<Case> cases{
      {"markdown", "notes.md", 100, Chosen::plain},
      {"plain", "notes.txt", 100, Chosen::plain},
      {"no extension", "README", 100, Chosen::plain},
      {"python", "tool.py", 100, Chosen::treeSitter},
      {"shell", "run.sh", 100, Chosen::treeSitter},
      {"html", "page.htm", 100, Chosen::treeSitter},
      {"python beyond the limit", "tool.py", kTreeSitterByteLimit + 1, Chosen::plain},
      {"python without its library", "tool.py", 100, Chosen::plain, false},
      {"python without its query", "tool.py", 100, Chosen::plain, true, false},
      {"json without its query", "data.json", 100, Chosen::windowedLexer, true, false},
      {"json without any library", "data.json", 100, Chosen::treeSitter, false},
  };
  for (const Case& c : cases) {
    // Each row has its own loader, packs and recorder, so a grammar loaded for one row cannot hide
    // a missing library in the next.
    GrammarLoader loader(
        [&] { return std::vector<std::filesystem::path>{c.libraries ? test::buildFolder() : emptyFolder.path()}; });
    auto loads = std::make_shared<LoadRecorder>();
    // Set before the provider is made, since the load to be recorded happens during that call.
    loader.setObserver(loads);
    GrammarPacks packs(loader);
    // Finds no resource whatever it is asked for, which stands for a missing query.
    ResourceLocator none = [](std::string_view, std::string_view) { return std::optional<std::filesystem::path>(); };
    test::ManualDelayQueue clock;
    auto provider =
        LanguageService::makeProvider(c.file, std::make_shared<test::StretchableReader>("", c.size),
                                      {c.queries ? test::bundleResources() : none, clock.scheduler()}, packs);
    EXPECT_EQ(chosen(provider), c.expected) << c.name;
    // Wrapping the literal in a string_view compares the characters. Two plain char pointers would
    // be compared by address.
    if (c.name == std::string_view("python beyond the limit")) {
      EXPECT_EQ(loads->names, std::vector<std::string>{"CGrammarPython"})
          << "the pack is fetched before the size counts";
    }
  }
}

TEST(LanguageServiceTest, FormattersForJSONXMLAndTOMLOnly) {
  using enum DocumentLanguage;
  // Formatters exist for these three languages. For the ones listed below the result is null, so
  // callers have to check it before use.
  for (DocumentLanguage language : {json, xml, toml}) {
    EXPECT_NE(LanguageService::formatter(language), nullptr) << int(language);
  }
  for (DocumentLanguage language :
       {markdown, python, javascript, rust, c, cpp, yaml, go, shell, html, css, swift, plain}) {
    EXPECT_EQ(LanguageService::formatter(language), nullptr) << int(language);
  }
}

}  // namespace
}  // namespace quarn
