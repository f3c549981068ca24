/*
 * Maps a document language to a newly made streaming formatter or minifier, and to a null pointer
 * where there is none, so callers must test the result.
 */
#include "Format/StructuredFormatters.h"

#include "Format/JSONStreamingFormatter.h"
#include "Format/TOMLStreamingFormatter.h"
#include "Format/XMLStreamingFormatter.h"

namespace quarn::StructuredFormatters {

std::shared_ptr<const StructuredFormatter> formatter(DocumentLanguage language) {
  switch (language) {
    case DocumentLanguage::json: return std::make_shared<JSONStreamingFormatter>();
    case DocumentLanguage::xml: return std::make_shared<XMLStreamingFormatter>();
    case DocumentLanguage::toml: return std::make_shared<TOMLStreamingFormatter>();
    default: return nullptr;
  }
}

std::shared_ptr<const StructuredMinifier> minifier(DocumentLanguage language) {
  switch (language) {
    case DocumentLanguage::json: return std::make_shared<JSONStreamingFormatter>();
    case DocumentLanguage::xml: return std::make_shared<XMLStreamingFormatter>();
    default: return nullptr;
  }
}

}  // namespace quarn::StructuredFormatters
