// Reads every header and source of src/ and names each callback member that no product code sets:
// the public std::function fields (written as such or through an alias) and the public setOn...
// operations of every class. A member counts as set when a file of src/ that can see it (declares
// it, or includes its header directly or through other headers) gives it a callable: assigns one,
// starts it with one in a constructor's list, fills it in a braced list that makes its aggregate,
// gives it a default in its declaration, or, for setOn..., calls it with one. A write of nullptr or
// of an empty function clears a hook and sets nothing; a designated list (`{.name = a}`) sets the
// members it names and no other. Members of the same name in several classes are told apart by the
// write's receiver: the declared type of the variable, member or function before the `.` or `->`
// (for an `auto`, what its initialiser makes or reads; for a range-for's, its range), the class of
// the method for a bare name or `this`, the type of the braced list for `.name =`. The declaration
// read is the one in scope at the write, as C++ looks names up: the innermost local or parameter,
// else a member of the method's class, else a name of a namespace; a member read through an object
// (`a->b().name`) is the one of the object's class. A receiver whose class cannot be read this way,
// or whose remaining declarations disagree on it, sets the member only when the file sees no other
// of that name; otherwise it sets none, and is named beside each of them left unset. Nothing is
// compiled, so the check stays quick. src/UnsetHooks.txt lists the members left unset on purpose,
// each with its reason. Tests are not read: a hook that only a test sets does nothing in the program.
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

// The text of a class body or of a method defined outside its class, with the class it belongs to.
struct ClassSpan {
  size_t start = 0;
  size_t end = std::string::npos;
  std::string owner;  // the class's own name: "Options"
  bool body = false;  // the class's body, from its brace; else a method of it defined outside
};

struct SourceFile {
  fs::path path;
  std::string name;  // "src/core/Editing/UndoCoordinator.h"
  std::string code;
  std::vector<size_t> includes;  // indexes of the files it includes
  std::vector<ClassSpan> spans;
  // Matching braces and parentheses, by the offsets of the opening and the closing one, in the
  // order they open.
  std::vector<std::pair<size_t, size_t>> braces, parens;
};

enum class HookKind { field, setter };

// `using Name = target;`, in the class or namespace named `scope` of a file.
struct Alias {
  std::string scope;
  size_t file = 0;
  std::string target;  // as written: "std::function", "Callbacks::Done"
};

// A data member of a class, or a public setOn... operation.
struct Member {
  size_t file = 0;
  size_t offset = 0;  // of the member's name in the file
  std::string owner;  // "AgentCore::Options"
  std::string name;
  HookKind kind = HookKind::field;
  std::string typeKey;      // "std::function", else the last word of the type ("Callback", "RecordReading")
  std::string typeWritten;  // the type as written, without template arguments: "DocumentPerfMetrics::Clock"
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
  member.typeWritten = type;
  if (tail.find_first_not_of(" \t") != std::string::npos &&
      (tail[tail.find_first_not_of(" \t")] == '*' || tail[tail.find_first_not_of(" \t")] == '&')) {
    member.typeKey += "*";
    member.typeWritten += "*";
  }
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
  size_t end = std::string::npos;
  std::vector<std::string> types;
  int parent = -1;  // the list it is an element of, for `{{a, b}, c}`
  int slot = 0;     // which element of the parent
  int elements = 0;
  std::set<int> emptySlots;  // elements that are nullptr or {}
  bool designated = false;   // `{.name = a}` sets the members it names, none by position
};

// Whether an element of a braced list names its member: `.name = a`, `.name{a}`.
bool isDesignator(const std::string& element) {
  const std::string e = trim(element);
  return e.size() > 1 && e[0] == '.' && isWordChar(e[1]);
}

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
  // Inside a function's body, where a brace's head no longer names a method.
  bool inFunction = false;
  int span = -1;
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

// The classes a class head derives from: `class A final : public B, protected ns::C<int>` gives B, C.
std::vector<std::string> classBases(const std::string& head) {
  const std::string h = flat(head);
  size_t colon = std::string::npos;
  for (size_t k = 0; k < h.size(); ++k) {
    if (h[k] != ':') continue;
    if (k + 1 < h.size() && h[k + 1] == ':') {
      ++k;
      continue;
    }
    colon = k;
    break;
  }
  std::vector<std::string> bases;
  if (colon == std::string::npos) return bases;
  std::string part;
  auto finish = [&] {
    std::vector<std::string> w = words(part);
    if (!w.empty()) bases.push_back(lastWord(w.back()));
    part.clear();
  };
  int depth = 0;
  for (size_t k = colon + 1; k < h.size(); ++k) {
    const char c = h[k];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == ',' && depth == 0) {
      finish();
    } else if (depth == 0 && c != '>') {
      part += c;
    }
  }
  finish();
  return bases;
}

// The class of a method defined outside it, from the head before its body: `void A::B::run(...)`
// and `A::A(...) : x_(1)` give B and A; nothing for a free function or an initialiser.
std::string methodClass(const std::string& head) {
  const std::string h = flat(head);
  const size_t paren = h.find('(');
  if (paren == std::string::npos) return {};
  const std::string before = h.substr(0, paren);
  if (before.find('=') != std::string::npos) return {};
  size_t end = before.find_last_not_of(' ');
  if (end == std::string::npos) return {};
  size_t k = end + 1;
  while (k > 0 && (isWordChar(before[k - 1]) || before[k - 1] == '~')) --k;
  if (k == end + 1 || k < 2 || before[k - 1] != ':' || before[k - 2] != ':') return {};
  k -= 2;
  // A class template's arguments: `Box<T>::get`.
  if (k > 0 && before[k - 1] == '>') {
    int depth = 0;
    while (k > 0) {
      const char c = before[--k];
      if (c == '>') ++depth;
      if (c == '<' && --depth == 0) break;
    }
  }
  const size_t stop = k;
  while (k > 0 && isWordChar(before[k - 1])) --k;
  const std::string owner = before.substr(k, stop - k);
  return owner == "std" ? std::string() : owner;
}

