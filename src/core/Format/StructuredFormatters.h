#pragma once
// The streaming formatter and minifier of a document language: JSON, XML and TOML format, JSON
// and XML also minify; every other language has none.
#include <memory>

#include "Format/StructuredFormatter.h"
#include "Language/DocumentLanguage.h"

namespace quarn::StructuredFormatters {

std::shared_ptr<const StructuredFormatter> formatter(DocumentLanguage language);
std::shared_ptr<const StructuredMinifier> minifier(DocumentLanguage language);

}  // namespace quarn::StructuredFormatters
