// The window's side of the dock: its layout of regions around the editor area, which the dock
// fills while this window is the active one.
#include "UI/Docking/DockStore.h"
#include "platform/DefaultsStore.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Dock/DockLayoutController.h"

namespace quarn {

QSplitter* MainWindowController::dockLayout() const { return dockLayout_->editorSplitView(); }

void MainWindowController::installDockLayout() {
  std::shared_ptr<DefaultsStore> defaults =
      services_.defaults ? services_.defaults : JSONFileDefaultsStore::memoryOnly("This window keeps no settings.");
  dockLayout_ = std::make_shared<DockLayoutController>(defaults);
  dockLayout_->editorSplitView()->setParent(dropTarget_);
  centerContainer_ = dockLayout_->centerContainer();

  QPointer<MainWindowController> window(this);
  dockLayout_->onFloatOut = [window](const std::string& id) {
    std::optional<DockPanel> panel = fromString<DockPanel>(id);
    if (window && window->documentController && panel)
      window->documentController->dock().setPlacement(*panel, Placement::floating);
  };
  dockLayout_->onPanelSelected = [defaults](DockSide side, const std::string& id) {
    defaults->set(DockStore::selectedKey(side), id);
  };
}

}  // namespace quarn
