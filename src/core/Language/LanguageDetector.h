#pragma once
// A document's language and the name of its file type, from its path alone: the file's contents
// are never read, so the answer is immediate for any file.
#include <filesystem>
#include <optional>
#include <string>

#include "Language/DocumentLanguage.h"

namespace quarn {

namespace LanguageDetector {

// By the path extension (after the last dot of the last component): exactly "C" or "H" is C++,
// anything else is lower-cased and looked up; unknown extensions and none give plain.
DocumentLanguage language(const std::filesystem::path& url);

// The file type shown in the header: a few well-known file names (case-sensitive) first, then the
// lower-cased extension; nothing when neither is known.
std::optional<std::string> displayName(const std::filesystem::path& url);

// The document type the header, the inspector and the assistant name: the language's own name,
// and for plain text a name from the extension ("NDJSON" for .jsonl), the display name, "Plain
// Text" without an extension, else the extension in capitals.
std::string languageName(const std::filesystem::path& url);

// Whether the path names a Markdown document: the rule the view-mode decision is given.
bool isMarkdown(const std::filesystem::path& url);

}  // namespace LanguageDetector

}  // namespace quarn
