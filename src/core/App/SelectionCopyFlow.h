#pragma once
// Copy and Cut of the editor's selections in a document window. The size is checked first (a
// selection beyond the clipboard's limit is refused before anything is read); the text is then read
// from a snapshot on the pool, since the bytes of a host's file arrive over ssh at the link's pace,
// with the progress banner and Cancel of the document tools. Only a whole copy reaches the
// clipboard, and a Cut deletes what it copied only once the copy has landed and only while the
// document and its selections are as they were. Main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/DocumentToolRuns.h"
#include "App/DocumentToolsHost.h"
#include "Clipboard/Pasteboard.h"
#include "Clipboard/SelectionClipboard.h"
#include "Format/FormatError.h"
#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class SelectionCopyFlow {
 public:
  SelectionCopyFlow(DocumentToolsHost& host, Pasteboard& pasteboard) : host_(host), pasteboard_(pasteboard) {}
  SelectionCopyFlow(const SelectionCopyFlow&) = delete;
  SelectionCopyFlow& operator=(const SelectionCopyFlow&) = delete;

  // Copies the non-empty selections, joined by line feeds in the order of the selection set, and
  // for a cut then deletes them as one "Cut". `settled` is called once, on the main thread, when
  // that has happened, been refused, failed or been cancelled; a copy still running is cancelled.
  void copy(bool cut, std::function<void()> settled);
  bool isRunning() const { return runs_.isRunning(); }
  // Stops the copy in progress: nothing is copied or cut, and it is settled at once.
  void cancel() { runs_.cancel(); }

  // The ranges' bytes joined by line feeds, read a chunk at a time; nothing when a range cannot be
  // read whole. Throws FormatCancelled once the run is cancelled. Any thread.
  static std::optional<std::string> readSelections(DocumentByteReader& document, const std::vector<ByteRange>& ranges,
                                                   const FormatRun& run);

  // Runs show their progress after this pause, so a quick one never flashes the banner.
  std::chrono::milliseconds progressDelay{300};
  // A selection larger than this is refused before anything is read.
  int64_t limit = SelectionClipboard::kMaxCopyBytes;

 private:
  DocumentToolsHost& host_;
  Pasteboard& pasteboard_;
  DocumentToolRuns runs_{host_};
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