// An element or an argument that holds no callable: nullptr, {}, an empty std::function.
bool isEmptyCallable(std::string text, const std::function<bool(const std::string&)>& isCallbackType) {
  text = trim(flat(text));
  if (text.empty() || text == "nullptr" || text == "NULL" || text == "0" || text == "{}" || text == "{nullptr}" ||
      text == "std::nullopt")
    return true;
  static const std::regex empty(R"(^((?:\w+::)*\w+)\s*(?:<.*>)?\s*(?:\(\s*\)|\{\s*\})$)");
  std::smatch m;
  if (!std::regex_match(text, m, empty)) return false;
  const std::string type = m[1].str();
  return type == "std::function" || isCallbackType(lastWord(type));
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

void collect(size_t index, SourceFile& file, std::vector<Member>& members,
             std::map<std::string, std::vector<Alias>>& aliases, std::map<std::string, std::set<std::string>>& bases,
             std::vector<BracedList>& lists) {
  const std::string& text = file.code;
  std::vector<Scope> scopes(1);
  static const std::regex aliasPattern(R"(^\s*using\s+(\w+)\s*=\s*(?:typename\s+)?([\w:]+))");
  static const std::regex setterPattern(R"(\b(setOn[A-Z]\w*)\s*\()");
  auto examine = [&](Scope& scope, bool isStatement) {
    std::smatch m;
    if (isStatement && std::regex_search(scope.buffer, m, aliasPattern)) {
      const std::string target = m[2].str();
      aliases[m[1].str()].push_back({scope.name, index, target});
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
        std::set<std::string>& ownBases = bases[own];  // every class has its entry
        for (const std::string& base : classBases(top.buffer)) ownBases.insert(base);
        inner.span = int(file.spans.size());
        file.spans.push_back({i, std::string::npos, own, true});
      } else {
        examine(top, false);
        // Namespaces other than the program's own name their members: `updater::ReplaceHooks`.
        inner.name = top.name;
        static const std::regex space(R"(^\s*(?:inline\s+)?namespace\s+([\w:]+)\s*$)");
        std::smatch named;
        const std::string flatHead = trim(flat(top.buffer));
        const bool isNamespace = std::regex_search(flatHead, named, space);
        if (isNamespace) {
          std::string own = named[1].str();
          if (top.name.empty() && own.starts_with("quarn")) own = own == "quarn" ? "" : own.substr(7);
          inner.name = top.name.empty() ? own : own.empty() ? top.name : top.name + "::" + own;
        }
        if (top.inFunction || top.isClass) {
          inner.inFunction = true;
        } else if (!isNamespace && top.list < 0 && !flatHead.starts_with("extern")) {
          inner.inFunction = true;
          const std::string owner = methodClass(top.buffer);
          if (!owner.empty()) {
            inner.span = int(file.spans.size());
            file.spans.push_back({top.bufferStart, std::string::npos, owner, false});
          }
        }
        const std::string result = resultTypeOf(top.buffer);
        if (!result.empty() && top.list < 0) inner.resultType = result;
        BracedList list{index, i, std::string::npos, listTypes(top.buffer, top.resultType), -1, 0, 0, {}, false};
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
      if (closed.span >= 0) file.spans[size_t(closed.span)].end = i;
      if (closed.list >= 0) {
        BracedList& list = lists[size_t(closed.list)];
        list.end = i;
        list.elements = closed.hasContent ? closed.commas + (closed.trailingComma ? 0 : 1) : 0;
        if (!closed.trailingComma && closed.hasContent &&
            isEmptyCallable(closed.buffer, [](const std::string&) { return false; }))
          list.emptySlots.insert(closed.commas);
        if (isDesignator(closed.buffer)) list.designated = true;
      }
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
        if (top.list >= 0 && isEmptyCallable(top.buffer, [](const std::string&) { return false; }))
          lists[size_t(top.list)].emptySlots.insert(top.commas);
        if (top.list >= 0 && isDesignator(top.buffer)) lists[size_t(top.list)].designated = true;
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

// How a write reaches its member.
enum class Receiver {
  variable,   // `x.name`, `x->name`, `f().name`: the declared type of x or f
  thisClass,  // `name = ...`, `this->name`, `name(...)` in a constructor's list: the method's class
  list,       // `.name = ...` in a braced list: the list's type
  qualified,  // `A::name = ...`: A
  unknown,    // nothing tells: the one class the file sees with that name, if it sees one only
};

struct Write {
  size_t file = 0;
  size_t offset = 0;
  std::string name;
  Receiver receiver = Receiver::unknown;
  std::string word;   // the variable or function for Receiver::variable, the class for qualified
  bool call = false;  // the receiver is what a function returns: `model().name`
  size_t receiverEnd = 0;  // where the receiver's expression ends, before its `.` or `->`
};

size_t skipSpaceBack(const std::string& t, size_t end) {
  while (end > 0 && std::isspace(static_cast<unsigned char>(t[end - 1]))) --end;
  return end;
}

size_t skipSpace(const std::string& t, size_t at) {
  while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
  return at;
}

// The offset of the bracket that opens the one that closes just before `end`; npos when unmatched.
size_t openingBracket(const std::string& t, size_t end, char open, char close) {
  int depth = 0;
  for (size_t k = end; k > 0; --k) {
    const char c = t[k - 1];
    if (c == close) ++depth;
    if (c == open && --depth == 0) return k - 1;
    if (c == ';' || c == '{' || c == '}') break;
  }
  return std::string::npos;
}

// The text from `at` to the end of the expression there: the next `;`, or `,` `)` `}` outside
// brackets.
std::string expressionAt(const std::string& t, size_t at) {
  int depth = 0;
  size_t k = at;
  for (; k < t.size(); ++k) {
    const char c = t[k];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && --depth < 0) break;
    if (c == ';' || (c == ',' && depth == 0)) break;
  }
  return t.substr(at, k - at);
}

std::string wordBefore(const std::string& t, size_t end) {
  size_t k = end;
  while (k > 0 && isWordChar(t[k - 1])) --k;
  return t.substr(k, end - k);
}

// The variable or function an expression ending just before `end` reads a member of: `a.b.x`
// gives x, `model()` model, `rows[i]` rows, `(*p)` p, `owner.lock()` and `ptr.get()` what they are
// called on. Empty when it cannot be told; `call` says whether it names a function, `start` (when
// asked) where the name begins, so that what stands before it can be read.
std::string receiverWord(const std::string& t, size_t end, bool& call, int hops = 0, size_t* start = nullptr) {
  call = false;
  end = skipSpaceBack(t, end);
  if (end == 0 || hops > 4) return {};
  auto found = [&](size_t wordEnd) {
    const std::string word = wordBefore(t, wordEnd);
    if (start) *start = wordEnd - word.size();
    return word;
  };
  const char c = t[end - 1];
  if (c == ']') {
    const size_t open = openingBracket(t, end, '[', ']');
    return open == std::string::npos ? std::string() : receiverWord(t, open, call, hops + 1, start);
  }
  if (c == ')') {
    const size_t open = openingBracket(t, end, '(', ')');
    if (open == std::string::npos) return {};
    const size_t nameEnd = skipSpaceBack(t, open);
    const std::string called = wordBefore(t, nameEnd);
    if (called.empty()) {
      // `(*p)`: the last name inside.
      return found(skipSpaceBack(t, end - 1));
    }
    static const std::set<std::string> unwrapping{"get", "lock", "data", "value", "operator*", "operator->"};
    if (unwrapping.count(called)) {
      size_t k = skipSpaceBack(t, nameEnd - called.size());
      if (k > 0 && t[k - 1] == '.') return receiverWord(t, k - 1, call, hops + 1, start);
      if (k > 1 && t[k - 1] == '>' && t[k - 2] == '-') return receiverWord(t, k - 2, call, hops + 1, start);
      return {};
    }
    call = true;
    return found(nameEnd);
  }
  return found(end);
}

// Whether the name that follows `end` stands in a lambda's capture list: `[a, name = ...]`.
bool isCapture(const std::string& t, size_t end) {
  int depth = 0;
  for (size_t k = end; k > 0; --k) {
    const char c = t[k - 1];
    if (c == ')' || c == ']' || c == '}') ++depth;
    if (c == '(' || c == '{') {
      if (depth == 0) return false;
      --depth;
    }
    if (c == '[') {
      if (depth == 0) return true;
      --depth;
    }
    if (c == ';') return false;
  }
  return false;
}

bool isKeyword(const std::string& word) {
  static const std::set<std::string> keywords{
      "return",   "else",     "do",    "case",   "co_return", "co_yield", "throw",    "new",       "delete", "goto",
      "sizeof",   "typename", "using", "public", "protected", "private",  "operator", "namespace", "emit",   "Q_EMIT",
      "co_await", "template", "and",   "or",     "not",       "if",       "while",    "for",       "switch"};
  return keywords.count(word) > 0;
}

// The names on the way to what an expression ending before `end` reads: `a->b().c` gives c, b, a.
void chainWords(const std::string& t, size_t end, std::set<std::string>& into, int hops = 0) {
  bool call = false;
  size_t start = 0;
  const std::string word = receiverWord(t, end, call, 0, &start);
  if (word.empty() || word == "this" || isKeyword(word) || hops > 8) return;
  into.insert(word);
  const size_t before = skipSpaceBack(t, start);
  if (before > 0 && t[before - 1] == '.' && !(before > 1 && t[before - 2] == '.')) {
    chainWords(t, before - 1, into, hops + 1);
  } else if (before > 1 && t[before - 1] == '>' && t[before - 2] == '-') {
    chainWords(t, before - 2, into, hops + 1);
  }
}

// Matching brackets of one kind, in the order they open.
std::vector<std::pair<size_t, size_t>> bracketPairs(const std::string& t, char open, char close) {
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<size_t> opened;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] == open) {
      opened.push_back(pairs.size());
      pairs.push_back({k, std::string::npos});
    } else if (t[k] == close && !opened.empty()) {
      pairs[opened.back()].second = k;
      opened.pop_back();
    }
  }
  return pairs;
}

