/*
 * Answers questions about a path by looking its name up in static tables, each built on first use
 * and only read afterwards. Every public function but displayName starts from language(), which
 * reduces the path to an extension and falls back to plain. languageName goes on to finer names
 * only in that plain case: a few fixed extensions, then displayName, then text made from the
 * extension itself. displayName keeps its own tables, so its answer for a path can differ from
 * languageName's.
 */
#include "Language/LanguageDetector.h"

#include <cctype>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Encoding/CaseMapping.h"

namespace quarn {

namespace {

// Everything after the last dot of the last component; a leading dot counts, so ".env" has "env".
std::string pathExtension(const std::filesystem::path& url) {
  // Taking the last component first keeps a dot in a folder name out of the search: "v1.2/README"
  // has no extension, while "a.tar.gz" has "gz".
  std::string name = url.filename().string();
  size_t dot = name.rfind('.');
  // A name ending in its only dot, such as "notes.", gives an empty string too, because substr may
  // start exactly at the end.
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

const std::unordered_map<std::string, DocumentLanguage>& languagesByExtension() {
  using L = DocumentLanguage;
  struct Row {
    DocumentLanguage language;
    std::vector<const char*> extensions;
  };
  // Initialising a function-local static is thread-safe, and the lambda lets the map be filled
  // once and stay const from then on.
  static const std::unordered_map<std::string, DocumentLanguage> table = [] {
    std::unordered_map<std::string, DocumentLanguage> map;
    // Keys must be written in lower case, since language() lower-cases the extension before
    // looking it up; an upper-case key here would never be found.
    const Row rows[] = {
        {L::json, {"json"}},
        {L::xml, {"xml", "svg", "xhtml"}},
        {L::toml, {"toml"}},
        {L::markdown, {"md", "markdown"}},
        {L::python, {"py", "pyw", "pyi"}},
        {L::javascript, {"js", "mjs", "cjs", "jsx"}},
        {L::rust, {"rs"}},
        {L::c, {"c", "h"}},
        {L::cpp, {"cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h++"}},
        {L::yaml, {"yaml", "yml"}},
        {L::go, {"go"}},
        {L::shell, {"sh", "bash", "zsh"}},
        {L::html, {"html", "htm"}},
        {L::css, {"css"}},
        {L::swift, {"swift"}},
    };
    // Turns the rows into one entry per extension. emplace keeps an existing entry, so an
    // extension listed under two languages would stay with the earlier row.
    for (const auto& [language, extensions] : rows)
      for (const char* extension : extensions) map.emplace(extension, language);
    return map;
  }();
  return table;
}

using NameTable = std::unordered_map<std::string, std::string>;

struct NameRow {
  const char* name;
  std::vector<const char*> keys;
};

// The same inversion for names: each key points to its row's name, and the first row to list a key
// wins.
NameTable buildNames(const std::vector<NameRow>& rows) {
  NameTable map;
  for (const NameRow& row : rows)
    for (const char* key : row.keys) map.emplace(key, row.name);
  return map;
}

// Keys are compared exactly as spelt, which is why "makefile" has its own entry beside "Makefile";
// "MAKEFILE" matches none of them.
const NameTable& namesByFileName() {
  static const NameTable table = buildNames({
      {"Dockerfile", {"Dockerfile"}},
      {"Makefile", {"Makefile", "makefile", "GNUmakefile"}},
      {"CMake", {"CMakeLists.txt"}},
      {"Dotenv", {".env"}},
      {"Git Config", {".gitignore", ".gitattributes"}},
  });
  return table;
}

// Some keys also belong to languagesByExtension, and there the two answers may differ: for
// "logo.svg" displayName gives "SVG" but languageName gives "XML". The "env" key serves names such
// as "prod.env", which the file-name table does not hold.
const NameTable& namesByExtension() {
  static const NameTable table = buildNames({
      {"YAML", {"yaml", "yml"}},
      {"INI", {"ini", "cfg", "conf"}},
      {"Dotenv", {"env"}},
      {"Properties", {"properties"}},
      {"TOML", {"toml"}},
      {"Shell", {"sh", "bash", "zsh"}},
      {"Fish", {"fish"}},
      {"PowerShell", {"ps1"}},
      {"Batch", {"bat", "cmd"}},
      {"Swift", {"swift"}},
      {"Java", {"java"}},
      {"Kotlin", {"kt", "kts"}},
      {"Ruby", {"rb"}},
      {"PHP", {"php"}},
      {"Perl", {"pl", "pm"}},
      {"Lua", {"lua"}},
      {"R", {"r"}},
      {"Scala", {"scala"}},
      {"Dart", {"dart"}},
      {"Elixir", {"ex", "exs"}},
      {"Clojure", {"clj", "cljs"}},
      {"Haskell", {"hs"}},
      {"OCaml", {"ml", "mli"}},
      {"Julia", {"jl"}},
      {"Zig", {"zig"}},
      {"Nim", {"nim"}},
      {"SQL", {"sql"}},
      {"TypeScript", {"ts"}},
      {"TSX", {"tsx"}},
      {"JSX", {"jsx"}},
      {"Vue", {"vue"}},
      {"Svelte", {"svelte"}},
      {"Sass", {"scss", "sass"}},
      {"Less", {"less"}},
      {"reStructuredText", {"rst"}},
      {"AsciiDoc", {"adoc"}},
      {"LaTeX", {"tex"}},
      {"Protobuf", {"proto"}},
      {"GraphQL", {"graphql", "gql"}},
      {"SVG", {"svg"}},
      {"JSON5", {"json5"}},
      {"Makefile", {"mk"}},
      {"Terraform", {"tf", "tfvars"}},
      {"Nix", {"nix"}},
      {"Gradle", {"gradle"}},
      {"Git Config", {"gitignore", "gitattributes"}},
      {"Text", {"txt"}},
  });
  return table;
}

}  // namespace

DocumentLanguage LanguageDetector::language(const std::filesystem::path& url) {
  std::string extension = pathExtension(url);
  // Upper-case C and H are the C++ convention; every other extension is compared lower-cased.
  if (extension == "C" || extension == "H") return DocumentLanguage::cpp;
  const auto& table = languagesByExtension();
  // "main.CPP" is looked up as "cpp" and found. A path without an extension looks up the empty
  // string, which no row lists, and so ends as plain.
  auto found = table.find(lowerCased(extension));
  return found == table.end() ? DocumentLanguage::plain : found->second;
}

std::optional<std::string> LanguageDetector::displayName(const std::filesystem::path& url) {
  // The whole name has to be tried before the extension: "CMakeLists.txt" is "CMake" here, but its
  // extension alone would make it "Text".
  if (auto found = namesByFileName().find(url.filename().string()); found != namesByFileName().end())
    return found->second;
  if (auto found = namesByExtension().find(lowerCased(pathExtension(url))); found != namesByExtension().end())
    return found->second;
  return std::nullopt;
}

std::string LanguageDetector::languageName(const std::filesystem::path& url) {
  // Every language but plain returns from the switch. A new enumerator without a case would drop
  // through to the extension-based names below.
  switch (language(url)) {
    case DocumentLanguage::json: return "JSON";
    case DocumentLanguage::xml: return "XML";
    case DocumentLanguage::toml: return "TOML";
    case DocumentLanguage::markdown: return "Markdown";
    case DocumentLanguage::python: return "Python";
    case DocumentLanguage::javascript: return "JavaScript";
    case DocumentLanguage::rust: return "Rust";
    case DocumentLanguage::c: return "C";
    case DocumentLanguage::cpp: return "C++";
    case DocumentLanguage::yaml: return "YAML";
    case DocumentLanguage::go: return "Go";
    case DocumentLanguage::shell: return "Shell";
    case DocumentLanguage::html: return "HTML";
    case DocumentLanguage::css: return "CSS";
    case DocumentLanguage::swift: return "Swift";
    case DocumentLanguage::plain: break;
  }
  const std::string raw = pathExtension(url);
  const std::string extension = lowerCased(raw);
  if (extension == "csv") return "CSV";
  if (extension == "tsv") return "TSV";
  if (extension == "ndjson" || extension == "jsonl") return "NDJSON";
  if (extension == "log") return "Log";
  // Must come before the empty-extension test: "Makefile" has no extension but does have a display
  // name, and would otherwise be called "Plain Text".
  if (auto name = displayName(url)) return *name;
  if (raw.empty()) return "Plain Text";
  std::string upper = raw;
  // Turns "data.xyz" into "XYZ". The cast is needed because std::toupper is undefined for negative
  // values other than EOF, which a plain char can hold for non-ASCII bytes.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool LanguageDetector::isMarkdown(const std::filesystem::path& url) {
  return language(url) == DocumentLanguage::markdown;
}

}  // namespace quarn
