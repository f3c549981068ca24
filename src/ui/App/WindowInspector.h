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

namespace quarn {

class EditorView;
class GrammarLoadMetrics;
class LensPresenter;

class WindowInspector {
 public:
  // The window as its inspector sees it.
  class Window {
   public:
    virtual ~Window() = default;
    // Its samples are read and kept on first use.
    virtual DocumentSession& session() const = 0;
    virtual const std::optional<RemoteDocumentContext>& remote() const = 0;
    virtual const DocumentIdentity& identity() const = 0;
    virtual const DocumentPerfMetrics& perf() const = 0;
    virtual std::shared_ptr<GrammarLoadMetrics> grammarMetrics() const = 0;
    virtual const LensPresenter& lensPresenter() const = 0;
    virtual DocumentViewMode viewMode() const = 0;
    virtual EditorView& editorView() const = 0;
    virtual bool isDirty() const = 0;
    virtual bool hasExternalConflict() const = 0;
    virtual bool canSaveInPlace() const = 0;
  };

  explicit WindowInspector(const Window& window) : window_(window) {}

  // The inspector's sections; empty without a document.
  KeyValueSections inspectorState() const;
  // The performance panel's sections, a window without a document too.
  KeyValueSections perfStats() const;
  // The primary selection, low to high, while the text lens shows a non-empty one.
  std::optional<ByteRange> inspectableSelection() const;

 private:
  const Window& window_;
};

}  // namespace quarn
