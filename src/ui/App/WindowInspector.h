#pragma once
// What the window's inspector and performance panels show of its document: a snapshot of the
// session, the lens, the edit state and the timings, assembled into sections. Main thread.
#include <optional>

#include "App/KeyValueSections.h"
#include "Model/ByteRange.h"

namespace quarn {

class MainWindowController;

class WindowInspector {
 public:
  explicit WindowInspector(const MainWindowController& window) : window_(window) {}

  // The inspector's sections; empty without a document.
  KeyValueSections inspectorState() const;
  // The performance panel's sections, a window without a document too.
  KeyValueSections perfStats() const;
  // The primary selection, low to high, while the text lens shows a non-empty one.
  std::optional<ByteRange> inspectableSelection() const;

 private:
  const MainWindowController& window_;
};

}  // namespace quarn
