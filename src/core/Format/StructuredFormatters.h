#pragma once
// The streaming formatter and minifier of a document language, by the language's name: "json",
// "xml" and "toml" format, "json" and "xml" also minify; every other language has none.
#include <memory>
#include <string_view>

#include "Format/StructuredFormatter.h"

namespace quarn::StructuredFormatters {

std::shared_ptr<const StructuredFormatter> formatter(std::string_view language);
std::shared_ptr<const StructuredMinifier> minifier(std::string_view language);

}  // namespace quarn::StructuredFormatters
