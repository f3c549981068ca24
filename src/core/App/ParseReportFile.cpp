/*
 * Registers a parse observer that turns each report into one text line and appends it to the named
 * file, which is opened and closed again for every report.
 */
#include "App/ParseReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Language/TreeSitter/TreeSitterHighlighter.h"

namespace quarn::ParseReportFile {

namespace {

std::string line(const TreeSitterHighlighter::ParseReport& report) {
  const std::string size = std::to_string(report.documentBytes);
  // A refusal replaces the tree figures. A 100-byte document with a 900-byte tree and a 1500-byte
  // peak otherwise gives "tree 100 900 1500".
  if (report.refusal) return "none " + size + " " + *report.refusal;
  return "tree " + size + " " + std::to_string(report.treeBytes) + " " + std::to_string(report.peakBytes) +
         (report.syntaxErrors ? " errors" : "");
}

}  // namespace

void installFromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (!value || !*value) return;
  TreeSitterHighlighter::setParseObserverForTesting(
      [path = std::string(value)](const TreeSitterHighlighter::ParseReport& report) {
        const std::string text = line(report) + "\n";
        // O_APPEND places each write at the file's current end, so earlier reports are kept. If
        // the open fails, the report is dropped.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        // One short write: a reader never sees half a line.
        [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
        ::close(fd);
      });
}

}  // namespace quarn::ParseReportFile
