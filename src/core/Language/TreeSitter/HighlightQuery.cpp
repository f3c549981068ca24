#include "Language/TreeSitter/HighlightQuery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>

#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

namespace {

// The whole file, or nothing when it cannot be opened or read (a folder, a file without permission).
std::optional<std::string> readWhole(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return std::nullopt;
  std::string text;
  char chunk[16384];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, count);
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

std::optional<CompiledQuery> loadHighlightQuery(const GrammarPack& pack, const ResourceLocator& resources) {
  if (!resources || !pack.language) return std::nullopt;
  std::optional<std::filesystem::path> file = resources(pack.highlightsResource, "scm");
  if (!file) return std::nullopt;
  std::optional<std::string> source = readWhole(*file);
  if (!source || source->size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  uint32_t errorOffset = 0;
  TSQueryError error = TSQueryErrorNone;
  QueryHandle query(ts_query_new(pack.language, source->data(), uint32_t(source->size()), &errorOffset, &error));
  if (!query) return std::nullopt;
  return CompiledQuery{std::move(query), std::move(*source)};
}

namespace {

// Reads one pattern's text as a single node (a named node without children, a literal token, or an
// alternation of those) followed by its captures; anything else is not such a pattern.
class SingleNodeReader {
 public:
  explicit SingleNodeReader(std::string_view text) : text_(text) {}

  bool read(std::vector<std::string>& types, std::vector<std::string>& captures) {
    skipBlank();
    if (!node(types, 0)) return false;
    skipBlank();
    while (at('@')) {
      ++pos_;
      captures.push_back(name());
      if (captures.back().empty()) return false;
      skipBlank();
    }
    return !captures.empty() && pos_ == text_.size();
  }

 private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void skipBlank() {
    while (pos_ < text_.size()) {
      if (text_[pos_] == ';') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  std::string name() {
    const size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                   text_[pos_] == '.' || text_[pos_] == '-'))
      ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  bool node(std::vector<std::string>& types, int depth) {
    if (at('(')) {
      ++pos_;
      skipBlank();
      std::string type = name();
      skipBlank();
      if (type.empty() || type == "_" || !at(')')) return false;
      ++pos_;
      types.push_back(std::move(type));
      return true;
    }
    if (at('"')) {
      std::string literal = "\"";
      for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
        if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
        literal += text_[pos_];
      }
      if (!at('"')) return false;
      ++pos_;
      types.push_back(std::move(literal));
      return true;
    }
    if (at('[') && depth == 0) {
      ++pos_;
      skipBlank();
      while (!at(']')) {
        if (!node(types, depth + 1)) return false;
        skipBlank();
      }
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string typeKey(TSNode node) {
  const char* type = ts_node_type(node);
  if (!type) return {};
  return ts_node_is_named(node) ? std::string(type) : "\"" + std::string(type);
}

}  // namespace

SingleNodePatterns::SingleNodePatterns(const TSQuery* query, std::string_view source, CaptureKindMap captureKind) {
  const uint32_t count = ts_query_pattern_count(query);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = ts_query_start_byte_for_pattern(query, i);
    const size_t end = i + 1 < count ? ts_query_start_byte_for_pattern(query, i + 1) : source.size();
    if (start >= end || end > source.size()) continue;
    std::vector<std::string> types;
    std::vector<std::string> captures;
    if (!SingleNodeReader(source.substr(start, end - start)).read(types, captures)) continue;
    for (const std::string& type : types)
      for (const std::string& capture : captures)
        if (std::optional<HighlightKind> kind = captureKind(capture)) kinds_[type].push_back(*kind);
  }
}

void SingleNodePatterns::forEachKind(TSNode node, const std::function<void(HighlightKind)>& visit) const {
  auto found = kinds_.find(typeKey(node));
  if (found == kinds_.end()) return;
  for (HighlightKind kind : found->second) visit(kind);
}

namespace {

// The nodes from the root towards the byte at `offset`, each the first child of the last that ends
// after it (while it starts before `upper`), with the number of its siblings on the side away from
// the range: those before it when walking towards the range start, those after it towards the end.
struct Spine {
  std::vector<TSNode> nodes;
  std::vector<int64_t> outside;
};

Spine spineTowards(TSNode root, uint32_t offset, uint32_t upper, bool countBefore) {
  Spine spine{{root}, {}};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  while (std::optional<int64_t> index = gotoFirstChildEndingAfter(cursor, offset)) {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    if (ts_node_start_byte(child) >= upper) break;
    const int64_t siblings = int64_t(ts_node_child_count(spine.nodes.back()));
    spine.outside.push_back(countBefore ? *index : siblings - *index - 1);
    spine.nodes.push_back(child);
  }
  ts_tree_cursor_delete(&cursor);
  return spine;
}

// The spine's long lists, and its nodes down to the deepest of them, by identity. They all have
// children, so none is a leaf stored inside its parent, whose identity is not unique.
void markLongLists(const Spine& spine, std::unordered_set<const void*>& lists, std::unordered_set<const void*>& split) {
  size_t last = spine.outside.size();
  for (size_t i = 0; i < spine.outside.size(); ++i) {
    if (spine.outside[i] <= QueryRuns::kMaxChildrenStepped) continue;
    lists.insert(spine.nodes[i].id);
    last = i;
  }
  if (last == spine.outside.size()) return;
  for (size_t i = 0; i <= last; ++i) split.insert(spine.nodes[i].id);
}

}  // namespace

QueryRuns queryRuns(TSNode root, uint32_t lower, uint32_t upper) {
  // Only the nodes on the ways to the two ends of the range have children outside it.
  std::unordered_set<const void*> lists;
  std::unordered_set<const void*> split;
  markLongLists(spineTowards(root, lower, upper, true), lists, split);
  if (upper > lower) markLongLists(spineTowards(root, upper - 1, upper, false), lists, split);
  if (split.empty()) return {{{root, lower, upper}}, {}};

  // A node on the way to a long list runs over the range without its first and last child when
  // those lead to a long list: the cursor neither enters a child ending at the start of its range nor
  // one starting at its end. Those children are split in turn. A long list itself is not run; its
  // children overlapping the range are.
  QueryRuns runs;
  std::vector<TSNode> pending{root};
  while (!pending.empty()) {
    TSNode node = pending.back();
    pending.pop_back();
    std::vector<TSNode> children;
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (gotoFirstChildEndingAfter(cursor, lower)) {
      do {
        TSNode child = ts_tree_cursor_current_node(&cursor);
        if (ts_node_start_byte(child) >= upper) break;
        children.push_back(child);
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);

    const bool isList = lists.count(node.id) > 0;
    if (isList) {
      runs.singleNodeOnly.push_back(node);
    } else {
      uint32_t from = std::max(lower, ts_node_start_byte(node));
      uint32_t to = std::min(upper, ts_node_end_byte(node));
      if (!children.empty() && split.count(children.front().id))
        from = std::max(from, ts_node_end_byte(children.front()));
      if (!children.empty() && split.count(children.back().id)) to = std::min(to, ts_node_start_byte(children.back()));
      if (from < to) {
        runs.runs.push_back({node, from, to});
      } else {
        runs.singleNodeOnly.push_back(node);
      }
    }
    // In reverse, so that the stack hands them out in document order.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (split.count(child->id)) {
        pending.push_back(*child);
      } else if (isList) {
        runs.runs.push_back({*child, lower, upper});
      }
    }
  }
  return runs;
}

CaptureKinds captureKinds(const TSQuery* query, CaptureKindMap captureKind) {
  CaptureKinds kinds(ts_query_capture_count(query));
  for (uint32_t i = 0; i < kinds.size(); ++i) {
    uint32_t length = 0;
    // Tree-sitter keeps a capture's dotted name whole, which is the form the maps compare.
    const char* name = ts_query_capture_name_for_id(query, i, &length);
    kinds[i] = captureKind(std::string_view(name, length));
  }
  return kinds;
}

void forEachColouredCapture(const TSQuery* query, TSQueryCursor* cursor, TSNode node,
                            std::optional<std::pair<uint32_t, uint32_t>> byteRange, const CaptureKinds& kinds,
                            const std::function<void(TSNode, HighlightKind)>& visit) {
  if (byteRange) {
    ts_query_cursor_set_byte_range(cursor, byteRange->first, byteRange->second);
  } else {
    ts_query_cursor_set_byte_range(cursor, 0, std::numeric_limits<uint32_t>::max());
  }
  ts_query_cursor_exec(cursor, query, node);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor, &match)) {
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const uint32_t index = match.captures[i].index;
      if (index < kinds.size() && kinds[index]) visit(match.captures[i].node, *kinds[index]);
    }
  }
}

}  // namespace quarn
