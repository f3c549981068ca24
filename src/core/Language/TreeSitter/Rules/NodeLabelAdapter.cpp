/*
 * Answers the questions structure rules ask of a node by calling tree-sitter, wrapping each node
 * found in a new adapter that the caller owns.
 */
#include "Language/TreeSitter/Rules/NodeLabelAdapter.h"

#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

std::optional<std::string_view> NodeLabelAdapter::type() const {
  if (const char* type = ts_node_type(node)) return std::string_view(type);
  return std::nullopt;
}

ByteRange NodeLabelAdapter::byteRange() const { return nodeByteRange(node); }

std::unique_ptr<StructureLabelNode> NodeLabelAdapter::child(std::string_view field) const {
  TSNode found = ts_node_child_by_field_name(node, field.data(), uint32_t(field.size()));
  if (ts_node_is_null(found)) return nullptr;
  return std::make_unique<NodeLabelAdapter>(found);
}

std::unique_ptr<StructureLabelNode> NodeLabelAdapter::firstNamedChild(std::string_view ofType) const {
  // The qualified name reaches the free function; unqualified, it would find this member instead.
  std::optional<TSNode> found = quarn::firstNamedChild(node, ofType);
  if (!found) return nullptr;
  return std::make_unique<NodeLabelAdapter>(*found);
}

}  // namespace quarn
