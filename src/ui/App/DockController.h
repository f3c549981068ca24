#pragma once
// The application-wide dock as far as the document controller and the launch need it: which panels
// are stored as visible ("dock.<panel>.visible" in the defaults) and which window hosts the docked
// panels. It keeps the flags and shows nothing; the panels themselves come with the dock. Main
// thread.
#include <QPointer>
#include <array>
#include <memory>
#include <string>

namespace quarn {

class DefaultsStore;
class MainWindowController;

enum class DockPanel { navigator, assistant, inspector, perf, sql, shell };

class DockController {
 public:
  explicit DockController(std::shared_ptr<DefaultsStore> defaults);

  // "dock.navigator.visible" and so on.
  static std::string visibleKey(DockPanel panel);

  void show(DockPanel panel);
  void hide(DockPanel panel);
  bool isVisible(DockPanel panel) const;
  // Asks a visible panel to refresh its content.
  void refresh(DockPanel panel);
  // Hides the panel when it is visible and drops its content.
  void reset(DockPanel panel);
  // At launch: the inspector never comes back by itself.
  void clearPanelsThatDoNotRestore();
  // Once per launch: the panels stored as visible are shown again.
  void restorePersistedPanels();
  // Moves the docked panels to the window's layout, or to none.
  void activeWindowChanged(MainWindowController* window);
  MainWindowController* host() const { return host_; }

  // How often each panel was refreshed while visible, and whether the launch restore ran.
  int refreshCount(DockPanel panel) const { return refreshes_[size_t(panel)]; }
  bool restoredPanels() const { return restored_; }

 private:
  std::shared_ptr<DefaultsStore> defaults_;
  QPointer<MainWindowController> host_;
  std::array<int, 6> refreshes_{};
  bool restored_ = false;
};

}  // namespace quarn
