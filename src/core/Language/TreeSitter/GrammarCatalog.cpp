/*
 * Describes each language's grammar and builds the pack that highlighting works from. runTimeRow
 * and lexicalRules hold the fixed facts per language; GrammarPacks::pack joins them with the
 * loaded grammar once per language and keeps the result in a slot. JSON takes a separate path: its
 * grammar is linked in, so its pack needs neither loader nor slot. The GrammarCatalog accessors
 * share one GrammarPacks instance, and its capture functions, stored in the packs, turn the names
 * used in highlight queries into token classes.
 */
#include "Language/TreeSitter/GrammarCatalog.h"

#include "Language/TreeSitter/ScannerStateGuard.h"

// Declared with C linkage so that the name is not mangled and links to the grammar's C function.
extern "C" const TSLanguage* tree_sitter_json(void);

namespace quarn {

namespace {

using K = HighlightKind;
using RunTime = GrammarPacks::RunTime;

// The fixed part of a pack, known before anything is loaded. `library` and `symbol` are what the
// loader is asked for; `structure` is null for languages without structure rules, here HTML and
// CSS.
struct RunTimeRow {
  const char* library;
  const char* symbol;
  const char* resource;
  CaptureKindMap captureKind;
  NodeTypeSet foldableTypes;
  const StructureRules* structure;
};

// Builds a fresh row on each call, so pack() may move the fold types out of its copy without
// spoiling later calls.
RunTimeRow runTimeRow(RunTime language) {
  const CaptureKindMap code = GrammarCatalog::codeCaptureKind;
  const CaptureKindMap data = GrammarCatalog::dataCaptureKind;
  // Shared by C and C++; static so that the set is built once, then copied into each row.
  static const NodeTypeSet cFamilyFolds{"compound_statement", "field_declaration_list", "enumerator_list",
                                        "initializer_list"};
  switch (language) {
    case RunTime::yaml:
      return {"CGrammarYAML",
              "tree_sitter_yaml",
              "yaml-highlights",
              data,
              {"block_mapping", "block_sequence", "flow_mapping", "flow_sequence"},
              &StructureRules::yamlKeyValue()};
    case RunTime::toml:
      return {"CGrammarTOML",
              "tree_sitter_toml",
              "toml-highlights",
              data,
              {"table", "table_array_element", "array", "inline_table"},
              &StructureRules::tomlTables()};
    case RunTime::xml:
      return {"CGrammarXML", "tree_sitter_xml", "xml-highlights", data, {"element"}, &StructureRules::xmlElements()};
    case RunTime::go:
      return {"CGrammarGo",
              "tree_sitter_go",
              "go-highlights",
              code,
              {"block", "field_declaration_list", "interface_type", "import_spec_list"},
              &StructureRules::goSymbols()};
    case RunTime::bash:
      return {"CGrammarBash",
              "tree_sitter_bash",
              "bash-highlights",
              code,
              {"do_group", "compound_statement", "case_statement", "subshell"},
              &StructureRules::bashSymbols()};
    case RunTime::html:
      return {
          "CGrammarHTML", "tree_sitter_html", "html-highlights", data, {"element", "script_element", "style_element"},
          nullptr};
    case RunTime::css:
      return {"CGrammarCSS", "tree_sitter_css", "css-highlights", data, {"block", "keyframe_block_list"}, nullptr};
    case RunTime::python:
      return {"CGrammarPython",
              "tree_sitter_python",
              "python-highlights",
              code,
              {"block", "dictionary", "list", "set"},
              &StructureRules::pythonSymbols()};
    case RunTime::javascript:
      return {"CGrammarJavaScript",
              "tree_sitter_javascript",
              "javascript-highlights",
              code,
              {"statement_block", "object", "array", "class_body"},
              &StructureRules::javascriptSymbols()};
    case RunTime::rust:
      return {"CGrammarRust",
              "tree_sitter_rust",
              "rust-highlights",
              code,
              {"block", "declaration_list", "field_declaration_list", "enum_variant_list"},
              &StructureRules::rustSymbols()};
    case RunTime::c:
      return {"CGrammarC", "tree_sitter_c", "c-highlights", code, cFamilyFolds, &StructureRules::cFamilySymbols()};
    case RunTime::cpp:
      return {"CGrammarCpp", "tree_sitter_cpp", "cpp-highlights",
              code,          cFamilyFolds,      &StructureRules::cFamilySymbols()};
    case RunTime::swift:
      return {"CGrammarSwift",
              "tree_sitter_swift",
              "swift-highlights",
              code,
              {"function_body", "class_body", "enum_class_body", "switch_statement", "switch_entry", "statements",
               "computed_property"},
              &StructureRules::swiftSymbols()};
  }
  return {};
}

// What the nesting scan needs to know of each language's strings, comments and indentation.
const LexicalRules& lexicalRules(RunTime language) {
  // pack() stores the address of the rules returned here, so each one must be an object that
  // outlives the packs, not a temporary.
  switch (language) {
    case RunTime::yaml: return LexicalRules::yaml();
    case RunTime::toml: return LexicalRules::toml();
    case RunTime::xml:
    case RunTime::html: return LexicalRules::markup();
    case RunTime::go: return LexicalRules::go();
    case RunTime::bash: return LexicalRules::shell();
    case RunTime::css: return LexicalRules::css();
    case RunTime::python: return LexicalRules::python();
    case RunTime::javascript: return LexicalRules::javascript();
    case RunTime::rust: return LexicalRules::rust();
    case RunTime::c: return LexicalRules::c();
    case RunTime::cpp: return LexicalRules::cpp();
    case RunTime::swift: return LexicalRules::swift();
  }
  return LexicalRules::json();
}

// Created on first use around the shared loader. Having a single instance means a grammar obtained
// through one accessor is reused by the others.
GrammarPacks& sharedPacks() {
  static GrammarPacks packs(GrammarLoader::shared());
  return packs;
}

}  // namespace

const GrammarPack& GrammarPacks::json() {
  static const GrammarPack pack{JSONGrammar::language(),         "json-highlights",
                                GrammarCatalog::jsonCaptureKind, NodeTypeSet{"object", "array"},
                                StructureRules::jsonKeyValue(),  {},
                                NestingLimits{},                 {}};
  return pack;
}

// The view stays valid after the temporary row is gone, because it points at a string literal.
// Nothing is loaded to answer this.
std::string_view GrammarPacks::library(RunTime language) { return runTimeRow(language).library; }

const GrammarPack* GrammarPacks::pack(RunTime language) {
  // The enumerator's value is the index, so slots_ needs an entry for every RunTime value.
  Slot& slot = slots_[size_t(language)];
  // The first caller builds the pack while others asking for the same language wait. A failed load
  // counts as done: the lambda returns normally, the slot stays empty, and later calls return null
  // without trying again.
  std::call_once(slot.once, [&] {
    RunTimeRow row = runTimeRow(language);
    const TSLanguage* loaded = ScannerStateGuard::guarded(loader_.language(row.library, row.symbol));
    if (!loaded) return;
    GrammarPack pack{loaded, row.resource, row.captureKind, std::move(row.foldableTypes), std::nullopt, {}, {}, {}};
    // Copied only when the row has rules; for HTML and CSS the optional stays empty.
    if (row.structure) pack.structure = *row.structure;
    pack.nesting.lexical = &lexicalRules(language);
    if (language == RunTime::yaml) pack.nesting.indentationLevels = NestingLimits::kYAMLIndentationLevels;
    // The types listed here and in the next two lines also appear in their language's foldable
    // types, so a renamed node type has to be changed in both places.
    if (language == RunTime::yaml) pack.foldsFromHeader = {"block_mapping", "block_sequence"};
    if (language == RunTime::python) pack.foldsFromHeader = {"block"};
    if (language == RunTime::swift) pack.foldsFromHeader = {"statements"};
    // Tags carry the nesting in both markup languages, but only HTML has elements such as <br>
    // that never get a closing tag; XML therefore goes without the void-element flag.
    if (language == RunTime::xml || language == RunTime::html) pack.nesting.countsTags = true;
    if (language == RunTime::html) pack.nesting.hasVoidElements = true;
    // Embedded stylesheets and scripts load their grammars only when one is first highlighted.
    if (language == RunTime::html) {
      // The rules capture `this`, so this GrammarPacks must stay alive and in place as long as
      // they can be called. Each asks for a different slot from the one being filled; calling
      // pack() for the same language inside its own call_once would deadlock. CSS and JavaScript
      // packs have no injections themselves, so the chain ends after one step.
      pack.injections = {
          InjectionRule{"style_element", "raw_text", [this] { return this->pack(RunTime::css); }},
          InjectionRule{"script_element", "raw_text", [this] { return this->pack(RunTime::javascript); }},
      };
    }
    // Stored last, so a slot is either empty or holds a finished pack.
    slot.pack = std::move(pack);
  });
  // Points into the slot, which is not written again after the call above, so callers may keep the
  // pointer while the GrammarPacks lives.
  return slot.pack ? &*slot.pack : nullptr;
}

namespace GrammarCatalog {

GrammarPacks& packs() { return sharedPacks(); }
const GrammarPack& json() { return GrammarPacks::json(); }
// Like the accessors below, may load a library on its first call, and gives null if that load
// failed.
const GrammarPack* yaml() { return sharedPacks().pack(RunTime::yaml); }
const GrammarPack* toml() { return sharedPacks().pack(RunTime::toml); }
const GrammarPack* xml() { return sharedPacks().pack(RunTime::xml); }
const GrammarPack* go() { return sharedPacks().pack(RunTime::go); }
const GrammarPack* bash() { return sharedPacks().pack(RunTime::bash); }
const GrammarPack* html() { return sharedPacks().pack(RunTime::html); }
const GrammarPack* css() { return sharedPacks().pack(RunTime::css); }
const GrammarPack* python() { return sharedPacks().pack(RunTime::python); }
const GrammarPack* javascript() { return sharedPacks().pack(RunTime::javascript); }
const GrammarPack* rust() { return sharedPacks().pack(RunTime::rust); }
const GrammarPack* c() { return sharedPacks().pack(RunTime::c); }
const GrammarPack* cpp() { return sharedPacks().pack(RunTime::cpp); }
const GrammarPack* swift() { return sharedPacks().pack(RunTime::swift); }

// Names are matched whole, with no fallback to a prefix: "constant.builtin" is coloured, but
// "constant" or "function.method" gives nothing.
std::optional<HighlightKind> codeCaptureKind(std::string_view name) {
  if (name == "comment") return K::comment;
  if (name == "string") return K::string;
  if (name == "number") return K::number;
  if (name == "constant.builtin") return K::constant;
  if (name == "keyword") return K::keyword;
  if (name == "function") return K::function;
  if (name == "type") return K::type;
  return std::nullopt;
}

// Adds the key-like captures of data and markup languages, then defers to codeCaptureKind. A tag
// or property therefore gets the same class as a JSON key, while "comment" and "number" come out
// as they do for code.
std::optional<HighlightKind> dataCaptureKind(std::string_view name) {
  if (name == "string.special.key") return K::key;
  if (name == "escape") return std::nullopt;
  if (name == "property") return K::key;
  if (name == "tag") return K::key;
  return codeCaptureKind(name);
}

// Narrower than dataCaptureKind: "property", "tag", "keyword", "function" and "type" all give
// nothing here.
std::optional<HighlightKind> jsonCaptureKind(std::string_view name) {
  if (name == "string.special.key") return K::key;
  if (name == "string") return K::string;
  if (name == "number") return K::number;
  if (name == "constant.builtin") return K::constant;
  if (name == "comment") return K::comment;
  return std::nullopt;
}

}  // namespace GrammarCatalog

const TSLanguage* JSONGrammar::language() {
  // The grammar function is called once, and its pointer is kept for the life of the program.
  static const TSLanguage* const language = tree_sitter_json();
  return language;
}

}  // namespace quarn
