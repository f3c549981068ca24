#pragma once
// Reads printed PDF files back with poppler's command-line tools (Debian poppler-utils): the page
// count, a page's text, and its words with their boxes in points from the page's top left.
#include <filesystem>
#include <string>
#include <vector>

namespace quarn::test {

struct PdfWord {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// 0 when the file is not a PDF pdfinfo can read.
int pdfPageCount(const std::filesystem::path& file);
// The text of one page (1-based), in reading order.
std::string pdfPageText(const std::filesystem::path& file, int page);
std::vector<PdfWord> pdfPageWords(const std::filesystem::path& file, int page);

}  // namespace quarn::test
