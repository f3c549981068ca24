#pragma once
// Re-reading the window's file in another encoding and converting its document to UTF-8. Main
// thread.
#include <cstdint>
#include <functional>
#include <string>

#include "Encoding/DetectedEncoding.h"

namespace quarn {

class MainWindowController;

class WindowEncodings {
 public:
  explicit WindowEncodings(MainWindowController& window) : window_(window) {}

  // Reads the file again in the encoding, once unsaved changes are settled.
  void reopen(DetectedEncoding encoding);
  // "Reopen with Encoding": a pop-up of the seven encodings; Reopen re-reads the file in the chosen one.
  void promptReopenWithEncoding();
  // A provider and buffer, not UTF-8 already, not locked by the user, and a writable or absent file.
  bool canConvertToUTF8() const;
  // Decodes the whole file in its encoding into an in-memory UTF-8 document on the same path,
  // marked as edited. Unsaved changes are settled first; the read is confirmed through
  // `confirmWholeRead` (the window's own question when empty).
  using WholeReadConfirmation = std::function<bool(int64_t byteCount, const std::string& action)>;
  void convertToUTF8(const WholeReadConfirmation& confirmWholeRead = {});
  // Marks the document edited now, or as soon as its editing controller exists.
  void markDocumentDirtyWhenEditable();

 private:
  MainWindowController& window_;
};

}  // namespace quarn
