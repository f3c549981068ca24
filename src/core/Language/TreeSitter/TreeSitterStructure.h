#pragma once
// The structure questions answered from a syntax tree: folds and container depth from the pack's
// foldable node types, breadcrumb and outline from its structure rules. Stateless apart from the
// pack and the document's reader: every question walks the tree it is given afresh, and an absent
// tree (before the first parse) gives empty answers.
#include <tree_sitter/api.h>

#include <memory>
#include <vector>

#include "Language/StructureProvider.h"
#include "Language/TreeSitter/GrammarPack.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class TreeSitterStructure {
 public:
  // Nodes looked at by the foldable walk, and entries of one outline.
  static constexpr int64_t kWalkBudget = 10'000;

  TreeSitterStructure(GrammarPack pack, std::shared_ptr<DocumentByteReader> reader)
      : pack(std::move(pack)), reader(std::move(reader)) {}

  // Only the first 10,000 nodes in pre-order are looked at, so folds late in a long file are not offered.
  std::vector<StructureNode> foldableRegions(const TSTree* tree) const;
  // Offsets are clamped at 0; one above 4,294,967,294 fits no tree position and gives empty answers.
  std::vector<StructureNode> ancestors(const TSTree* tree, int64_t atByteOffset) const;
  int64_t containerDepth(const TSTree* tree, int64_t atByteOffset) const;
  std::vector<BreadcrumbSegment> breadcrumb(const TSTree* tree, int64_t atByteOffset) const;
  OutlineForest outline(const TSTree* tree) const;

  const GrammarPack pack;
  const std::shared_ptr<DocumentByteReader> reader;
};

}  // namespace quarn
