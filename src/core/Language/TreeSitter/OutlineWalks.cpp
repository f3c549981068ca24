/*
 * Builds outline forests from tree-sitter nodes with explicit stacks of frames, one frame for each
 * node whose children are being read. The symbol and named-container walks hand a describing
 * lambda to one shared loop; the key and value walk has its own, since it goes down only into
 * objects and arrays. In both loops an entry with children to read waits in its frame until they
 * are done, then joins the entries of the frame that collects it. A spent budget stops the reading
 * of children but still closes the open frames, so entries already begun are kept.
 */
#include "Language/TreeSitter/OutlineWalks.h"

#include <utility>
#include <vector>

#include "Language/TreeSitter/Rules/NodeLabelAdapter.h"
#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

namespace {

// What is known of an entry when its node is reached. OutlineNode takes its children in its
// constructor and is held const, so these values wait here until the children are finished.
struct PendingEntry {
  std::string label;
  int64_t byteOffset = 0;
  int64_t line = 0;
  std::optional<SymbolKind> kind = std::nullopt;
  std::optional<ByteRange> selectionRange = std::nullopt;
};

int64_t startRow(TSNode node) { return int64_t(ts_node_start_point(node).row); }

// The walk shared by the symbol and named-container outlines. `describe(child, context)` says whether
// a named child becomes an entry (spending budget) and with which context its own children are
// walked; any other child is walked in the current context and what it yields is lifted.
template <class Context, class Describe>
OutlineForest liftingWalk(TSNode root, Context rootContext, int64_t& budget, Describe describe) {
  struct Frame {
    NamedChildren children;
    Context context;
    size_t collector;  // the frame whose entries receive the entries made below this one
    std::optional<PendingEntry> entry;
    size_t outputTo = 0;  // for an entry's frame: where its finished entry goes
    OutlineForest entries;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{NamedChildren(root), rootContext, 0, std::nullopt, 0, {}});
  while (true) {
    // A spent budget looks like a node without further children, so the frames unwind from here
    // and unfinished entries are still delivered with what they have.
    std::optional<TSNode> child = budget > 0 ? frames.back().children.next() : std::nullopt;
    if (!child) {
      Frame& done = frames.back();
      if (frames.size() == 1) return std::move(done.entries);
      if (done.entry) {
        PendingEntry& e = *done.entry;
        auto node = std::make_shared<const OutlineNode>(std::move(e.label), e.byteOffset, e.line,
                                                        std::move(done.entries), e.kind, e.selectionRange);
        // Read before pop_back, which destroys the frame that `done` refers to. The index stays
        // valid, as it belongs to a frame further down the stack.
        size_t outputTo = done.outputTo;
        frames.pop_back();
        frames[outputTo].entries.push_back(std::move(node));
      } else {
        frames.pop_back();
      }
      continue;
    }
    size_t parent = frames.size() - 1;
    size_t collector = frames[parent].collector;
    if (std::optional<std::pair<PendingEntry, Context>> made = describe(*child, frames[parent].context)) {
      --budget;
      // frames.size() is taken before the push, so it is the new frame's own index: the entry
      // collects for itself and later goes to its parent's collector. With a class whose body
      // holds a method, the root is 0, the class 1 (output 0), the body 2 (collector 1) and the
      // method 3 (output 1), so the method lands in the class.
      frames.push_back(
          Frame{NamedChildren(*child), std::move(made->second), frames.size(), std::move(made->first), collector, {}});
    } else {
      Context context = frames[parent].context;
      frames.push_back(Frame{NamedChildren(*child), std::move(context), collector, std::nullopt, 0, {}});
    }
  }
}

// Without a kind, as for symbols outside any entry when the caller gave no parent kind, a function
// stays a function.
bool ownsMethods(std::optional<SymbolKind> kind) {
  if (!kind) return false;
  switch (*kind) {
    case SymbolKind::class_:
    case SymbolKind::struct_:
    case SymbolKind::enum_:
    case SymbolKind::interface:
    case SymbolKind::extension: return true;
    default: return false;
  }
}

bool hasTypeIn(TSNode node, const NodeTypeSet& types) { return types.find(nodeType(node)) != types.end(); }

}  // namespace

OutlineForest SymbolOutlineWalk::nodes(TSNode of, std::optional<SymbolKind> parentKind) {
  using Context = std::optional<SymbolKind>;
  // The budget member goes in by reference, so a further call on the same walk has only what this
  // one left.
  return liftingWalk<Context>(
      of, parentKind, budget, [&](TSNode child, Context parent) -> std::optional<std::pair<PendingEntry, Context>> {
        // The type set is asked first, so the rule runs only on listed types. A listed node in
        // which the rule finds no symbol is walked like any other.
        if (!hasTypeIn(child, types)) return std::nullopt;
        std::optional<SymbolDescriptor> found = symbol(NodeLabelAdapter(child), reader);
        if (!found) return std::nullopt;
        // The context is the kind of the nearest enclosing entry, since nodes that make no entry
        // pass it on. A function in a class becomes a method; one nested in that method sees
        // `method` and stays a function.
        SymbolKind kind = found->kind == SymbolKind::function && ownsMethods(parent) ? SymbolKind::method : found->kind;
        int64_t offset = found->nameRange ? found->nameRange->lower : int64_t(ts_node_start_byte(child));
        PendingEntry entry{std::move(found->label), offset, startRow(child), kind, found->nameRange};
        return std::pair{std::move(entry), Context(kind)};
      });
}

