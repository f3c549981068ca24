#pragma once
// The window as its ribbon sees it: its document, lenses, registry and the scoped target of
// commands. Main thread.
#include "ui/Ribbon/RibbonController.h"

namespace quarn {

class MainWindowController;

class WindowRibbonHost final : public RibbonHost {
 public:
  explicit WindowRibbonHost(MainWindowController& window) : window_(window) {}

  bool ribbonEnabled() const override;
  std::shared_ptr<const CommandRegistry> commandRegistry() const override;

  bool hasDocument() const override;
  RibbonDocumentIdentity documentIdentity() const override;
  bool isDirty() const override;
  bool hasSelection() const override;
  bool canFold() const override;
  // From the outline kept since the structure last changed: caret moves and edits flatten nothing.
  bool hasOutline() const override;
  RibbonDocType docType() const override;

  DocumentViewMode viewMode() const override;
  std::vector<RibbonLens> availableLenses() override;
  std::vector<QWidget*> lensControls(DocumentViewMode mode) override;
  void setViewMode(DocumentViewMode mode) override;

  void withCommandsScopedToWindow(const std::function<void()>& build) override;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
