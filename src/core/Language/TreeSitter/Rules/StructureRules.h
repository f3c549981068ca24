#pragma once
// How one language's syntax tree becomes breadcrumbs and outline entries: which node types are
// containers, and how a container is read. Data formats made of objects, arrays and pairs describe
// that shape; TOML and XML label their containers; programming languages name symbols and say
// their kind. Rules see nodes only through StructureLabelNode, so they never touch the parser.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Language/SymbolKind.h"
#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

// Node types, looked up by the views the parser hands out.
using NodeTypeSet = std::set<std::string, std::less<>>;

// Label text is read through boundedText with this limit: a name of 4,096 bytes or more is no name.
inline constexpr int64_t kLabelByteLimit = 4'096;

class StructureLabelNode {
 public:
  struct FieldText {
    std::string text;
    ByteRange range;
    friend bool operator==(const FieldText&, const FieldText&) = default;
  };

  virtual ~StructureLabelNode() = default;
  virtual std::optional<std::string_view> type() const = 0;
  virtual ByteRange byteRange() const = 0;
  virtual std::unique_ptr<StructureLabelNode> child(std::string_view field) const = 0;
  // The first named child, in index order, of the given type.
  virtual std::unique_ptr<StructureLabelNode> firstNamedChild(std::string_view ofType) const = 0;

  // The node's text without one pair of matching surrounding quotes (double or single); nothing
  // when the node is empty or 4,096 bytes or longer.
  std::optional<std::string> labelText(DocumentByteReader& reader) const;
  // The text and range of the child under `field`, unchanged; nothing when there is no such child or
  // its text cannot be read.
  std::optional<FieldText> fieldText(std::string_view field, DocumentByteReader& reader) const;
};

struct KeyValueShape {
  struct Pair {
    std::string type;
    std::string keyField;
    std::string valueField;
  };
  std::string objectType;
  std::string arrayType;
  Pair pair;
  // Nodes that only wrap a value (YAML puts every value, sequence item and document in one): the
  // outline looks through them to the object or array inside.
  NodeTypeSet wrapperTypes = {};
};

struct SymbolDescriptor {
  SymbolKind kind = SymbolKind::function;
  std::string label;
  std::optional<ByteRange> nameRange;
  friend bool operator==(const SymbolDescriptor&, const SymbolDescriptor&) = default;
};

// Rules are plain functions: they read only the node and the document, and capture nothing.
using LabelRule = std::optional<std::string> (*)(const StructureLabelNode&, DocumentByteReader&);
using SymbolRule = std::optional<SymbolDescriptor> (*)(const StructureLabelNode&, DocumentByteReader&);

struct StructureRules {
  struct KeyValue {
    KeyValueShape shape;
  };
  struct NamedContainer {
    LabelRule label;
  };
  struct SymbolContainer {
    SymbolRule symbol;
  };
  using Mode = std::variant<KeyValue, NamedContainer, SymbolContainer>;

  NodeTypeSet containerTypes;
  Mode mode;

  static const StructureRules& jsonKeyValue();
  static const StructureRules& yamlKeyValue();
  static const StructureRules& tomlTables();
  static const StructureRules& xmlElements();
  static const StructureRules& cFamilySymbols();
  static const StructureRules& goSymbols();
  static const StructureRules& rustSymbols();
  static const StructureRules& pythonSymbols();
  static const StructureRules& javascriptSymbols();
  static const StructureRules& bashSymbols();
  static const StructureRules& swiftSymbols();
};

// The label of a C or C++ function definition: the text of the function declarator's own
// declarator, found through the declarators that wrap it (pointers, references, parentheses).
std::optional<StructureLabelNode::FieldText> cFunctionName(const StructureLabelNode& definition,
                                                           DocumentByteReader& reader);

// A Swift class_declaration stands for classes, structures, enumerations, actors and extensions.
SymbolKind swiftClassKind(const StructureLabelNode& declaration, DocumentByteReader& reader);

}  // namespace quarn