// Calls `visit` with the start and the end of each word of the text, in order.
template <class Visit>
void forEachWord(const std::string& t, Visit visit) {
  size_t i = 0;
  while (i < t.size()) {
    if (!isWordChar(t[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < t.size() && isWordChar(t[end])) ++end;
    visit(i, end);
    i = end;
  }
}

// Where a file writes a member of one of these names with a callable: `x.name = `, `.name = ` in a
// list, `name = ` in a method, `name(` or `name{` in a constructor's list, and, for setOn..., a call.
void findWrites(size_t index, const SourceFile& file, const std::set<std::string>& names,
                const std::function<bool(const std::string&)>& isCallbackType, std::vector<Write>& writes) {
  const std::string& t = file.code;
  forEachWord(t, [&](size_t start, size_t end) {
    const std::string word = t.substr(start, end - start);
    if (!names.count(word)) return;
    const size_t next = skipSpace(t, end);
    const size_t prev = skipSpaceBack(t, start);
    const char before = prev > 0 ? t[prev - 1] : ';';
    const char after = next < t.size() ? t[next] : ';';
    const bool assigned = after == '=' && (next + 1 >= t.size() || t[next + 1] != '=');
    const bool designatedBrace = after == '{' && before == '.' && [&] {
      const size_t dot = skipSpaceBack(t, prev - 1);
      return dot > 0 && (t[dot - 1] == '{' || t[dot - 1] == ',');
    }();
    const bool listed = designatedBrace || ((after == '(' || after == '{') &&
                                            (before == ',' || (before == ':' && (prev < 2 || t[prev - 2] != ':'))));
    const bool called = word.starts_with("setOn") && after == '(' && !isWordChar(before) && before != ':';
    if (!assigned && !listed && !called) return;

    // What is written: the right side, or the arguments.
    std::string value;
    if (assigned) {
      value = expressionAt(t, next + 1);
    } else {
      const char close = after == '(' ? ')' : '}';
      int depth = 0;
      size_t k = next;
      for (; k < t.size(); ++k) {
        if (t[k] == after) ++depth;
        if (t[k] == close && --depth == 0) break;
      }
      value = t.substr(next + 1, k > next ? k - next - 1 : 0);
    }
    if (isEmptyCallable(value, isCallbackType)) return;

    Write write{index, start, word, Receiver::unknown, {}};
    if (before == '.' && (prev < 2 || t[prev - 2] != '.')) {
      const size_t dot = skipSpaceBack(t, prev - 1);
      const char ahead = dot > 0 ? t[dot - 1] : ';';
      if (ahead == '{' || ahead == ',') {
        write.receiver = Receiver::list;
      } else {
        write.receiverEnd = prev - 1;
        write.word = receiverWord(t, prev - 1, write.call);
        write.receiver = write.word.empty() ? Receiver::unknown : Receiver::variable;
      }
    } else if (before == '>' && prev >= 2 && t[prev - 2] == '-') {
      write.receiverEnd = prev - 2;
      write.word = receiverWord(t, prev - 2, write.call);
      write.receiver = write.word.empty() ? Receiver::unknown : Receiver::variable;
    } else if (before == ':' && prev >= 2 && t[prev - 2] == ':') {
      write.word = wordBefore(t, skipSpaceBack(t, prev - 2));
      write.receiver = write.word.empty() ? Receiver::unknown : Receiver::qualified;
    } else if (isCapture(t, prev)) {
      // `[name = std::move(x)]` makes a variable of the lambda.
      return;
    } else if (listed || called) {
      write.receiver = Receiver::thisClass;
    } else {
      // `Type name = ...` declares a variable of that name; `return name = ...` writes the member.
      if (isWordChar(before) && !isKeyword(wordBefore(t, prev))) return;
      if (before == '>' || before == '*' || before == '&') {
        const size_t ahead = skipSpaceBack(t, prev - 1);
        if (before == '>' || (ahead > 0 && (isWordChar(t[ahead - 1]) || t[ahead - 1] == '>'))) return;
      }
      write.receiver = Receiver::thisClass;
    }
    if (write.receiver == Receiver::variable && write.word == "this") write.receiver = Receiver::thisClass;
    writes.push_back(std::move(write));
  });
}

// The declared types of the names asked for, as they are written in one file: members, locals and
// parameters (`std::shared_ptr<SearchSession> session_;`, `const Row& row`), functions
// (`FindBarModel& model()`), and for `auto` its initialiser or the range of a range-for, read once
// every name is known. Every name in a type counts, template arguments included.
// Where it holds: a local or a parameter from where it is declared (a parameter from its list) to
// the end of its block or statement; a member of a class in that class's methods and through objects
// of the class; a name of a namespace in its file and the files that see it.
enum class Reach { local, member, global };

struct Declaration {
  size_t file = 0;
  size_t offset = 0;  // of the name
  bool function = false;  // `Type name(` declares a function, or a variable made with arguments
  bool isAuto = false;
  std::string initialiser;  // of an `auto`
  std::set<std::string> types;
  Reach reach = Reach::local;
  size_t scopeStart = 0, scopeEnd = std::string::npos;  // of a local
  std::string owner;  // the own name of a member's class
};

void typeWords(const std::string& text, std::set<std::string>& into) {
  forEachWord(text, [&](size_t start, size_t end) { into.insert(text.substr(start, end - start)); });
}

// What an `auto` takes its type from: the class an initialiser makes (`std::make_shared<Model>()`,
// `new Model`, `Model{}`, `static_cast<Model*>(p)`), else the variable or function whose value it
// is (`*session_`, `presenter->tableLens()`, `views_` before a range-for's body).
struct Initialiser {
  std::set<std::string> types;
  std::string word;
  bool call = false;
  std::string expression;  // ending in the word, for what stands before it
};

Initialiser readInitialiser(const std::string& text, const std::set<std::string>& classes, int hops = 0) {
  Initialiser result;
  std::string e = trim(flat(text));
  while (!e.empty() && (e[0] == '*' || e[0] == '&' || e[0] == '(')) {
    // `(*p)` and `*p` read p; a cast in parentheses is not followed.
    if (e[0] == '(' && e.back() != ')') break;
    e = trim(e[0] == '(' ? e.substr(1, e.size() - 2) : e.substr(1));
  }
  // `a ? b : c`: both sides are of one type.
  int depth = 0;
  bool asked = false;
  for (size_t k = 0; k < e.size() && hops < 4; ++k) {
    const char c = e[k];
    if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
    if (c == ')' || c == ']' || c == '}' || (c == '>' && (k == 0 || e[k - 1] != '-'))) --depth;
    if (depth != 0) continue;
    if (c == '?') asked = true;
    if (c == ':' && asked && (k + 1 >= e.size() || e[k + 1] != ':') && (k == 0 || e[k - 1] != ':'))
      return readInitialiser(e.substr(k + 1), classes, hops + 1);
  }
  const bool made = e.starts_with("new ");
  if (made) e = trim(e.substr(4));
  size_t k = 0;
  while (k < e.size() && (isWordChar(e[k]) || e[k] == ':')) ++k;
  const std::string name = e.substr(0, k);
  size_t at = skipSpace(e, k);
  std::string arguments;  // of a template: `<Model>`
  if (!name.empty() && at < e.size() && e[at] == '<') {
    int depth = 0;
    size_t close = at;
    for (; close < e.size(); ++close) {
      if (e[close] == '<') ++depth;
      if (e[close] == '>' && --depth == 0) break;
    }
    if (close == e.size()) return result;
    arguments = e.substr(at + 1, close - at - 1);
    at = skipSpace(e, close + 1);
  }
  const std::string own = lastWord(name);
  if (made) {
    typeWords(name + " " + arguments, result.types);
    return result;
  }
  // The name followed by one bracketed list that ends the expression: a call or a construction.
  bool whole = at == e.size();
  if (!name.empty() && at < e.size() && (e[at] == '(' || e[at] == '{')) {
    const char open = e[at], close = open == '(' ? ')' : '}';
    int depth = 0;
    size_t end = at;
    for (; end < e.size(); ++end) {
      if (e[end] == open) ++depth;
      if (e[end] == close && --depth == 0) break;
    }
    if (end + 1 == e.size()) {
      static const std::set<std::string> passing{"move", "ref", "cref", "as_const", "forward"};
      if (passing.count(own) && arguments.empty() && hops < 4)
        return readInitialiser(e.substr(at + 1, end - at - 1), classes, hops + 1);
      if (!arguments.empty() && (name.starts_with("std::") || own.ends_with("_cast"))) {
        typeWords(arguments, result.types);
      } else if (classes.count(own)) {
        result.types.insert(own);
      } else {
        result.word = own;
        result.call = true;
        result.expression = e;
      }
      return result;
    }
  }
  if (whole && !name.empty() && arguments.empty()) {
    result.word = own;
    result.expression = e;
    return result;
  }
  result.word = receiverWord(e, e.size(), result.call);
  result.expression = e;
  return result;
}

// The innermost of the pairs that holds the offset between its brackets; nothing when none does.
const std::pair<size_t, size_t>* innermost(const std::vector<std::pair<size_t, size_t>>& pairs, size_t at) {
  const std::pair<size_t, size_t>* best = nullptr;
  for (const auto& pair : pairs) {
    if (pair.first >= at) break;
    if (pair.second > at) best = &pair;
  }
  return best;
}

const std::pair<size_t, size_t>* pairOpenedAt(const std::vector<std::pair<size_t, size_t>>& pairs, size_t at) {
  auto found = std::lower_bound(pairs.begin(), pairs.end(), std::pair<size_t, size_t>{at, 0});
  return found != pairs.end() && found->first == at ? &*found : nullptr;
}

// The end of the statement that starts at `at`: its block's closing brace, or its `;`.
size_t statementEnd(const SourceFile& f, size_t at) {
  const std::string& t = f.code;
  at = skipSpace(t, at);
  if (at < t.size() && t[at] == '{') {
    const auto* block = pairOpenedAt(f.braces, at);
    return block ? block->second : std::string::npos;
  }
  int depth = 0;
  for (size_t k = at; k < t.size(); ++k) {
    const char c = t[k];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && --depth < 0) return k;
    if (c == ';' && depth == 0) return k;
  }
  return std::string::npos;
}

// Where the name declared at `at` holds (see Reach); false when nowhere: a parameter of a function
// only declared, or a name in a list that is no declaration's.
bool placeDeclaration(const SourceFile& f, size_t at, Declaration& d) {
  const std::string& t = f.code;
  const auto* brace = innermost(f.braces, at);
  const auto* paren = innermost(f.parens, at);
  if (paren && (!brace || paren->first > brace->first)) {
    const std::string keyword = wordBefore(t, skipSpaceBack(t, paren->first));
    d.reach = Reach::local;
    if (keyword == "for" || keyword == "if" || keyword == "while" || keyword == "switch" || keyword == "catch") {
      d.scopeStart = at;
      d.scopeEnd = statementEnd(f, paren->second + 1);
      return true;
    }
    // A parameter: of a function or a lambda whose body follows, past what may stand between
    // (`const`, `noexcept`, `-> Type`), or a constructor's list of members before it.
    int depth = 0;
    for (size_t k = paren->second + 1; k < t.size(); ++k) {
      const char c = t[k];
      if (c == '(' || c == '<') ++depth;
      if (c == ')' || (c == '>' && t[k - 1] != '-')) --depth;
      if (depth < 0) return false;
      if (depth > 0) continue;
      if (c == '{') {
        const auto* body = pairOpenedAt(f.braces, k);
        if (!body) return false;
        d.scopeStart = paren->first;
        d.scopeEnd = body->second;
        return true;
      }
      if (c == ':' && t[k + 1] != ':' && t[k - 1] != ':') {
        // The body is the first braced block after the list whose end no `,` or `{` follows (those
        // start members).
        size_t skipUntil = 0;
        for (const auto& pair : f.braces) {
          if (pair.first <= k || pair.first < skipUntil) continue;
          const size_t next = skipSpace(t, pair.second + 1);
          if (next < t.size() && (t[next] == ',' || t[next] == '{')) {
            skipUntil = pair.second;
            continue;
          }
          d.scopeStart = paren->first;
          d.scopeEnd = pair.second;
          return true;
        }
        return false;
      }
      if (c == ';' || c == ',' || c == ')' || c == '=' || c == '}') return false;
    }
    return false;
  }
  if (brace) {
    for (const ClassSpan& span : f.spans) {
      if (span.body && span.start == brace->first) {
        d.reach = Reach::member;
        d.owner = span.owner;
        return true;
      }
    }
    // A block of a function, unless the brace opens a namespace or an `extern "C"`.
    size_t head = brace->first;
    while (head > 0 && t[head - 1] != ';' && t[head - 1] != '{' && t[head - 1] != '}') --head;
    const std::string opened = trim(flat(t.substr(head, brace->first - head)));
    static const std::regex space(R"(^(?:inline\s+)?namespace\b|^extern\b)");
    if (!std::regex_search(opened, space)) {
      d.reach = Reach::local;
      d.scopeStart = at;
      d.scopeEnd = brace->second;
      return true;
    }
  }
  d.reach = Reach::global;
  return true;
}

void findDeclarations(size_t index, const SourceFile& file, const std::set<std::string>& names,
                      std::map<std::string, std::vector<Declaration>>& declarations) {
  const std::string& t = file.code;
  forEachWord(t, [&](size_t start, size_t end) {
    const std::string word = t.substr(start, end - start);
    if (!names.count(word)) return;
    const size_t next = skipSpace(t, end);
    const char after = next < t.size() ? t[next] : ';';
    if (std::string_view("=;,)[{(:").find(after) == std::string_view::npos) return;
    if (after == ':' && next + 1 < t.size() && t[next + 1] == ':') return;
    // Back over the type: `const ns::Box<A, B>* const`.
    size_t k = skipSpaceBack(t, start);
    const size_t typeEnd = k;
    std::string head;
    while (k > 0) {
      const char c = t[k - 1];
      if (c == '*' || c == '&') {
        // The style binds `*` and `&` to the type: `a && b` and `a * b` are operators.
        size_t run = k - 1;
        while (run > 0 && (t[run - 1] == '*' || t[run - 1] == '&')) --run;
        if (run > 0 && std::isspace(static_cast<unsigned char>(t[run - 1]))) return;
        k = skipSpaceBack(t, run);
      } else if (c == '>' && !(k >= 2 && t[k - 2] == '-')) {
        const size_t open = openingBracket(t, k, '<', '>');
        if (open == std::string::npos) break;
        k = skipSpaceBack(t, open);
      } else if (isWordChar(c)) {
        const std::string w = wordBefore(t, k);
        if (w == "const" || w == "volatile") {
          k = skipSpaceBack(t, k - w.size());
          continue;
        }
        head = w;
        k -= w.size();
        while (k >= 2 && t[k - 1] == ':' && t[k - 2] == ':' && k > 2 && isWordChar(t[k - 3]))
          k -= 2 + wordBefore(t, k - 2).size();
        break;
      } else {
        break;
      }
    }
    if (head.empty() || isKeyword(head)) return;
    Declaration d;
    d.file = index;
    d.offset = start;
    if (!placeDeclaration(file, start, d)) return;
    if (head == "auto") {
      if (after == '=' || after == '{' || after == ':') {
        d.isAuto = true;
        d.initialiser = expressionAt(t, next + 1);
        declarations[word].push_back(std::move(d));
      }
      return;
    }
    typeWords(t.substr(k, typeEnd - k), d.types);
    d.function = after == '(';
    if (!d.types.empty()) declarations[word].push_back(std::move(d));
  });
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
    files.push_back(
        {entry.path().lexically_normal(), "src/" + entry.path().lexically_relative(src).string(), {}, {}, {}, {}, {}});
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  std::map<fs::path, size_t> indexOf;
  for (size_t k = 0; k < files.size(); ++k) indexOf[files[k].path] = k;

  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Member> members;
  std::map<std::string, std::vector<Alias>> aliases;
  std::map<std::string, std::set<std::string>> bases;  // a class's own name to those of its bases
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
    files[k].braces = bracketPairs(files[k].code, '{', '}');
    files[k].parens = bracketPairs(files[k].code, '(', ')');
    collect(k, files[k], members, aliases, bases, lists);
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

  // An alias of an alias of std::function is a callback too. A name is looked up as C++ would: the
  // alias of the class or namespace named before it (`Metrics::Clock`), else those of the scopes
  // around the member, among the files its own file sees; one of another class is taken only when
  // none of those has the name.
  std::function<bool(const std::string&, const std::string&, size_t, int)> isCallbackType =
      [&](const std::string& written, const std::string& context, size_t file, int hops) {
        if (written == "std::function") return true;
        const std::string name = lastWord(written);
        auto found = aliases.find(name);
        if (hops > 8 || found == aliases.end()) return false;
        const std::string qualifier =
            written.size() > name.size() + 2 ? lastWord(written.substr(0, written.size() - name.size() - 2)) : "";
        std::vector<const Alias*> inScope, elsewhere;
        for (const Alias& alias : found->second) {
          if (!reaches(file, alias.file)) continue;
          if (!qualifier.empty()) {
            if (lastWord(alias.scope) == qualifier) inScope.push_back(&alias);
          } else if (alias.scope.empty() || context == alias.scope || context.starts_with(alias.scope + "::")) {
            inScope.push_back(&alias);
          } else {
            elsewhere.push_back(&alias);
          }
        }
        for (const Alias* alias : inScope.empty() ? elsewhere : inScope)
          if (alias->target != written && isCallbackType(alias->target, alias->scope, alias->file, hops + 1))
            return true;
        return false;
      };
  // For `Done{}` written somewhere: any alias of the name.
  auto namesCallbackType = [&](const std::string& name) {
    auto found = aliases.find(name);
    if (found == aliases.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Alias& alias) {
      return alias.target != name && isCallbackType(alias.target, alias.scope, alias.file, 1);
    });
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
    if (list.designated) continue;
    for (const std::string& type : types) {
      auto owner = byOwnerWord.find(type);
      if (owner == byOwnerWord.end()) continue;
      for (const Member* m : owner->second)
        if (m->position >= 0 && m->position < list.elements && !list.emptySlots.count(m->position))
          setByList.insert({m, list.file});
    }
  }

  std::vector<const Member*> hooks;
  for (const Member& m : members) {
    if (m.kind == HookKind::setter || (m.isPublic && isCallbackType(m.typeWritten, m.owner, m.file, 0)))
      hooks.push_back(&m);
  }
  std::set<std::string> names;
  std::map<std::string, std::set<std::string>> ownersOfName;  // by the classes' own names
  for (const Member* h : hooks) {
    names.insert(h->name);
    ownersOfName[h->name].insert(lastWord(h->owner));
  }
  std::vector<Write> writes;
  for (size_t k = 0; k < files.size(); ++k) findWrites(k, files[k], names, namesCallbackType, writes);
  // A type's aliases followed (`using State = OrderedState<R>`), then its bases.
  auto withBases = [&](std::set<std::string> types) {
    std::vector<std::string> todo(types.begin(), types.end());
    while (!todo.empty()) {
      const std::string type = todo.back();
      todo.pop_back();
      if (auto alias = aliases.find(type); alias != aliases.end()) {
        for (const Alias& a : alias->second)
          if (types.insert(lastWord(a.target)).second) todo.push_back(lastWord(a.target));
      }
      auto found = bases.find(type);
      if (found == bases.end()) continue;
      for (const std::string& base : found->second)
        if (types.insert(base).second) todo.push_back(base);
    }
    return types;
  };
  auto enclosingClass = [&](size_t file, size_t offset) {
    const ClassSpan* best = nullptr;
    for (const ClassSpan& span : files[file].spans)
      if (span.start <= offset && offset <= span.end && (!best || span.start >= best->start)) best = &span;
    return best ? best->owner : std::string();
  };

  // The declarations of every name on the way to a receiver (`a` and `b` of `a->b().name`), and of
  // what the initialisers of those declared `auto` read, a few steps deep.
  std::set<std::string> classes;
  for (const auto& [name, ignored] : bases) classes.insert(name);
  std::set<std::string> sought, receivers;
  for (const Write& w : writes)
    if (w.receiver == Receiver::variable) chainWords(files[w.file].code, w.receiverEnd, receivers);
  std::map<std::string, std::vector<Declaration>> declarations;
  for (int round = 0; round < 6 && !receivers.empty(); ++round) {
    for (size_t k = 0; k < files.size(); ++k) findDeclarations(k, files[k], receivers, declarations);
    sought.insert(receivers.begin(), receivers.end());
    std::set<std::string> more;
    for (const std::string& name : receivers) {
      auto found = declarations.find(name);
      if (found == declarations.end()) continue;
      for (const Declaration& d : found->second) {
        if (!d.isAuto) continue;
        const std::string read = readInitialiser(d.initialiser, classes).expression;
        chainWords(read, read.size(), more);
      }
    }
    for (const std::string& name : sought) more.erase(name);
    receivers = std::move(more);
  }

  // The declarations a name stands for where it is read, as C++ looks it up: the innermost local or
  // parameter in scope there, else a member of the method's class or its bases, else a name of a
  // namespace of the file or of the headers it sees. A call is answered by a function's declaration
  // only.
  auto wanted = [](const Declaration& d, bool call) { return d.function || !call; };
  auto lexical = [&](const std::string& word, bool call, size_t file, size_t at) {
    std::vector<const Declaration*> found;
    auto named = declarations.find(word);
    if (named == declarations.end()) return found;
    size_t innermostStart = 0;
    for (const Declaration& d : named->second) {
      if (d.file != file || d.reach != Reach::local || !wanted(d, call) || d.offset >= at || at < d.scopeStart ||
          at > d.scopeEnd)
        continue;
      if (!found.empty() && d.scopeStart < innermostStart) continue;
      if (!found.empty() && d.scopeStart > innermostStart) found.clear();
      innermostStart = d.scopeStart;
      found.push_back(&d);
    }
    if (!found.empty()) return found;
    const std::string owner = enclosingClass(file, at);
    if (!owner.empty()) {
      const std::set<std::string> owners = withBases({owner});
      for (const Declaration& d : named->second)
        if (d.reach == Reach::member && owners.count(d.owner) && wanted(d, call) && reaches(file, d.file))
          found.push_back(&d);
      if (!found.empty()) return found;
    }
    for (const Declaration& d : named->second)
      if (d.reach == Reach::global && wanted(d, call) && reaches(file, d.file)) found.push_back(&d);
    return found;
  };
  // A member read through an object: of the object's classes or their bases; of every class the
  // file sees when those cannot be read or have none of that name.
  auto memberOf = [&](const std::set<std::string>& objectTypes, const std::string& word, bool call, size_t file) {
    std::vector<const Declaration*> found;
    auto named = declarations.find(word);
    if (named == declarations.end()) return found;
    const std::set<std::string> owners = withBases(objectTypes);
    for (const Declaration& d : named->second)
      if (d.reach == Reach::member && owners.count(d.owner) && wanted(d, call) && reaches(file, d.file))
        found.push_back(&d);
    if (!found.empty()) return found;
    for (const Declaration& d : named->second)
      if (d.reach == Reach::member && wanted(d, call) && reaches(file, d.file)) found.push_back(&d);
    return found;
  };
  // The types of what an expression ending before `end` of `t` gives, read at offset `at` of the
  // file: every name in them, template arguments included; none when it cannot be read, also when
  // the declarations it may stand for disagree on the class.
  std::map<const Declaration*, std::optional<std::set<std::string>>> typesOfDeclaration;  // empty while read
  std::function<std::set<std::string>(const std::string&, size_t, size_t, size_t, int)> expressionTypes;
  auto agreed = [&](const std::vector<const Declaration*>& candidates, int hops) {
    std::set<std::string> types;
    std::optional<std::set<std::string>> classesOfFirst;
    for (const Declaration* d : candidates) {
      if (typesOfDeclaration.try_emplace(d).second) {
        std::set<std::string> read = d->types;
        if (d->isAuto) {
          const Initialiser value = readInitialiser(d->initialiser, classes);
          read = value.types;
          if (!value.expression.empty()) {
            const std::set<std::string> more =
                expressionTypes(value.expression, value.expression.size(), d->file, d->offset, hops + 1);
            read.insert(more.begin(), more.end());
          }
        }
        typesOfDeclaration[d] = std::move(read);
      }
      const std::set<std::string> own = typesOfDeclaration[d].value_or(std::set<std::string>{});
      std::set<std::string> ownClasses;
      for (const std::string& type : own)
        if (classes.count(type)) ownClasses.insert(type);
      if (classesOfFirst && *classesOfFirst != ownClasses) return std::set<std::string>{};
      classesOfFirst = std::move(ownClasses);
      types.insert(own.begin(), own.end());
    }
    return types;
  };
  expressionTypes = [&](const std::string& t, size_t end, size_t file, size_t at, int hops) {
    if (hops > 8) return std::set<std::string>{};
    bool call = false;
    size_t start = 0;
    const std::string word = receiverWord(t, end, call, 0, &start);
    if (word.empty()) return std::set<std::string>{};
    if (word == "this") {
      const std::string owner = enclosingClass(file, at);
      return owner.empty() ? std::set<std::string>{} : std::set<std::string>{owner};
    }
    const size_t before = skipSpaceBack(t, start);
    if (before > 0 && t[before - 1] == '.' && !(before > 1 && t[before - 2] == '.'))
      return agreed(memberOf(expressionTypes(t, before - 1, file, at, hops + 1), word, call, file), hops);
    if (before > 1 && t[before - 1] == '>' && t[before - 2] == '-')
      return agreed(memberOf(expressionTypes(t, before - 2, file, at, hops + 1), word, call, file), hops);
    if (before > 1 && t[before - 1] == ':' && t[before - 2] == ':') {
      const std::string qualifier = wordBefore(t, skipSpaceBack(t, before - 2));
      if (classes.count(qualifier)) return agreed(memberOf({qualifier}, word, call, file), hops);
    }
    return agreed(lexical(word, call, file, at), hops);
  };

  std::map<std::string, std::vector<const Member*>> hooksNamed;
  for (const Member* h : hooks) hooksNamed[h->name].push_back(h);
  // The classes whose member a write sets, among those that declare its name; "" when its receiver
  // is a class of src/ without one (the write is to something else). Nothing when the receiver's
  // class cannot be read and several classes the file sees have a hook of that name: such a write
  // sets none of them, and is named beside any of them left unset.
  auto targets = [&](const Write& w) -> std::optional<std::set<std::string>> {
    std::set<std::string> types;
    if (w.receiver == Receiver::variable) {
      types = expressionTypes(files[w.file].code, w.receiverEnd, w.file, w.offset, 0);
    } else if (w.receiver == Receiver::thisClass) {
      // A bare name in a method is a member of its class, or of a base; anywhere else, or when
      // they have no member of that name, it is a variable of the function.
      const std::string owner = enclosingClass(w.file, w.offset);
      std::set<std::string> owners;
      if (!owner.empty()) {
        const std::set<std::string> all = withBases({owner});
        for (const std::string& declaring : ownersOfName[w.name])
          if (all.count(declaring)) owners.insert(declaring);
      }
      if (owners.empty()) owners.insert("");
      return owners;
    } else if (w.receiver == Receiver::list) {
      const BracedList* inner = nullptr;
      size_t which = 0;
      for (size_t k = 0; k < lists.size(); ++k) {
        const BracedList& list = lists[k];
        if (list.file == w.file && list.offset < w.offset && w.offset < list.end &&
            (!inner || list.offset > inner->offset)) {
          inner = &list;
          which = k;
        }
      }
      if (inner) types = listTypesOf[which];
    } else if (w.receiver == Receiver::qualified) {
      types.insert(w.word);
    }
    std::set<std::string> owners;
    const std::set<std::string> all = withBases(std::move(types));
    for (const std::string& owner : ownersOfName[w.name])
      if (all.count(owner)) owners.insert(owner);
    if (!owners.empty()) return owners;
    if (std::any_of(all.begin(), all.end(), [&](const std::string& type) { return classes.count(type) > 0; }))
      return std::set<std::string>{""};
    std::set<std::string> seen;
    for (const Member* h : hooksNamed[w.name])
      if (reaches(w.file, h->file)) seen.insert(lastWord(h->owner));
    if (seen.size() <= 1) return seen;
    return std::nullopt;
  };
  // "" among the targets: the write sets no hook's member.
  std::map<std::string, std::vector<std::pair<const Write*, std::optional<std::set<std::string>>>>> writesOf;
  for (const Write& w : writes) writesOf[w.name].emplace_back(&w, targets(w));

  int findings = 0;
  std::set<std::string> declared;
  for (const Member* hook : hooks) {
    const std::string id = hook->owner + "::" + hook->name;
    const std::string owner = lastWord(hook->owner);
    declared.insert(id);
    bool set = hook->hasDefault;
    std::vector<const Write*> unread;  // writes that may set it, through a receiver of unknown class
    for (const auto& [write, owners] : writesOf[hook->name]) {
      if (set) break;
      if ((write->file == hook->file && write->offset == hook->offset) || !reaches(write->file, hook->file)) continue;
      if (!owners) {
        unread.push_back(write);
        continue;
      }
      set = owners->count(owner) > 0;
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
    for (const Write* write : unread)
      out << files[write->file].name << ":" << lineOf(files[write->file].code, write->offset) << ": this " << hook->name
          << " may be " << id << ", but the class of its receiver cannot be read here\n";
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
