#pragma once
// Which highlight provider serves a document: tree-sitter for the languages it has grammars for, up
// to 50 MiB; beyond that JSON gets the windowed lexer and other languages no highlighting. And which
// streaming formatter the format command uses.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Format/StructuredFormatter.h"
#include "Language/DocumentLanguage.h"
#include "Language/HighlightProvider.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

namespace LanguageService {

// Documents longer than this are not parsed.
inline constexpr int64_t kTreeSitterByteLimit = 52'428'800;

// The provider for the document at `url`, by its language and its size now. The language's pack is
// fetched before the size is compared, so a large document still loads its grammar library. Never
// fails: a missing grammar or query falls back to the windowed lexer (JSON) or to no highlighting.
std::shared_ptr<HighlightProvider> makeProvider(const std::filesystem::path& url,
                                                std::shared_ptr<DocumentByteReader> reader,
                                                const TreeSitterHighlighter::Services& services,
                                                GrammarPacks& packs = GrammarCatalog::packs());

// The pack that highlights the language; null for languages without one and when the grammar
// cannot be loaded.
const GrammarPack* pack(DocumentLanguage language, GrammarPacks& packs);

// The library whose grammar highlights the language ("CGrammarCpp"); none for JSON, whose grammar
// is linked in, and for languages without a grammar.
std::optional<std::string> grammarLibrary(DocumentLanguage language);

// The streaming formatter of JSON, XML and TOML; null for every other language.
std::shared_ptr<const StructuredFormatter> formatter(DocumentLanguage language);

}  // namespace LanguageService

}  // namespace quarn
