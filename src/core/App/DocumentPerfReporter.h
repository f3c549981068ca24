#pragma once
// The performance panel's content from one reading of the window's metrics: the process's memory,
// the document's size and line index, the open and index timings and the load of the document's
// grammar. Timings are written with a "." whatever the user's locale; counts are grouped for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "App/KeyValueSections.h"
#include "Language/TreeSitter/GrammarLoader.h"

namespace quarn {

class ContentProvider;
class PieceTableBuffer;

struct DocumentPerfSnapshot {
  std::shared_ptr<ContentProvider> provider;
  std::shared_ptr<PieceTableBuffer> buffer;
  std::optional<double> openToReadyMs;
  std::optional<double> decompressMs;
  std::optional<double> indexScanMs;
  // The load of the grammar library that highlights the document as shown; none when no grammar
  // library does (plain text, a lens without highlighting, a grammar linked in).
  std::optional<GrammarLoad> grammarLoad;
  // Counts are grouped for this locale (DisplayText::grouped); empty groups as English does.
  std::string numberLocale;
  // The process's resident memory; 0 when it could not be read.
  uint64_t residentMemoryBytes = 0;
};

class DocumentPerfReporter {
 public:
  explicit DocumentPerfReporter(DocumentPerfSnapshot snapshot) : snapshot(std::move(snapshot)) {}
  KeyValueSections report() const;

  // Resident pages of /proc/self/statm times the page size; 0 when it cannot be read.
  static uint64_t residentMemoryBytes();
  // printf's "%.<digits>f" with a "." in any locale.
  static std::string fixed(double value, int digits);

  DocumentPerfSnapshot snapshot;
};

}  // namespace quarn
