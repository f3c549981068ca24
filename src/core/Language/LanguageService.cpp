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
  if (size > kTreeSitterByteLimit || !pack) return std::make_shared<PlainHighlightProvider>();
  if (auto highlighter = TreeSitterHighlighter::make(std::move(reader), *pack, services)) return highlighter;
  return std::make_shared<PlainHighlightProvider>();
}

}  // namespace

const GrammarPack* pack(DocumentLanguage language, GrammarPacks& packs) {
  switch (language) {
    case DocumentLanguage::json: return &GrammarPacks::json();
    case DocumentLanguage::xml: return packs.pack(RunTime::xml);
    case DocumentLanguage::toml: return packs.pack(RunTime::toml);
    case DocumentLanguage::python: return packs.pack(RunTime::python);
    case DocumentLanguage::javascript: return packs.pack(RunTime::javascript);
    case DocumentLanguage::rust: return packs.pack(RunTime::rust);
    case DocumentLanguage::c: return packs.pack(RunTime::c);
    case DocumentLanguage::cpp: return packs.pack(RunTime::cpp);
    case DocumentLanguage::yaml: return packs.pack(RunTime::yaml);
    case DocumentLanguage::go: return packs.pack(RunTime::go);
    case DocumentLanguage::shell: return packs.pack(RunTime::bash);
    case DocumentLanguage::html: return packs.pack(RunTime::html);
    case DocumentLanguage::css: return packs.pack(RunTime::css);
    case DocumentLanguage::swift: return packs.pack(RunTime::swift);
    case DocumentLanguage::markdown:
    case DocumentLanguage::plain: return nullptr;
  }
  return nullptr;
}

std::shared_ptr<HighlightProvider> makeProvider(const std::filesystem::path& url,
                                                std::shared_ptr<DocumentByteReader> reader,
                                                const TreeSitterHighlighter::Services& services, GrammarPacks& packs) {
  const DocumentLanguage language = LanguageDetector::language(url);
  const int64_t size = reader->byteCount();
  switch (language) {
    case DocumentLanguage::markdown:
    case DocumentLanguage::plain: return std::make_shared<PlainHighlightProvider>();
    case DocumentLanguage::json: {
      if (size > kTreeSitterByteLimit) return windowedJSON(std::move(reader));
      if (auto highlighter = TreeSitterHighlighter::make(reader, GrammarPacks::json(), services)) {
        highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
        return highlighter;
      }
      return windowedJSON(std::move(reader));
    }
    default: return treeSitterOrPlain(pack(language, packs), size, std::move(reader), services);
  }
}

std::shared_ptr<const StructuredFormatter> formatter(DocumentLanguage language) {
  return StructuredFormatters::formatter(language);
}

}  // namespace LanguageService

}  // namespace quarn
