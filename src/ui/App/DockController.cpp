#include "ui/App/DockController.h"

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "ui/App/MainWindowController.h"

namespace quarn {

DockController::DockController(std::shared_ptr<DefaultsStore> defaults) : defaults_(std::move(defaults)) {}

std::string DockController::visibleKey(DockPanel panel) {
  static constexpr const char* names[] = {"navigator", "assistant", "inspector", "perf", "sql", "shell"};
  return std::string("dock.") + names[size_t(panel)] + ".visible";
}

// Windows refresh their ribbons when a panel comes or goes.
void DockController::show(DockPanel panel) {
  defaults_->set(visibleKey(panel), true);
  NotificationCenter::defaultCenter().post(kDockVisibilityChangedNotification);
}

void DockController::hide(DockPanel panel) {
  defaults_->set(visibleKey(panel), false);
  NotificationCenter::defaultCenter().post(kDockVisibilityChangedNotification);
}

bool DockController::isVisible(DockPanel panel) const { return defaults_->boolean(visibleKey(panel)).value_or(false); }

void DockController::refresh(DockPanel panel) {
  if (isVisible(panel)) ++refreshes_[size_t(panel)];
}

void DockController::reset(DockPanel panel) {
  if (isVisible(panel)) hide(panel);
}

void DockController::clearPanelsThatDoNotRestore() { hide(DockPanel::inspector); }

void DockController::restorePersistedPanels() { restored_ = true; }

void DockController::activeWindowChanged(MainWindowController* window) { host_ = window; }

}  // namespace quarn
