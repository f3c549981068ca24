/*
 * Answers the ribbon by asking the window's session, saving, lens presenter and text binding on
 * each call. Nothing but the window reference is kept, so the window has to outlive this object.
 * Changes go the other way through setViewMode() and the command scope.
 */
#include "ui/App/WindowRibbonHost.h"

#include "Model/PieceTableBuffer.h"
#include "Settings/ViewPreferences.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowSaving.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

bool WindowRibbonHost::ribbonEnabled() const { return window_.viewPreferences().ribbonEnabled(); }

std::shared_ptr<const CommandRegistry> WindowRibbonHost::commandRegistry() const {
  // The registry is held weakly, so this is null once its owner is gone.
  return window_.commands().registry.lock();
}

bool WindowRibbonHost::hasDocument() const { return window_.session.documentBuffer != nullptr; }

RibbonDocumentIdentity WindowRibbonHost::documentIdentity() const {
  const std::optional<std::filesystem::path>& url = window_.session.fileURL;
  return {window_.session.documentBuffer, url ? std::optional(url->string()) : std::nullopt};
}

bool WindowRibbonHost::isDirty() const { return window_.saving().isDirty(); }

bool WindowRibbonHost::hasSelection() const { return window_.hasNonEmptySelection(); }

bool WindowRibbonHost::canFold() const { return window_.textBinding().canFold(); }

bool WindowRibbonHost::hasOutline() const { return !window_.textBinding().symbolOutline().empty(); }

RibbonDocType WindowRibbonHost::docType() const {
  // The bytes view is binary whatever the text binding would answer, so the mode is tested first.
  if (viewMode() == DocumentViewMode::bytes) return RibbonDocType::binary;
  return window_.textBinding().docTypeForOutline();
}

DocumentViewMode WindowRibbonHost::viewMode() const { return window_.viewMode(); }

std::vector<RibbonLens> WindowRibbonHost::availableLenses() { return window_.lensPresenter().availableRibbonLenses(); }

std::vector<QWidget*> WindowRibbonHost::lensControls(DocumentViewMode mode) {
  LensMode* lens = window_.lensPresenter().registry().lens(mode);
  // A mode without a registered lens gives an empty list.
  return lens ? lens->ribbonItems() : std::vector<QWidget*>{};
}

void WindowRibbonHost::setViewMode(DocumentViewMode mode) { window_.setViewMode(mode); }

void WindowRibbonHost::withCommandsScopedToWindow(const std::function<void()>& build) {
  if (!window_.documentController) return build();
  // Named so that it lives until build() has returned or thrown; an unnamed temporary would be
  // destroyed before build() ran.
  DocumentController::ScopedTarget scoped(*window_.documentController, &window_);
  build();
}

}  // namespace quarn
