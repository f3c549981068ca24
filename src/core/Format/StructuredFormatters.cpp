#include "Format/StructuredFormatters.h"

#include "Format/JSONStreamingFormatter.h"
#include "Format/TOMLStreamingFormatter.h"
#include "Format/XMLStreamingFormatter.h"

namespace quarn::StructuredFormatters {

std::shared_ptr<const StructuredFormatter> formatter(std::string_view language) {
  if (language == "json") return std::make_shared<JSONStreamingFormatter>();
  if (language == "xml") return std::make_shared<XMLStreamingFormatter>();
  if (language == "toml") return std::make_shared<TOMLStreamingFormatter>();
  return nullptr;
}

std::shared_ptr<const StructuredMinifier> minifier(std::string_view language) {
  if (language == "json") return std::make_shared<JSONStreamingFormatter>();
  if (language == "xml") return std::make_shared<XMLStreamingFormatter>();
  return nullptr;
}

}  // namespace quarn::StructuredFormatters
