/*
 * Chooses a highlight provider from a document's language and size, stepping down to a simpler one
 * whenever the better one is unavailable. makeProvider sends markdown and plain text straight to
 * the empty provider, treats JSON on its own because it has a second lexer to fall back on, and
 * passes the other languages through pack() to treeSitterOrPlain. runTime() is the one mapping
 * from document languages to loadable grammars, shared by pack() and grammarLibrary().
 */
#include "Language/LanguageService.h"

#include "Format/StructuredFormatters.h"
#include "Language/JSONWindowedLexer.h"
#include "Language/LanguageDetector.h"
#include "Language/PlainHighlightProvider.h"

namespace quarn {

namespace LanguageService {

namespace {

using RunTime = GrammarPacks::RunTime;

std::shared_ptr<HighlightProvider> windowedJSON(std::shared_ptr<DocumentByteReader> reader) {
  return std::make_shared<WindowedLexerHighlighter>(std::move(reader), std::make_shared<JSONWindowedLexer>());
}

std::shared_ptr<HighlightProvider> treeSitterOrPlain(const GrammarPack* pack, int64_t size,
                                                     std::shared_ptr<DocumentByteReader> reader,
                                                     const TreeSitterHighlighter::Services& services) {
  // The limit is inclusive: a document of exactly 52,428,800 bytes is still parsed, and one byte
  // more gets no spans.
  if (size > kTreeSitterByteLimit || !pack) return std::make_shared<PlainHighlightProvider>();
  // The reader can be moved away here even though make may return null, because the plain provider
  // that follows needs no reader.
  if (auto highlighter = TreeSitterHighlighter::make(std::move(reader), *pack, services)) return highlighter;
  return std::make_shared<PlainHighlightProvider>();
}

// The grammar loaded at run time for the language; none for JSON's, which is linked in, and for
// languages without one.
std::optional<RunTime> runTime(DocumentLanguage language) {
  switch (language) {
    case DocumentLanguage::xml: return RunTime::xml;
    case DocumentLanguage::toml: return RunTime::toml;
    case DocumentLanguage::python: return RunTime::python;
    case DocumentLanguage::javascript: return RunTime::javascript;
    case DocumentLanguage::rust: return RunTime::rust;
    case DocumentLanguage::c: return RunTime::c;
    case DocumentLanguage::cpp: return RunTime::cpp;
    case DocumentLanguage::yaml: return RunTime::yaml;
    case DocumentLanguage::go: return RunTime::go;
    case DocumentLanguage::shell: return RunTime::bash;
    case DocumentLanguage::html: return RunTime::html;
    case DocumentLanguage::css: return RunTime::css;
    case DocumentLanguage::swift: return RunTime::swift;
    case DocumentLanguage::json:
    case DocumentLanguage::markdown:
    case DocumentLanguage::plain: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

const GrammarPack* pack(DocumentLanguage language, GrammarPacks& packs) {
  // JSON is answered before runTime(), which has no value for it, so `packs` is not touched in
  // this case.
  if (language == DocumentLanguage::json) return &GrammarPacks::json();
  const std::optional<RunTime> loaded = runTime(language);
  return loaded ? packs.pack(*loaded) : nullptr;
}

std::optional<std::string> grammarLibrary(DocumentLanguage language) {
  const std::optional<RunTime> loaded = runTime(language);
  if (!loaded) return std::nullopt;
  return std::string(GrammarPacks::library(*loaded));
}

std::shared_ptr<HighlightProvider> makeProvider(const std::filesystem::path& url,
                                                std::shared_ptr<DocumentByteReader> reader,
                                                const TreeSitterHighlighter::Services& services, GrammarPacks& packs) {
  const DocumentLanguage language = LanguageDetector::language(url);
  // Read once, before the reader is moved into a provider; the size checks below all use this one
  // value.
  const int64_t size = reader->byteCount();
  switch (language) {
    case DocumentLanguage::markdown:
    case DocumentLanguage::plain: return std::make_shared<PlainHighlightProvider>();
    case DocumentLanguage::json: {
      if (size > kTreeSitterByteLimit) return windowedJSON(std::move(reader));
      // Passes a copy of the shared pointer, not a move, so that the reader is still there for
      // windowedJSON when make returns null.
      if (auto highlighter = TreeSitterHighlighter::make(reader, GrammarPacks::json(), services)) {
        highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
        return highlighter;
      }
      return windowedJSON(std::move(reader));
    }
    // Covers the languages that need a grammar loaded at run time. A null pack goes in as it is,
    // and treeSitterOrPlain turns it into the plain provider.
    default: return treeSitterOrPlain(pack(language, packs), size, std::move(reader), services);
  }
}

std::shared_ptr<const StructuredFormatter> formatter(DocumentLanguage language) {
  return StructuredFormatters::formatter(language);
}

}  // namespace LanguageService

}  // namespace quarn
