#pragma once
// Markdown inputs that make parsers slow (runs of delimiters without partners, deep nesting, long
// runs of markers, a table header of a column every few bytes), each made at any size, and the files holding them. The Markdown benchmark times
// the parser on them against cmark; the stall benchmark opens them in the reading lens.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quarn::bench {

struct MarkdownShape {
  const char* name;
  // The text at about `size` bytes.
  std::string (*make)(size_t size);
};

const std::vector<MarkdownShape>& markdownShapes();

// benchFolder()/markdown-shape-<index>-<size>.md holding the shape's text at `size` bytes.
std::filesystem::path markdownShapeFile(size_t index, size_t size);

}  // namespace quarn::bench
