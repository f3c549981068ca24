#pragma once
// The three walks that turn a syntax tree into an outline forest, one per kind of structure rules.
// Each follows named children only and spends one budget, shared by all its levels, on the
// entries it makes; once the budget is spent every remaining child is skipped, so a huge document
// yields a correct prefix of its outline quickly. The walks keep their own stacks: trees nest as
// deep as the document does, far deeper than the call stack would allow.
#include <tree_sitter/api.h>

#include <optional>
#include <string>

#include "Language/StructureProvider.h"
#include "Language/TreeSitter/Rules/StructureRules.h"

namespace quarn {

// Programming languages: containers the symbol rule names become entries; everything else is
// walked without spending budget and its symbols are lifted to the current level.
struct SymbolOutlineWalk {
  const NodeTypeSet& types;
  SymbolRule symbol;
  DocumentByteReader& reader;
  int64_t budget;

  OutlineForest nodes(TSNode of, std::optional<SymbolKind> parentKind);
};

// JSON and YAML: each pair of an object and each element of an array is an entry; scalars are
// not walked.
struct KeyValueOutlineWalk {
  const KeyValueShape& shape;
  DocumentByteReader& reader;
  int64_t budget;

  OutlineForest nodes(TSNode ofValue);
};

// TOML and XML: every container is an entry, labelled by the rule or else by its node type.
struct NamedContainerOutlineWalk {
  const NodeTypeSet& types;
  LabelRule label;
  DocumentByteReader& reader;
  int64_t budget;

  OutlineForest nodes(TSNode of);
};

// The key of a pair as breadcrumbs and outlines show it: its text without one pair of double
// quotes; nothing when the pair has no key or its text cannot be read.
std::optional<std::string> pairKeyLabel(TSNode pair, const KeyValueShape& shape, DocumentByteReader& reader);

}  // namespace quarn
