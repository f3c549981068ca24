/*
 * Reads label text through the StructureLabelNode interface and defines the rule sets for JSON,
 * YAML, TOML and XML. The JSON and YAML sets are plain tables of node type and field names, while
 * the TOML and XML sets carry a function that picks the child naming a container. Those functions
 * end in labelText, which reads a bounded piece of the document and drops its quotes.
 */
#include "Language/TreeSitter/Rules/StructureRules.h"

namespace quarn {

std::optional<std::string> StructureLabelNode::labelText(DocumentByteReader& reader) const {
  std::optional<std::string> text = boundedText(reader, byteRange(), kLabelByteLimit);
  // Both ends must be the same mark, so `'a'` becomes a while `'a"` stays whole. The length check
  // keeps a lone quote from matching itself.
  if (text && text->size() >= 2 && (text->front() == '"' || text->front() == '\'') && text->back() == text->front())
    return text->substr(1, text->size() - 2);
  return text;
}

// Unlike labelText this keeps any quotes, so the text still corresponds to the range returned with
// it.
std::optional<StructureLabelNode::FieldText> StructureLabelNode::fieldText(std::string_view field,
                                                                           DocumentByteReader& reader) const {
  std::unique_ptr<StructureLabelNode> node = child(field);
  if (!node) return std::nullopt;
  ByteRange range = node->byteRange();
  std::optional<std::string> text = boundedText(reader, range, kLabelByteLimit);
  if (!text) return std::nullopt;
  return FieldText{std::move(*text), range};
}

namespace {

std::optional<std::string> labelOfFirst(const StructureLabelNode& node, std::initializer_list<std::string_view> types,
                                        DocumentByteReader& reader) {
  // The order of `types` is the order of preference, not that of the document. The first type
  // present decides, even if its text then cannot be read.
  for (std::string_view type : types)
    if (std::unique_ptr<StructureLabelNode> child = node.firstNamedChild(type)) return child->labelText(reader);
  return std::nullopt;
}

// A table is named by its dotted key, else its bare key, else its quoted key.
std::optional<std::string> tomlTableLabel(const StructureLabelNode& node, DocumentByteReader& reader) {
  return labelOfFirst(node, {"dotted_key", "bare_key", "quoted_key"}, reader);
}

// An element is named by the name in its start tag, or in its self-closing tag.
std::optional<std::string> xmlElementLabel(const StructureLabelNode& node, DocumentByteReader& reader) {
  // A start tag without a Name does not end the search; the self-closing form is tried next.
  for (std::string_view tag : {"STag", "EmptyElemTag"}) {
    std::unique_ptr<StructureLabelNode> start = node.firstNamedChild(tag);
    if (!start) continue;
    if (std::unique_ptr<StructureLabelNode> name = start->firstNamedChild("Name")) return name->labelText(reader);
  }
  return std::nullopt;
}

}  // namespace

const StructureRules& StructureRules::jsonKeyValue() {
  static const StructureRules rules{{"object", "array"}, KeyValue{{"object", "array", {"pair", "key", "value"}}}};
  return rules;
}

const StructureRules& StructureRules::yamlKeyValue() {
  // The last list names the wrappers an outline walk looks through to find a container. It
  // includes block_sequence_item because the walk takes a sequence's child itself as the element's
  // value.
  static const StructureRules rules{
      {"block_mapping", "block_sequence"},
      KeyValue{{"block_mapping",
                "block_sequence",
                {"block_mapping_pair", "key", "value"},
                {"stream", "document", "block_node", "flow_node", "block_sequence_item"}}}};
  return rules;
}

const StructureRules& StructureRules::tomlTables() {
  static const StructureRules rules{{"table", "table_array_element"}, NamedContainer{tomlTableLabel}};
  return rules;
}

const StructureRules& StructureRules::xmlElements() {
  static const StructureRules rules{{"element"}, NamedContainer{xmlElementLabel}};
  return rules;
}

}  // namespace quarn
