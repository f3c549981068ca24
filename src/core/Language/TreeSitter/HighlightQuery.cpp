#include "Language/TreeSitter/HighlightQuery.h"

#include <cstdio>
#include <limits>
#include <string>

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

QueryHandle loadHighlightQuery(const GrammarPack& pack, const ResourceLocator& resources) {
  if (!resources || !pack.language) return nullptr;
  std::optional<std::filesystem::path> file = resources(pack.highlightsResource, "scm");
  if (!file) return nullptr;
  std::optional<std::string> source = readWhole(*file);
  if (!source || source->size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  uint32_t errorOffset = 0;
  TSQueryError error = TSQueryErrorNone;
  return QueryHandle(ts_query_new(pack.language, source->data(), uint32_t(source->size()), &errorOffset, &error));
}

void forEachColouredCapture(const TSQuery* query, TSQueryCursor* cursor, TSNode node,
                            std::optional<std::pair<uint32_t, uint32_t>> byteRange, CaptureKindMap captureKind,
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
      uint32_t length = 0;
      // Tree-sitter keeps a capture's dotted name whole, which is the form the maps compare.
      const char* name = ts_query_capture_name_for_id(query, match.captures[i].index, &length);
      if (std::optional<HighlightKind> kind = captureKind(std::string_view(name, length)))
        visit(match.captures[i].node, *kind);
    }
  }
}

}  // namespace quarn
