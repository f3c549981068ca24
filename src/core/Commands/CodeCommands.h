#pragma once
// The commands of the Code menu: folding, the user's highlight rules, encodings, formatting and
// minifying, whole-document white-space transforms, transforms of the selected lines, filtering
// through a shell command and JSON Schema validation. The document controller registers the
// folding commands among the view commands and the other four groups after the assistant's.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::CodeCommands {

// The Code menu's sections, in menu order.
enum CodeMenuSection : int64_t {
  formattingSection = 0,
  foldingSection = 1,
  transformSection = 2,
  highlightRuleSection = 3,
  encodingSection = 4,
  schemaSection = 5,
};

// "fold.toggle", "fold.all", "fold.unfoldAll", "decorations.addRule", "decorations.clearRules".
void registerFolding(CommandRegistry& registry, const CommandScope& scope);
// "encoding.reopen", "encoding.convertToUTF8".
void registerEncoding(CommandRegistry& registry, const CommandScope& scope);
// "format.document", "format.minify".
void registerFormatting(CommandRegistry& registry, const CommandScope& scope);
// "transform.trimTrailing", "transform.collapseWhitespace", "transform.joinLines".
void registerTransforms(CommandRegistry& registry, const CommandScope& scope);
// "lines.sort", "lines.dedup", "transform.filterCommand", "schema.validate".
void registerSelectionTransforms(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::CodeCommands
