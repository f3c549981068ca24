/*
 * Holds a table of named generators for Markdown that is hard to parse, and writes the text of one
 * of them to a file on request. Most generators repeat a short unit up to the size, so the result
 * can run slightly over it. A shape is addressed by its position in the table, which also goes
 * into the file name.
 */
#include "support/MarkdownShapes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "support/BenchFiles.h"

namespace quarn::bench {

namespace {

// Appends whole units only: four bytes of unit and a size of 10 give 12 bytes. The extra reserve
// covers that overshoot.
std::string repeated(std::string_view unit, size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

// A table whose header holds a column every four bytes: "|a" above "|-".
std::string wideHeader(size_t n) {
  // Each column takes two bytes in both lines, and the last four bytes close them: 100 bytes hold
  // 24 columns. The minimum of 2 keeps the subtraction from reaching zero columns.
  const size_t columns = std::max<size_t>(n / 4, 2) - 1;
  std::string text;
  text.reserve(4 * columns + 4);
  for (size_t c = 0; c < columns; ++c) text += "|a";
  text += "|\n";
  for (size_t c = 0; c < columns; ++c) text += "|-";
  return text + "|\n";
}

std::string nestedItems() {
  std::string text;
  // The 80 markers take 160 bytes, so the shapes that follow this with lines indented by 170
  // spaces reach past all of them.
  for (int k = 0; k < 80; ++k) text += "- ";
  return text + "a\n";
}

}  // namespace

const std::vector<MarkdownShape>& markdownShapes() {
  // Add new shapes at the end: moving one changes its index, and a kept file would then hold
  // another shape's text. Sizes must be at least 1, because some shapes subtract one.
  static const std::vector<MarkdownShape> shapes = {
      {"line of >", [](size_t n) { return std::string(n, '>'); }},
      {"nested - ", [](size_t n) { return repeated("- ", n) + "x"; }},
      {"[", [](size_t n) { return std::string(n, '['); }},
      {"*", [](size_t n) { return std::string(n, '*'); }},
      {"`", [](size_t n) { return std::string(n, '`'); }},
      {"nested brackets", [](size_t n) { return std::string(n / 2, '[') + std::string(n / 2, ']'); }},
      // The same runs inside a paragraph, where the inline rules see them.
      {"paragraph of [", [](size_t n) { return "x" + std::string(n - 1, '['); }},
      {"paragraph of *", [](size_t n) { return "x" + std::string(n - 1, '*'); }},
      {"paragraph of `", [](size_t n) { return "x" + std::string(n - 1, '`'); }},
      {"runs of *a", [](size_t n) { return repeated("*a", n); }},
      {"emphasis openers _a", [](size_t n) { return repeated("_a ", n); }},
      {"lines of *", [](size_t n) { return repeated("*\n", n); }},
      {"image openers", [](size_t n) { return repeated("![", n); }},
      {"unclosed links", [](size_t n) { return repeated("[a](b", n); }},
      {"fence lines", [](size_t n) { return repeated("```\n", n); }},
      {"backtick runs growing",
       [](size_t n) {
         std::string text;
         // No two runs have the same length, so no run can close another as a code span. A size of
         // 8 gives runs of one, two and three backticks, 9 bytes in all.
         for (size_t run = 1; text.size() < n; ++run) text += "e" + std::string(run, '`');
         return text;
       }},
      {"quote lines past the cap", [](size_t n) { return repeated(std::string(80, '>') + " a\n", n); }},
      {"lines in nested items", [](size_t n) { return nestedItems() + repeated(std::string(170, ' ') + "b\n", n); }},
      {"blank lines in nested items",
       [](size_t n) { return nestedItems() + repeated(std::string(64, '\n') + std::string(170, ' ') + "b\n", n); }},
      // Openers each closed by the next one, in one paragraph.
      {"runs of `a", [](size_t n) { return repeated("`a", n).substr(0, n); }},
      {"runs of ~~a", [](size_t n) { return repeated("~~a", n).substr(0, n); }},
      {"runs of _a_b", [](size_t n) { return repeated("_a_b", n).substr(0, n); }},
      {"wide table header", wideHeader},
  };
  return shapes;
}

std::filesystem::path markdownShapeFile(size_t index, size_t size) {
  const std::string name = "markdown-shape-" + std::to_string(index) + "-" + std::to_string(size) + ".md";
  return generatedFile(name, [&](const std::filesystem::path& path) {
    // The index must be within the table, as it is not checked. The text is built only when the
    // file does not exist yet.
    const std::string text = markdownShapes()[index].make(size);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  });
}

}  // namespace quarn::bench
