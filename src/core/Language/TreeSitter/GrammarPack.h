#pragma once
// Everything the highlighter and the structure views need of one language: the parser's
// language, its highlight query resource, how capture names colour, which nodes fold, how
// breadcrumbs and outlines are read, and the languages embedded in it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Language/HighlightKind.h"
#include "Language/TreeSitter/NestingScan.h"
#include "Language/TreeSitter/Rules/StructureRules.h"

struct TSLanguage;

namespace quarn {

struct GrammarPack;

// A whole capture name ("string.special.key") to its kind; nothing leaves the capture uncoloured.
using CaptureKindMap = std::optional<HighlightKind> (*)(std::string_view captureName);

struct InjectionRule {
  std::string hostType;     // the host's node that contains embedded content
  std::string contentType;  // the host node's named child that holds the embedded text
  // The embedded language, fetched when first needed; null when that grammar is not available.
  std::function<const GrammarPack*()> language;
};

struct GrammarPack {
  const TSLanguage* language = nullptr;
  std::string highlightsResource;  // base name of the query file; its extension is "scm"
  CaptureKindMap captureKind = nullptr;
  NodeTypeSet foldableTypes;
  std::optional<StructureRules> structure;  // absent for languages without an outline
  std::vector<InjectionRule> injections;
  // How deeply a document may nest and still be parsed.
  NestingLimits nesting;
  // Foldable nodes that start below their header (an indented body: Python's block, YAML's mapping
  // under its key): their regions start at the nearest of their two closest ancestors that starts
  // on an earlier line (the def, the key), so the fold mark sits on the header.
  NodeTypeSet foldsFromHeader;
};

}  // namespace quarn
