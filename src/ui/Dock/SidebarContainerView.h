#pragma once
// One dock region of a window: it shows one panel at a time, a switcher above it while the region
// holds several, and a button that pops the shown panel out into a floating window. The panels'
// views are borrowed: they move to another window's sidebar when the active window changes, and
// a sidebar gives back the one it shows before it goes. User actions are only reported; the
// layout and the dock decide. Main thread.
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Toolkit/ThemedLayerBackground.h"

class QTabBar;
class QToolButton;

namespace quarn {

class SidebarContainerView : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  struct Panel {
    // The panel's raw value.
    std::string id;
    std::string title;
    QPointer<QWidget> view;
    // What the content needs in height when the region is the bottom one.
    int minimumContentHeight = 0;
  };

  explicit SidebarContainerView(QWidget* parent = nullptr);
  ~SidebarContainerView() override;

  // Replaces the panels. The selection is `selected`, else the one shown now, when a panel has
  // that id; otherwise the first panel. A view that stays is never taken out and put back.
  void setPanels(std::vector<Panel> panels, std::optional<std::string> selected);
  // Puts the selected panel's view into the content area and takes the others out of it.
  void showSelectedPanel();
  // The switcher's action: an index outside the panels is ignored.
  void segmentChanged();
  void floatOutTapped();

  const std::vector<Panel>& panels() const { return panels_; }
  const std::optional<std::string>& selectedID() const { return selectedID_; }
  // The selected panel, or none.
  const Panel* selectedPanel() const;
  QTabBar* segmented() const { return segmented_; }
  QToolButton* floatButton() const { return floatButton_; }
  QWidget* contentArea() const { return contentArea_; }
  // With two panels or more the content starts under the switcher's row; with one it starts at
  // the top, under the float button.
  bool contentStartsBelowHeader() const { return panels_.size() >= 2; }
  // The switcher's row: the taller of the switcher and the float button, and 8 more.
  int headerHeight() const;

  std::function<void(const std::string& panelID)> onFloatOut;
  std::function<void(const std::string& panelID)> onSelectionChanged;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut();

  QWidget* contentArea_;
  QTabBar* segmented_;
  QToolButton* floatButton_;
  std::vector<Panel> panels_;
  std::optional<std::string> selectedID_;
};

}  // namespace quarn
