#pragma once
// The real grammars as the build made them, for parse and structure tests: a loader over the build
// folder (the process's shared loader searches no folder in tests), and a parsed document.
#include <tree_sitter/api.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Language/TreeSitter/GrammarCatalog.h"
#include "Language/TreeSitter/HighlightQuery.h"
#include "Language/TreeSitter/TreeSitterStructure.h"
#include "Model/DocumentByteReader.h"

namespace quarn::test {

// Where the build puts the program, the grammar libraries and the resource bundle.
std::filesystem::path buildFolder();

// The highlight queries of the resource bundle the build made.
ResourceLocator bundleResources();

// Packs over a loader of the build folder, shared by the tests of one process.
GrammarPacks& builtGrammars();
const GrammarPack& builtPack(GrammarPacks::RunTime language);

// The text parsed from scratch with the language, read in pieces of at most 4 KiB, with the options
// given (a parse meter's); null when the parse stopped.
TSTree* parseInPieces(const TSLanguage* language, const std::string& text, TSParseOptions options = {});

// A text parsed with one pack's grammar, with the structure answers over it.
class ParsedText {
 public:
  ParsedText(const GrammarPack& pack, std::string text);
  ~ParsedText();
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  const TSTree* tree() const { return tree_; }
  TSNode root() const { return ts_tree_root_node(tree_); }
  // The offset of the first occurrence of `needle`, failing the test when there is none.
  int64_t offsetOf(std::string_view needle) const;

  const std::string text;
  const std::shared_ptr<DocumentByteReader> reader;
  const TreeSitterStructure structure;

 private:
  TSParser* parser_;
  TSTree* tree_;
};

}  // namespace quarn::test
