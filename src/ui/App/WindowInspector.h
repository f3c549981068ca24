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
struct WindowServices;

class WindowInspector {
 public:
  WindowInspector(const WindowContext& context, const WindowSaving& saving, const WindowDiskHost& disk,
                  const WindowServices& services)
      : context_(context), saving_(saving), disk_(disk), services_(services) {}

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
  const WindowServices& services_;
};

}  // namespace quarn
