// The symbol rules of the programming languages. Unless a row says otherwise a symbol is named by
// its "name" field, and a node without one is no symbol.
#include <string_view>

#include "Language/TreeSitter/Rules/StructureRules.h"

namespace quarn {

namespace {

using Node = StructureLabelNode;
using Descriptor = std::optional<SymbolDescriptor>;

// Takes the result of a lookup as it comes: an absent name gives no symbol, so callers need no
// test of their own. The name's range travels with its text.
Descriptor named(SymbolKind kind, std::optional<Node::FieldText> name) {
  if (!name) return std::nullopt;
  return SymbolDescriptor{kind, std::move(name->text), name->range};
}

// A missing "name" field and a name whose text cannot be read both end as no symbol, since
// fieldText returns nothing for either.
Descriptor byName(SymbolKind kind, const Node& node, DocumentByteReader& reader) {
  return named(kind, node.fieldText("name", reader));
}

// Asks only whether the field is there; what the body holds is not looked at.
bool hasBody(const Node& node) { return node.child("body") != nullptr; }

// A node without a type is treated as "", which matches no branch and so gives no symbol. Each
// type listed in cFamilySymbols() needs a branch here.
Descriptor cFamilySymbol(const Node& node, DocumentByteReader& reader) {
  std::string_view type = node.type().value_or("");
  // The name lies below one or more declarators, not in a "name" field, so cFunctionName has to
  // walk down to it.
  if (type == "function_definition") return named(SymbolKind::function, cFunctionName(node, reader));
  // The new name of a typedef sits under "declarator": `typedef unsigned Count;` is labelled
  // `Count`.
  if (type == "type_definition") return named(SymbolKind::typealias, node.fieldText("declarator", reader));
  if (type == "preproc_def") return byName(SymbolKind::constant, node, reader);
  if (type == "namespace_definition") return byName(SymbolKind::namespace_, node, reader);
  if (type == "enumerator") return byName(SymbolKind::case_, node, reader);
  // A forward declaration (no body) is not a symbol.
  if (type == "class_specifier") return hasBody(node) ? byName(SymbolKind::class_, node, reader) : std::nullopt;
  // Unions share the kind of structures. Requiring a body also leaves out mere uses such as
  // `struct Point p;`, while `struct { int x; } p;` has a body but no name and is dropped by
  // byName.
  if (type == "struct_specifier" || type == "union_specifier")
    return hasBody(node) ? byName(SymbolKind::struct_, node, reader) : std::nullopt;
  if (type == "enum_specifier") return hasBody(node) ? byName(SymbolKind::enum_, node, reader) : std::nullopt;
  return std::nullopt;
}

Descriptor goSymbol(const Node& node, DocumentByteReader& reader) {
  std::string_view type = node.type().value_or("");
  if (type == "function_declaration") return byName(SymbolKind::function, node, reader);
  if (type == "method_declaration") return byName(SymbolKind::method, node, reader);
  if (type == "const_spec") return byName(SymbolKind::constant, node, reader);
  if (type == "var_spec") return byName(SymbolKind::variable, node, reader);
  // "type" here is a field of the spec, the definition to the right of the name. `type Point
  // struct {...}` has a struct_type there and becomes a structure; `type Celsius float64`, or a
  // spec whose definition is missing, falls through to typealias.
  if (type == "type_spec") {
    std::unique_ptr<Node> definition = node.child("type");
    std::string_view definitionType = definition ? definition->type().value_or("") : "";
    SymbolKind kind = definitionType == "struct_type"      ? SymbolKind::struct_
                      : definitionType == "interface_type" ? SymbolKind::interface
                                                           : SymbolKind::typealias;
    return byName(kind, node, reader);
  }
  return std::nullopt;
}

// Reads the name first and picks the kind second; a symbol needs both. For `impl Shape for Circle`
// the "type" field gives the label `Circle`, and the trait does not appear in it.
Descriptor rustSymbol(const Node& node, DocumentByteReader& reader) {
  std::string_view type = node.type().value_or("");
  // An implementation is named after the type it implements.
  std::optional<Node::FieldText> name = node.fieldText(type == "impl_item" ? "type" : "name", reader);
  if (!name) return std::nullopt;
  // Stays empty when no branch below matches, which tells an unlisted node type apart from a real
  // kind.
  std::optional<SymbolKind> kind;
  if (type == "const_item")
    kind = SymbolKind::constant;
  else if (type == "static_item")
    kind = SymbolKind::variable;
  else if (type == "struct_item")
    kind = SymbolKind::struct_;
  else if (type == "enum_item")
    kind = SymbolKind::enum_;
  else if (type == "enum_variant")
    kind = SymbolKind::case_;
  else if (type == "trait_item")
    kind = SymbolKind::interface;
  else if (type == "impl_item")
    kind = SymbolKind::extension;
  else if (type == "function_item" || type == "function_signature_item")
    kind = SymbolKind::function;
  else if (type == "mod_item")
    kind = SymbolKind::namespace_;
  else if (type == "type_item")
    kind = SymbolKind::typealias;
  if (!kind) return std::nullopt;
  return named(*kind, std::move(name));
}

// Whatever is not a class counts as a function, so this relies on being given only the types
// listed in pythonSymbols(). A method is a function too, because the surrounding class is not
// consulted.
Descriptor pythonSymbol(const Node& node, DocumentByteReader& reader) {
  // Without this check a node with no type would fall through to the function kind.
  if (!node.type()) return std::nullopt;
  return byName(node.type() == "class_definition" ? SymbolKind::class_ : SymbolKind::function, node, reader);
}

Descriptor javascriptSymbol(const Node& node, DocumentByteReader& reader) {
  std::string_view type = node.type().value_or("");
  if (type == "function_declaration") return byName(SymbolKind::function, node, reader);
  if (type == "class_declaration") return byName(SymbolKind::class_, node, reader);
  if (type == "method_definition") return byName(SymbolKind::method, node, reader);
  // `const add = (a, b) => a + b` has an arrow_function as its value and becomes the function
  // `add`; `const n = 3` and `let n` reach the final return and give nothing.
  if (type == "variable_declarator") {
    // Only a variable holding a function is a symbol.
    std::unique_ptr<Node> value = node.child("value");
    std::string_view valueType = value ? value->type().value_or("") : "";
    if (valueType == "arrow_function" || valueType == "function_expression")
      return byName(SymbolKind::function, node, reader);
  }
  return std::nullopt;
}

// The type is checked for presence but not compared, because bashSymbols() lists a single type.
Descriptor bashSymbol(const Node& node, DocumentByteReader& reader) {
  if (!node.type()) return std::nullopt;
  return byName(SymbolKind::function, node, reader);
}

Descriptor swiftSymbol(const Node& node, DocumentByteReader& reader) {
  std::string_view type = node.type().value_or("");
  if (type == "function_declaration" || type == "protocol_function_declaration")
    return byName(SymbolKind::function, node, reader);
  // An initializer has no name to read, so it gets a fixed label and no name range; users of
  // nameRange must expect it to be empty.
  if (type == "init_declaration") return SymbolDescriptor{SymbolKind::initializer, "init", std::nullopt};
  if (type == "property_declaration") return byName(SymbolKind::property, node, reader);
  if (type == "typealias_declaration") return byName(SymbolKind::typealias, node, reader);
  if (type == "enum_entry") return byName(SymbolKind::case_, node, reader);
  if (type == "protocol_declaration") return byName(SymbolKind::interface, node, reader);
  // One node type covers several kinds of declaration, so the kind is worked out from the node's
  // children and text before the name is read.
  if (type == "class_declaration") return byName(swiftClassKind(node, reader), node, reader);
  return std::nullopt;
}

}  // namespace

// Follows the "declarator" field down to the first function_declarator. In `int *f(int a)` the
// steps are pointer_declarator, then function_declarator, whose own declarator is `f`. A qualified
// name is kept whole, so `void A::g() {}` gives `A::g`.
std::optional<StructureLabelNode::FieldText> cFunctionName(const StructureLabelNode& definition,
                                                           DocumentByteReader& reader) {
  for (std::unique_ptr<Node> declarator = definition.child("declarator"); declarator;
       declarator = declarator->child("declarator")) {
    if (declarator->type() == "function_declarator") return declarator->fieldText("declarator", reader);
  }
  // The chain ended without a function declarator, so the caller gets no name and makes no symbol.
  return std::nullopt;
}

// Tries the tree's shape first and reads text only when that does not settle the kind. Class is
// the answer when nothing else matches.
SymbolKind swiftClassKind(const StructureLabelNode& declaration, DocumentByteReader& reader) {
  if (declaration.firstNamedChild("enum_class_body")) return SymbolKind::enum_;
  // An extension refers to an existing type, so its name is a user_type node rather than a plain
  // identifier.
  if (std::unique_ptr<Node> name = declaration.child("name"); name && name->type() == "user_type")
    return SymbolKind::extension;
  // The keyword follows any attributes and modifiers, within the first bytes of the declaration.
  ByteRange range = declaration.byteRange();
  // Bounds the read for long declarations: 1000..5000 is cut to 1000..1256, while 1000..1040 stays
  // whole. The cap of 256 also keeps the head well under kLabelByteLimit.
  ByteRange head{range.lower, std::min(range.upper, range.lower + 256)};
  // Text that cannot be read becomes empty, the loop does not run, and the result is class.
  std::string text = boundedText(reader, head, kLabelByteLimit).value_or("");
  size_t at = 0;
  // Compares whole words and stops at the first keyword. `public struct Point {` passes over
  // `public` and returns at `struct`; in `class A { struct B {} }` the scan ends at `class`,
  // before the nested structure.
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view word(text.data() + start, end - start);
    if (word == "struct") return SymbolKind::struct_;
    if (word == "class" || word == "actor") return SymbolKind::class_;
    // `end` lies past `start`, so each round moves forward and the loop ends.
    at = end;
  }
  return SymbolKind::class_;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A new node type has to be added both to this set and to the rule.
const StructureRules& StructureRules::cFamilySymbols() {
  static const StructureRules rules{
      {"namespace_definition", "class_specifier", "struct_specifier", "union_specifier", "enum_specifier", "enumerator",
       "function_definition", "type_definition", "preproc_def"},
      SymbolContainer{cFamilySymbol}};
  return rules;
}

// The specs are listed rather than the declarations around them, so `const ( A = 1; B = 2 )` gives
// one symbol for each spec.
const StructureRules& StructureRules::goSymbols() {
  static const StructureRules rules{
      {"function_declaration", "method_declaration", "type_spec", "const_spec", "var_spec"}, SymbolContainer{goSymbol}};
  return rules;
}

const StructureRules& StructureRules::rustSymbols() {
  static const StructureRules rules{
      {"const_item", "static_item", "struct_item", "enum_item", "enum_variant", "trait_item", "impl_item",
       "function_item", "function_signature_item", "mod_item", "type_item"},
      SymbolContainer{rustSymbol}};
  return rules;
}

// A third type added here would be reported as a function unless pythonSymbol learns to tell it
// apart.
const StructureRules& StructureRules::pythonSymbols() {
  static const StructureRules rules{{"class_definition", "function_definition"}, SymbolContainer{pythonSymbol}};
  return rules;
}

// variable_declarator is listed for the sake of functions held in variables; the rule turns the
// other variables away.
const StructureRules& StructureRules::javascriptSymbols() {
  static const StructureRules rules{
      {"function_declaration", "class_declaration", "method_definition", "variable_declarator"},
      SymbolContainer{javascriptSymbol}};
  return rules;
}

const StructureRules& StructureRules::bashSymbols() {
  static const StructureRules rules{{"function_definition"}, SymbolContainer{bashSymbol}};
  return rules;
}

// Structures, enumerations and extensions have no entry of their own: they arrive as
// class_declaration and swiftClassKind separates them.
const StructureRules& StructureRules::swiftSymbols() {
  static const StructureRules rules{
      {"class_declaration", "protocol_declaration", "function_declaration", "protocol_function_declaration",
       "init_declaration", "property_declaration", "enum_entry", "typealias_declaration"},
      SymbolContainer{swiftSymbol}};
  return rules;
}

}  // namespace quarn
