/*
 * Ties each tree-sitter object to its matching delete function through unique_ptr, which calls the
 * deleter only for a non-null pointer; a pointer handed to one of these handles must not also be
 * deleted by hand, unless it is released first.
 */
#pragma once
// Owners of tree-sitter's objects, so that every early return frees what it made.
#include <tree_sitter/api.h>

#include <memory>

namespace quarn {

struct TSParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TSTreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct TSQueryDeleter {
  void operator()(TSQuery* query) const { ts_query_delete(query); }
};
struct TSQueryCursorDeleter {
  void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

using ParserHandle = std::unique_ptr<TSParser, TSParserDeleter>;
using TreeHandle = std::unique_ptr<TSTree, TSTreeDeleter>;
using QueryHandle = std::unique_ptr<TSQuery, TSQueryDeleter>;
using QueryCursorHandle = std::unique_ptr<TSQueryCursor, TSQueryCursorDeleter>;

}  // namespace quarn