OutlineForest NamedContainerOutlineWalk::nodes(TSNode of) {
  struct None {};
  return liftingWalk<None>(of, None{}, budget, [&](TSNode child, None) -> std::optional<std::pair<PendingEntry, None>> {
    if (!hasTypeIn(child, types)) return std::nullopt;
    std::string text = label(NodeLabelAdapter(child), reader).value_or(std::string(nodeType(child)));
    return std::pair{PendingEntry{std::move(text), int64_t(ts_node_start_byte(child)), startRow(child)}, None{}};
  });
}

std::optional<std::string> pairKeyLabel(TSNode pair, const KeyValueShape& shape, DocumentByteReader& reader) {
  TSNode key = ts_node_child_by_field_name(pair, shape.pair.keyField.data(), uint32_t(shape.pair.keyField.size()));
  if (ts_node_is_null(key)) return std::nullopt;
  std::optional<std::string> text = boundedText(reader, nodeByteRange(key), kLabelByteLimit);
  // The length check keeps a lone quote mark from counting as both ends; `""` gives an empty
  // label.
  if (text && text->size() >= 2 && text->front() == '"' && text->back() == '"')
    return text->substr(1, text->size() - 2);
  return text;
}

OutlineForest KeyValueOutlineWalk::nodes(TSNode ofValue) {
  // The object or array a value holds, looking through the shape's wrappers; nothing for a scalar.
  auto containerIn = [&](TSNode node) -> std::optional<TSNode> {
    while (true) {
      // Goes down one level per pass until it meets a container or a dead end: a block_node around
      // a block_mapping yields the mapping on the second pass.
      std::string_view type = nodeType(node);
      if (type == shape.objectType || type == shape.arrayType) return node;
      if (shape.wrapperTypes.find(type) == shape.wrapperTypes.end()) return std::nullopt;
      // Anchors, tags and comments sit beside the wrapped value.
      std::optional<TSNode> inner;
      NamedChildren children(node);
      while (std::optional<TSNode> child = children.next()) {
        std::string_view childType = nodeType(*child);
        if (childType == shape.objectType || childType == shape.arrayType ||
            shape.wrapperTypes.find(childType) != shape.wrapperTypes.end()) {
          inner = child;
          break;
        }
      }
      if (!inner) return std::nullopt;
      node = *inner;
    }
  };
  struct Frame {
    NamedChildren children;
    bool isArray;
    int64_t index = 0;  // of the next named child, for array elements
    std::optional<PendingEntry> entry;
    OutlineForest entries;
  };
  std::optional<TSNode> top = containerIn(ofValue);
  if (!top) return {};
  std::vector<Frame> frames;
  frames.push_back(Frame{NamedChildren(*top), nodeType(*top) == shape.arrayType, 0, std::nullopt, {}});
  while (true) {
    // This reference dies when `frames` grows or shrinks, so nothing may use it after the push or
    // pop below.
    Frame& frame = frames.back();
    std::optional<TSNode> child = budget > 0 ? frame.children.next() : std::nullopt;
    if (!child) {
      if (frames.size() == 1) return std::move(frame.entries);
      PendingEntry& e = *frame.entry;
      auto node =
          std::make_shared<const OutlineNode>(std::move(e.label), e.byteOffset, e.line, std::move(frame.entries));
      frames.pop_back();
      frames.back().entries.push_back(std::move(node));
      continue;
    }
    std::optional<TSNode> value;
    PendingEntry entry{"", int64_t(ts_node_start_byte(*child)), startRow(*child)};
    if (frame.isArray) {
      entry.label = "[" + std::to_string(frame.index++) + "]";
      value = child;
    } else {
      if (nodeType(*child) != shape.pair.type) continue;
      entry.label = pairKeyLabel(*child, shape, reader).value_or("?");
      TSNode found =
          ts_node_child_by_field_name(*child, shape.pair.valueField.data(), uint32_t(shape.pair.valueField.size()));
      if (!ts_node_is_null(found)) value = found;
    }
    // Scalars cost budget too. `{"a": [1, 2]}` makes three entries, a, [0] and [1]; with a budget
    // of 2 the walk ends after [0] and still returns a holding it.
    --budget;
    std::optional<TSNode> container = value ? containerIn(*value) : std::nullopt;
    if (container) {
      frames.push_back(
          Frame{NamedChildren(*container), nodeType(*container) == shape.arrayType, 0, std::move(entry), {}});
    } else {
      frame.entries.push_back(
          std::make_shared<const OutlineNode>(std::move(entry.label), entry.byteOffset, entry.line));
    }
  }
}

}  // namespace quarn
