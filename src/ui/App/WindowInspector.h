#pragma once
// What the window's inspector and performance panels show of its document: a snapshot of the
// session, the lens, the edit state and the timings, assembled into sections. Main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "App/KeyValueSections.h"
#include "Model/ByteRange.h"
#include "Model/DocumentViewMode.h"
#include "Remote/RemoteDocumentContext.h"
#include "ui/App/WindowContext.h"

namespace quarn {

class WindowDiskHost;
class WindowSaving;
class GrammarLoadMetrics;

class WindowInspector {
 public:
  // The window as its inspector sees it.
  class Window {
   public:
    virtual ~Window() = default;
    virtual std::shared_ptr<GrammarLoadMetrics> grammarMetrics() const = 0;
  };

  WindowInspector(const WindowContext& context, const WindowSaving& saving, const WindowDiskHost& disk,
                  const Window& window)
      : context_(context), saving_(saving), disk_(disk), window_(window) {}

  // The inspector's sections; empty without a document.
  KeyValueSections inspectorState() const;
  // The performance panel's sections, a window without a document too.
  KeyValueSections perfStats() const;
  // The primary selection, low to high, while the text lens shows a non-empty one.
  std::optional<ByteRange> inspectableSelection() const;

 private:
  const WindowContext& context_;
  const WindowSaving& saving_;
  const WindowDiskHost& disk_;
  const Window& window_;
};

}  // namespace quarn
