/*
 * Turns a snapshot of metrics into titled sections of text rows. The process section is there in
 * every report, the document and timing sections need both a provider and a buffer, and the
 * highlighting section needs a grammar load.
 */
#include "App/DocumentPerfReporter.h"

#include <unistd.h>

#include <charconv>
#include <fstream>

#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"

namespace quarn {

std::string DocumentPerfReporter::fixed(double value, int digits) {
  char buffer[64];
  // to_chars ignores the locale and writes no terminating zero, so the string ends at result.ptr;
  // 2.26 with one digit gives "2.3".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  return std::string(buffer, result.ptr);
}

uint64_t DocumentPerfReporter::residentMemoryBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  // Both numbers count pages; the first, the total size, is read only to get to the second.
  if (!(statm >> size >> resident)) return 0;
  long pageSize = ::sysconf(_SC_PAGESIZE);
  return pageSize > 0 ? resident * uint64_t(pageSize) : 0;
}

KeyValueSections DocumentPerfReporter::report() const {
  KeyValueSections report;
  report.sections.push_back(
      {"Process", {{"Resident memory", fixed(double(snapshot.residentMemoryBytes) / 1'048'576.0, 1) + " MB"}}});

  if (snapshot.provider && snapshot.buffer) {
    bool complete = snapshot.buffer->index() && snapshot.buffer->index()->isFinished();
    report.sections.push_back(
        {"Document",
         {{"File size", DisplayText::fileSize(int64_t(snapshot.provider->byteCount()))},
          {"Indexed lines", DisplayText::grouped(snapshot.buffer->lineCount(), snapshot.numberLocale)},
          {"Line index", complete ? "complete" : "scanning…"}}});
    KeyValueSections::Section timing{"Timing", {}};
    timing.rows.push_back({"Open → ready", snapshot.openToReadyMs ? fixed(*snapshot.openToReadyMs, 1) + " ms" : "—"});
    if (snapshot.decompressMs) timing.rows.push_back({"· decompress", fixed(*snapshot.decompressMs, 1) + " ms"});
    // A measured time wins; without one, a finished index shows a dash and a missing or unfinished
    // one shows as scanning.
    std::string indexScan = snapshot.indexScanMs ? fixed(*snapshot.indexScanMs, 0) + " ms"
                            : complete           ? "—"
                                                 : "scanning…";
    timing.rows.push_back({"Index scan", indexScan});
    report.sections.push_back(std::move(timing));
  }

  if (snapshot.grammarLoad) {
    std::string name = snapshot.grammarLoad->name;
    // Erases every occurrence, 8 being the length of the searched text, so "CGrammarJson" would
    // become "Json".
    for (size_t at; (at = name.find("CGrammar")) != std::string::npos;) name.erase(at, 8);
    report.sections.push_back(
        {"Highlighting",
         {{"Last grammar", name}, {"Grammar dlopen", fixed(snapshot.grammarLoad->milliseconds, 1) + " ms"}}});
  }
  return report;
}

}  // namespace quarn
