#pragma once
// The view of one tree-sitter node that structure rules are given.
#include <tree_sitter/api.h>

#include "Language/TreeSitter/Rules/StructureRules.h"

namespace quarn {

class NodeLabelAdapter final : public StructureLabelNode {
 public:
  explicit NodeLabelAdapter(TSNode node) : node(node) {}

  std::optional<std::string_view> type() const override;
  ByteRange byteRange() const override;
  std::unique_ptr<StructureLabelNode> child(std::string_view field) const override;
  std::unique_ptr<StructureLabelNode> firstNamedChild(std::string_view ofType) const override;

  const TSNode node;
};

}  // namespace quarn
