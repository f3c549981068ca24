/*
 * Loads grammars from the build folder and parses test text with them. builtGrammars holds the
 * packs, builtPack takes one from there, and ParsedText keeps a text, its reader, its structure
 * and its tree together while a test asks about them. parseInPieces needs only a language and
 * feeds the parser through a read callback.
 */
#include "support/TestGrammars.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "App/QuarnResources.h"
#include "TestProgramPaths.h"

namespace quarn::test {

std::filesystem::path buildFolder() { return QUARN_BUILD_FOLDER; }

ResourceLocator bundleResources() {
  return [](std::string_view resource, std::string_view extension) {
    return QuarnResources::url(buildFolder() / QuarnResources::kBundleName, resource, extension);
  };
}

GrammarPacks& builtGrammars() {
  // Both are built on the first call. The loader comes first because the packs are constructed
  // from it, and so it is also destroyed after them.
  static GrammarLoader loader([] { return std::vector<std::filesystem::path>{buildFolder()}; });
  static GrammarPacks packs(loader);
  return packs;
}

const GrammarPack& builtPack(GrammarPacks::RunTime language) {
  const GrammarPack* pack = builtGrammars().pack(language);
  if (!pack) {
    ADD_FAILURE() << "grammar " << int(language) << " did not load from " << buildFolder();
    // A reference has to be returned, so without a pack the whole process ends here.
    std::abort();
  }
  return *pack;
}

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// The parameter is moved into the member of the same name, so later uses say this->text.
ParsedText::ParsedText(const GrammarPack& pack, std::string text)
    : text(std::move(text)),
      reader(std::make_shared<ArrayByteReader>(bytesOf(this->text))),
      structure(pack, reader),
      parser_(ts_parser_new()),
      tree_(nullptr) {
  if (!ts_parser_set_language(parser_, pack.language)) {
    ADD_FAILURE() << "the runtime refuses the grammar";
    return;
  }
  tree_ = ts_parser_parse_string(parser_, nullptr, this->text.data(), uint32_t(this->text.size()));
  EXPECT_NE(tree_, nullptr);
}

ParsedText::~ParsedText() {
  if (tree_) ts_tree_delete(tree_);
  ts_parser_delete(parser_);
}

int64_t ParsedText::offsetOf(std::string_view needle) const {
  size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return at == std::string::npos ? 0 : int64_t(at);
}

TSTree* parseInPieces(const TSLanguage* language, const std::string& text, TSParseOptions options) {
  struct Source {
    const std::string& text;
    static const char* read(void* payload, uint32_t at, TSPoint, uint32_t* count) {
      const std::string& bytes = static_cast<Source*>(payload)->text;
      *count = at < bytes.size() ? std::min<uint32_t>(uint32_t(bytes.size() - at), 4'096) : 0;
      // A count of 0 tells the parser that the text is over. Of 5,000 bytes, a read at 4,096 gets
      // the last 904.
      return bytes.data() + std::min<size_t>(at, bytes.size());
    }
  } source{text};
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  TSTree* tree =
      ts_parser_parse_with_options(parser, nullptr, TSInput{&source, &Source::read, TSInputEncodingUTF8, nullptr}, options);
  ts_parser_delete(parser);
  return tree;
}

}  // namespace quarn::test
