/*
 * Runs poppler's tools through the shell and picks the results out of their output with regular
 * expressions. Each page query limits the tool to one page and has it write to standard output,
 * which the final dash asks for.
 */
#include "support/PdfText.h"

#include <charconv>
#include <regex>

#include "support/CommandOutput.h"

namespace quarn::test {

namespace {

std::string quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

// Whatever the locale says about decimal points.
double number(const std::string& text) {
  // Stays 0 when the text doesn't start with a number.
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string pageRange(int page) { return " -f " + std::to_string(page) + " -l " + std::to_string(page) + " "; }

}  // namespace

int pdfPageCount(const std::filesystem::path& file) {
  // Error messages are discarded; a failed run prints no page line, so nothing matches and the
  // count is 0.
  const std::string info = commandOutput("pdfinfo " + quoted(file) + " 2>/dev/null");
  std::smatch match;
  static const std::regex pages(R"(Pages:\s+(\d+))");
  return std::regex_search(info, match, pages) ? std::stoi(match[1]) : 0;
}

std::string pdfPageText(const std::filesystem::path& file, int page) {
  return commandOutput("pdftotext -q -enc UTF-8" + pageRange(page) + quoted(file) + " -");
}

std::vector<PdfWord> pdfPageWords(const std::filesystem::path& file, int page) {
  const std::string html = commandOutput("pdftotext -q -enc UTF-8 -bbox" + pageRange(page) + quoted(file) + " -");
  // Groups 1 to 4 are the box and group 5 the word, kept as the HTML writes it, with entities such
  // as &amp; not decoded.
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    words.push_back({m[5], number(m[1]), number(m[2]), number(m[3]), number(m[4])});
  }
  return words;
}

}  // namespace quarn::test
