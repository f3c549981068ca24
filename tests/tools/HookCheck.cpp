// Reads every header and source of src/ and names each callback member that no product code sets:
// the public std::function fields (written as such or through an alias) and the public setOn...
// operations of every class. A member counts as set when a file of src/ that can see it (declares
// it, or includes its header directly or through other headers) assigns it, starts it in a
// constructor's list, fills it in a braced list that makes its aggregate, gives it a default in its
// declaration, or, for setOn..., calls it. Members are told apart by name among the files that can
// see them; nothing is compiled, so the check stays quick. src/UnsetHooks.txt lists the members left
// unset on purpose, each with its reason. Tests are not read: a hook that only a test sets does
// nothing in the program.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/LayerCheck.h"

namespace fs = std::filesystem;

namespace quarn::layers {

namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One line: the checks below read statements that may run over several.
std::string flat(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return text;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The text with comments, literals and preprocessor lines blanked out; line feeds stay where they
// were, so offsets still give line numbers.
std::string code(const std::string& text) {
  std::string out = text;
  size_t i = 0;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  bool lineStart = true;
  while (i < text.size()) {
    const char c = text[i];
    if (lineStart && c == '#') {
      size_t end = i;
      while (end < text.size() && (text[end] != '\n' || (end > 0 && text[end - 1] == '\\'))) ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (c != ' ' && c != '\t') lineStart = false;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? text.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !isWordChar(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const size_t end = text.find(close, open);
      const size_t stop = end == std::string::npos ? text.size() : end + close.size();
      blank(i + 1, stop);
      i = stop;
    } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      size_t k = i + 1;
      while (k < text.size() && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

struct SourceFile {
  fs::path path;
  std::string name;  // "src/core/Editing/UndoCoordinator.h"
  std::string code;
  std::vector<size_t> includes;  // indexes of the files it includes
};

enum class HookKind { field, setter };

// A data member of a class, or a public setOn... operation.
struct Member {
  size_t file = 0;
  size_t offset = 0;  // of the member's name in the file
  std::string owner;  // "AgentCore::Options"
  std::string name;
  HookKind kind = HookKind::field;
  std::string typeKey;  // "std::function", else the last word of the type ("Callback", "RecordReading")
  bool hasDefault = false;
  bool isStatic = false;
  bool isPublic = false;
  int position = -1;  // among the class's data members, for aggregate initialisation
};

std::string lastWord(const std::string& qualified) {
  const size_t colon = qualified.rfind(':');
  return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
}

// A data member as written: `std::function<void()> onNotice;`, `static Callback onDone = nullptr;`.
std::optional<Member> parseField(const std::string& statement) {
  std::string s = trim(flat(statement));
  // Macros and specifiers in front.
  static const std::regex leading(
      R"(^(?:(?:[A-Z][A-Z0-9_]+(?:\([^)]*\))?|static|mutable|inline|const|constexpr|thread_local)\s+)+)");
  std::smatch lead;
  const bool isStatic = std::regex_search(s, lead, leading) && (" " + lead.str()).find(" static ") != std::string::npos;
  s = std::regex_replace(s, leading, "", std::regex_constants::format_first_only);
  size_t i = 0;
  while (i < s.size() && (isWordChar(s[i]) || s[i] == ':')) ++i;
  if (i == 0) return std::nullopt;
  const std::string type = s.substr(0, i);
  if (i < s.size() && s[i] == '<') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '<' || s[i] == '(') ++depth;
      if (s[i] == '>' || s[i] == ')') --depth;
      if (depth == 0) break;
    }
    if (i == s.size()) return std::nullopt;
    ++i;
  }
  static const std::regex rest(R"(^\s*[*&]?\s+(\w+)\s*(?:\[[^\]]*\]\s*)?(=\s*(.*)|\{(.*)\})?$)");
  std::smatch m;
  const std::string tail = s.substr(i);
  if (!std::regex_match(tail, m, rest)) return std::nullopt;
  static const std::set<std::string> notTypes{"return",    "using",    "typedef",  "friend", "goto",  "delete", "case",
                                              "namespace", "template", "operator", "enum",   "class", "struct"};
  if (notTypes.count(type) || m[1].str() == "const" || m[1].str() == "override" || m[1].str() == "final")
    return std::nullopt;
  Member member;
  member.name = m[1].str();
  member.typeKey = type == "std::function" ? type : lastWord(type);
  if (tail.find_first_not_of(" \t") != std::string::npos &&
      (tail[tail.find_first_not_of(" \t")] == '*' || tail[tail.find_first_not_of(" \t")] == '&'))
    member.typeKey += "*";
  const std::string initial = trim(m[3].matched ? m[3].str() : m[4].str());
  member.hasDefault = m[2].matched && !initial.empty() && initial != "nullptr" && initial != "{}";
  member.isStatic = isStatic;
  return member;
}

// A braced list that may make an aggregate: the names its head gives for the type, or the one it
// is an element of.
struct BracedList {
  size_t file = 0;
  size_t offset = 0;
  std::vector<std::string> types;
  int parent = -1;  // the list it is an element of, for `{{a, b}, c}`
  int slot = 0;     // which element of the parent
  int elements = 0;
};

struct Scope {
  bool isClass = false;
  bool visible = true;  // public in every class around it
  bool publicAccess = true;
  std::string name;
  std::string buffer;
  size_t bufferStart = 0;
  int fields = 0;  // data members so far, in a class
  // In a function: the last word of its result type, for `return {...}`.
  std::string resultType;
  // In a braced list: its index, the depth of parentheses inside, the elements so far.
  int list = -1;
  int parens = 0;
  int commas = 0;
  bool hasContent = false;
  bool trailingComma = false;
};

// The class a brace opens, from the text before it: `class A final : public B`, `struct A::B`.
std::optional<std::string> classHead(const std::string& head) {
  static const std::regex enumWord(R"((^|\W)enum(\W|$))");
  if (std::regex_search(head, enumWord)) return std::nullopt;
  static const std::regex noise(R"(alignas\s*\([^)]*\)|\[\[[^\]]*\]\])");
  const std::string h = std::regex_replace(flat(head), noise, " ");
  static const std::regex pattern(R"((?:^|[\s>])(class|struct|union)\s+([\w:\s]*?)\s*(?:[^:]:[^:].*)?$)");
  std::smatch m;
  const std::string padded = " " + h + " ";
  if (!std::regex_search(padded, m, pattern) || padded.find('(') < size_t(m.position(0))) return std::nullopt;
  std::vector<std::string> w = words(m[2].str());
  while (!w.empty() && w.back() == "final") w.pop_back();
  const std::string keyword = m[1].str();
  return keyword + " " + (w.empty() ? std::string() : w.back());
}

// What a head before `(` names as a function's result: `DocumentLock::Sources WindowSaving::lockSources`.
std::string resultTypeOf(const std::string& head) {
  const std::string h = flat(head);
  const size_t paren = h.find('(');
  if (paren == std::string::npos) return {};
  std::vector<std::string> w = words(h.substr(0, paren));
  static const std::set<std::string> keywords{"else", "if",  "for",   "while",  "switch",    "return", "catch",
                                              "do",   "new", "throw", "sizeof", "co_return", "case"};
  if (w.size() < 2 || keywords.count(w[w.size() - 2]) || keywords.count(w.back())) return {};
  return lastWord(w[w.size() - 2]);
}

// The names a head before `{` gives for the type of the list: `Type`, `Type name`, `Type name =`,
// `ns::Type`, and `name` itself (a member started in a constructor's list).
std::vector<std::string> listTypes(const std::string& head, const std::string& resultType) {
  std::string h = trim(flat(head));
  if (!h.empty() && h.back() == '=') h = trim(h.substr(0, h.size() - 1));
  std::vector<std::string> types;
  static const std::regex tail(R"((?:^|[^\w:])((?:\w+::)*\w+)(?:\s*<[^<>]*>)?(?:\s+(\w+))?$)");
  std::smatch m;
  if (h == "return" || h.ends_with(" return") || h.ends_with(";return")) {
    if (!resultType.empty()) types.push_back(resultType);
    return types;
  }
  static const std::set<std::string> notTypes{"const", "override", "noexcept", "final",  "mutable",
                                              "else",  "try",      "do",       "return", "volatile"};
  if (h.starts_with("namespace") || h.starts_with("extern")) return types;
  if (std::regex_search(h, m, tail) && !notTypes.count(m[1].str())) {
    types.push_back(lastWord(m[1].str()));
    if (m[2].matched) types.push_back(m[2].str());
  }
  return types;
}

void collect(size_t index, const SourceFile& file, std::vector<Member>& members,
             std::map<std::string, std::string>& aliases, std::vector<BracedList>& lists) {
  const std::string& text = file.code;
  std::vector<Scope> scopes(1);
  static const std::regex aliasPattern(R"(^\s*using\s+(\w+)\s*=\s*(?:typename\s+)?([\w:]+))");
  static const std::regex setterPattern(R"(\b(setOn[A-Z]\w*)\s*\()");
  auto examine = [&](Scope& scope, bool isStatement) {
    std::smatch m;
    if (isStatement && std::regex_search(scope.buffer, m, aliasPattern)) {
      const std::string target = m[2].str();
      aliases[m[1].str()] = target == "std::function" ? target : lastWord(target);
      return;
    }
    if (!scope.isClass) return;
    const bool isPublic = scope.visible && scope.publicAccess;
    if (std::regex_search(scope.buffer, m, setterPattern)) {
      if (!isPublic || scope.buffer.find("override") != std::string::npos) return;
      Member setter;
      setter.file = index;
      setter.offset = scope.bufferStart + size_t(m.position(1));
      setter.owner = scope.name;
      setter.name = m[1].str();
      setter.kind = HookKind::setter;
      setter.isPublic = true;
      members.push_back(setter);
      return;
    }
    if (!isStatement) return;
    if (auto field = parseField(scope.buffer)) {
      field->file = index;
      field->owner = scope.name;
      field->isPublic = isPublic;
      if (!field->isStatic) field->position = scope.fields++;
      const size_t stop = scope.buffer.find_first_of("={", scope.buffer.find(field->name));
      const size_t at = scope.buffer.rfind(field->name, stop);
      field->offset = scope.bufferStart + (at == std::string::npos ? 0 : at);
      members.push_back(*field);
    }
  };
  auto reset = [](Scope& scope, size_t at) {
    scope.buffer.clear();
    scope.bufferStart = at;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Scope& top = scopes.back();
    if (c == '{') {
      Scope inner;
      inner.resultType = top.resultType;
      if (auto head = classHead(top.buffer)) {
        inner.isClass = true;
        inner.publicAccess = head->starts_with("struct") || head->starts_with("union");
        const std::string own = head->substr(head->find(' ') + 1);
        inner.name = top.name.empty() ? own : top.name + "::" + own;
        inner.visible = !top.isClass || (top.visible && top.publicAccess);
      } else {
        examine(top, false);
        // Namespaces other than the program's own name their members: `updater::ReplaceHooks`.
        inner.name = top.name;
        static const std::regex space(R"(^\s*(?:inline\s+)?namespace\s+([\w:]+)\s*$)");
        std::smatch named;
        const std::string flatHead = trim(flat(top.buffer));
        if (std::regex_search(flatHead, named, space)) {
          std::string own = named[1].str();
          if (top.name.empty() && own.starts_with("quarn")) own = own == "quarn" ? "" : own.substr(7);
          inner.name = top.name.empty() ? own : own.empty() ? top.name : top.name + "::" + own;
        }
        const std::string result = resultTypeOf(top.buffer);
        if (!result.empty() && top.list < 0) inner.resultType = result;
        BracedList list{index, i, listTypes(top.buffer, top.resultType), -1, 0, 0};
        // `rows.push_back({...})`: the element type of `std::vector<Row> rows` before it.
        static const std::regex added(R"((\w+)\s*(?:\.|->)\s*(?:push_back|emplace_back|push|insert)\s*\($)");
        std::smatch into;
        if (std::regex_search(flatHead, into, added)) {
          const std::regex declared("<\\s*(?:\\w+::)*(\\w+)\\s*>\\s*" + into[1].str() + "\\b");
          const std::string before = text.substr(0, i);
          for (auto it = std::sregex_iterator(before.begin(), before.end(), declared); it != std::sregex_iterator();
               ++it)
            list.types = {(*it)[1].str()};
        }
        if (top.list >= 0 && flatHead.empty()) {
          list.parent = top.list;
          list.slot = top.commas;
        }
        if (!list.types.empty() || list.parent >= 0) {
          inner.list = int(lists.size());
          lists.push_back(list);
        }
      }
      top.hasContent = true;
      top.trailingComma = false;
      inner.bufferStart = i + 1;
      scopes.push_back(inner);
    } else if (c == '}') {
      if (scopes.size() == 1) continue;
      const Scope closed = scopes.back();
      scopes.pop_back();
      if (closed.list >= 0)
        lists[size_t(closed.list)].elements = closed.hasContent ? closed.commas + (closed.trailingComma ? 0 : 1) : 0;
      Scope& outer = scopes.back();
      size_t next = i + 1;
      while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
      const char after = next < text.size() ? text[next] : ';';
      // An initialiser goes on into its statement; a class or a function body ends one.
      if (!closed.isClass && (after == ';' || after == ',' || after == ')' || after == '}' || after == '(')) {
        outer.buffer += closed.hasContent ? "{...}" : "{}";
      } else {
        reset(outer, i + 1);
      }
    } else if (c == ';') {
      examine(top, true);
      reset(top, i + 1);
    } else if (c == ':' && top.isClass && (i + 1 >= text.size() || text[i + 1] != ':') &&
               (i == 0 || text[i - 1] != ':')) {
      std::vector<std::string> w = words(top.buffer);
      const std::string last = w.empty() ? "" : w.back();
      const std::string before = w.size() >= 2 ? w[w.size() - 2] : "";
      if (last == "public" || last == "private" || last == "protected") {
        top.publicAccess = last == "public";
        reset(top, i + 1);
      } else if ((last == "slots" || last == "Q_SLOTS") && !before.empty()) {
        top.publicAccess = before == "public";
        reset(top, i + 1);
      } else if (last == "signals" || last == "Q_SIGNALS") {
        top.publicAccess = true;
        reset(top, i + 1);
      } else {
        top.buffer += c;
      }
    } else {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (top.buffer.empty()) top.bufferStart = i + 1;
        if (!top.buffer.empty()) top.buffer += c;
        continue;
      }
      top.hasContent = true;
      top.trailingComma = false;
      if (c == '(' || c == '[') ++top.parens;
      if (c == ')' || c == ']') --top.parens;
      if (c == ',' && top.parens == 0) {
        ++top.commas;
        top.trailingComma = true;
        // Each element of a list starts afresh: `{{a}, {b}}`.
        if (top.list >= 0) {
          reset(top, i + 1);
          continue;
        }
      }
      top.buffer += c;
    }
  }
}

int lineOf(const std::string& text, size_t offset) {
  return 1 + int(std::count(text.begin(), text.begin() + long(std::min(offset, text.size())), '\n'));
}

// Where a file writes a member of one of these names: `x.name = `, `.name = ` in a list, `name(` or
// `name{` in a constructor's list, and, for setOn..., a call.
void findWrites(size_t index, const SourceFile& file, const std::set<std::string>& names,
                std::map<std::string, std::vector<std::pair<size_t, size_t>>>& writes) {
  const std::string& t = file.code;
  size_t i = 0;
  while (i < t.size()) {
    if (!isWordChar(t[i]) || (i > 0 && isWordChar(t[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < t.size() && isWordChar(t[end])) ++end;
    const std::string word = t.substr(i, end - i);
    if (names.count(word)) {
      size_t next = end;
      while (next < t.size() && std::isspace(static_cast<unsigned char>(t[next]))) ++next;
      size_t prev = i;
      while (prev > 0 && std::isspace(static_cast<unsigned char>(t[prev - 1]))) --prev;
      const char before = prev > 0 ? t[prev - 1] : ';';
      const char after = next < t.size() ? t[next] : ';';
      const bool assigned = after == '=' && (next + 1 >= t.size() || t[next + 1] != '=');
      const bool listed =
          (after == '(' || after == '{') && (before == ',' || (before == ':' && (prev < 2 || t[prev - 2] != ':')));
      const bool called = word.starts_with("setOn") && after == '(' && !isWordChar(before) && before != ':';
      if (assigned || listed || called) writes[word].emplace_back(index, i);
    }
    i = end;
  }
}

// Each listed member and the line that lists it; every line names a member and gives the reason.
bool readAllowList(const fs::path& file, std::map<std::string, int>& allowed, std::ostream& err) {
  return readTableLines(file, err, [&](int number, const std::string& line) {
    const std::string text = trim(line);
    if (text.empty()) return true;
    const size_t space = text.find_first_of(" \t");
    const std::string hook = text.substr(0, space);
    if (hook.find("::") == std::string::npos || space == std::string::npos || trim(text.substr(space)).empty()) {
      err << file.string() << ":" << number
          << ": expected a member as Class::member, then the reason it is left unset\n";
      return false;
    }
    allowed[hook] = number;
    return true;
  });
}

// The file an include names: beside the includer, else under src/core, else under src/.
std::optional<fs::path> resolve(const fs::path& src, const fs::path& from, const std::string& name) {
  for (const fs::path& base : {from.parent_path(), src / "core", src}) {
    const fs::path candidate = (base / name).lexically_normal();
    if (fs::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

int checkHooks(const fs::path& srcFolder, std::ostream& out, std::ostream& err) {
  const fs::path src = fs::weakly_canonical(srcFolder);
  const std::string tableName = "src/UnsetHooks.txt";
  std::map<std::string, int> allowed;
  if (!readAllowList(src / "UnsetHooks.txt", allowed, err)) return 2;

  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    files.push_back({entry.path().lexically_normal(), "src/" + entry.path().lexically_relative(src).string(), {}, {}});
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  std::map<fs::path, size_t> indexOf;
  for (size_t k = 0; k < files.size(); ++k) indexOf[files[k].path] = k;

  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Member> members;
  std::map<std::string, std::string> aliases;
  std::vector<BracedList> lists;
  for (size_t k = 0; k < files.size(); ++k) {
    std::ifstream in(files[k].path);
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, quoted)) continue;
      if (auto target = resolve(src, files[k].path, m[1].str())) {
        auto found = indexOf.find(*target);
        if (found != indexOf.end()) files[k].includes.push_back(found->second);
      }
    }
    files[k].code = code(text.str());
    collect(k, files[k], members, aliases, lists);
  }

  // Which files each file reaches through its includes, itself included.
  std::vector<std::optional<std::set<size_t>>> reach(files.size());
  auto reaches = [&](size_t from, size_t to) {
    if (!reach[from]) {
      std::set<size_t> seen{from};
      std::vector<size_t> todo{from};
      while (!todo.empty()) {
        const size_t at = todo.back();
        todo.pop_back();
        for (size_t next : files[at].includes)
          if (seen.insert(next).second) todo.push_back(next);
      }
      reach[from] = std::move(seen);
    }
    return reach[from]->count(to) > 0;
  };

  // An alias of an alias of std::function is a callback too.
  auto isCallbackType = [&](std::string type) {
    for (int hops = 0; hops < 8; ++hops) {
      if (type == "std::function") return true;
      auto next = aliases.find(type);
      if (next == aliases.end() || next->second == type) return false;
      type = next->second;
    }
    return false;
  };

  // The data members of each class by position, and the types of the members of each name.
  std::map<std::string, std::vector<const Member*>> byOwnerWord;
  std::map<std::string, std::set<std::string>> typesOfName;
  for (const Member& m : members) {
    if (m.kind != HookKind::field) continue;
    byOwnerWord[lastWord(m.owner)].push_back(&m);
    typesOfName[m.name].insert(m.typeKey);
  }
  // A braced list of n elements sets the first n members of the aggregate it makes. The type comes
  // from its head (`Type{`, `Type name{`, `return {` in a function of that result, `member{` in a
  // constructor's list) or from the member of the list around it that it is an element of.
  std::vector<std::set<std::string>> listTypesOf(lists.size());
  std::set<std::pair<const Member*, size_t>> setByList;  // (member, file)
  for (size_t k = 0; k < lists.size(); ++k) {
    const BracedList& list = lists[k];
    std::set<std::string>& types = listTypesOf[k];
    for (const std::string& word : list.types) {
      types.insert(word);
      if (auto named = typesOfName.find(word); named != typesOfName.end())
        types.insert(named->second.begin(), named->second.end());
    }
    if (list.parent >= 0) {
      for (const std::string& outer : listTypesOf[size_t(list.parent)]) {
        auto owner = byOwnerWord.find(outer);
        if (owner == byOwnerWord.end()) continue;
        for (const Member* m : owner->second)
          if (m->position == list.slot && reaches(list.file, m->file)) types.insert(m->typeKey);
      }
    }
    for (const std::string& type : types) {
      auto owner = byOwnerWord.find(type);
      if (owner == byOwnerWord.end()) continue;
      for (const Member* m : owner->second)
        if (m->position >= 0 && m->position < list.elements) setByList.insert({m, list.file});
    }
  }

  std::vector<const Member*> hooks;
  for (const Member& m : members) {
    if (m.kind == HookKind::setter || (m.isPublic && isCallbackType(m.typeKey))) hooks.push_back(&m);
  }
  std::set<std::string> names;
  for (const Member* h : hooks) names.insert(h->name);
  std::map<std::string, std::vector<std::pair<size_t, size_t>>> writes;
  for (size_t k = 0; k < files.size(); ++k) findWrites(k, files[k], names, writes);

  int findings = 0;
  std::set<std::string> declared;
  for (const Member* hook : hooks) {
    const std::string id = hook->owner + "::" + hook->name;
    declared.insert(id);
    bool set = hook->hasDefault;
    for (const auto& [file, offset] : writes[hook->name]) {
      if (set) break;
      if (file == hook->file && offset == hook->offset) continue;
      set = reaches(file, hook->file);
    }
    for (auto it = setByList.lower_bound({hook, 0}); !set && it != setByList.end() && it->first == hook; ++it)
      set = reaches(it->second, hook->file);
    auto entry = allowed.find(id);
    if (entry != allowed.end()) {
      if (set) {
        out << tableName << ":" << entry->second << ": " << id << " is set now: its line goes\n";
        ++findings;
      }
      continue;
    }
    if (set) continue;
    out << files[hook->file].name << ":" << lineOf(files[hook->file].code, hook->offset) << ": " << id
        << " is set by no product code; set it where the program needs it, or list it in " << tableName
        << " with the reason it stays unset\n";
    ++findings;
  }
  for (const auto& [id, line] : allowed) {
    if (declared.count(id)) continue;
    out << tableName << ":" << line << ": " << id << " is no callback member of src/: its line goes\n";
    ++findings;
  }

  if (findings) {
    out << findings << " hook finding(s) among " << hooks.size() << " callback members\n";
    return 1;
  }
  out << "hooks hold: " << hooks.size() << " callback members set, " << allowed.size() << " left unset on purpose\n";
  return 0;
}

}  // namespace quarn::layers
