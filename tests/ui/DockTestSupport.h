/*
 * Gives a test the two halves of a dock to work with: a layout inside a shown window, and one
 * countable descriptor for each panel. registerCountingPanels shares each descriptor between the
 * dock and the returned vector, so the test drives the dock and then reads the counters on the
 * same objects. HostWindow::shown reads back which panels a side displays.
 */
#pragma once
// Stand-in panels for the dock's tests: a plain widget as content, each hook counted, and the
// sizes and refresh policies the real panels have.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/App/DockController.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/Dock/DockPanelDescriptor.h"

namespace quarn::test {

class CountingPanelDescriptor : public LazyContentDockPanelDescriptor<QWidget> {
 public:
  explicit CountingPanelDescriptor(DockPanel panel) : panel_(panel) {}

  DockPanel panel() const override { return panel_; }
  QSize floatingSize() const override {
    switch (panel_) {
      case DockPanel::navigator: return {300, 620};
      case DockPanel::assistant: return {400, 640};
      case DockPanel::inspector: return {300, 520};
      case DockPanel::perf: return {300, 460};
      case DockPanel::sql: return {640, 420};
      case DockPanel::shell: return {640, 200};
    }
    // Reached only by a value the switch does not name.
    return {300, 400};
  }
  // Read on each call, so a test can change sqlMinimumHeight after the descriptor is registered.
  int minimumDockedHeight() const override { return panel_ == DockPanel::sql ? sqlMinimumHeight : 0; }
  DockPanelRefreshPolicy refreshPolicy() const override {
    return panel_ == DockPanel::navigator || panel_ == DockPanel::assistant ? DockPanelRefreshPolicy::always
                                                                            : DockPanelRefreshPolicy::whenVisible;
  }
  LazyPanelContent<QWidget>& lazyContent() override { return content; }
  void willShow() override { ++willShowCount; }
  void didHide() override { ++didHideCount; }
  void didBecomeKey() override { ++didBecomeKeyCount; }
  void refresh() override { ++refreshCount; }

  int willShowCount = 0, didHideCount = 0, didBecomeKeyCount = 0, refreshCount = 0, madeCount = 0;
  int sqlMinimumHeight = 280;
  // The maker captures this, so it is tied to the address of its descriptor;
  // registerCountingPanels keeps each one in place behind a shared_ptr.
  LazyPanelContent<QWidget> content{[this] {
    ++madeCount;
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(QString::fromUtf8(toString(panel_).data(), qsizetype(toString(panel_).size())));
    return widget;
  }};

 private:
  DockPanel panel_;
};

// A shown window around a layout, as a document window holds one.
struct HostWindow {
  explicit HostWindow(std::shared_ptr<DefaultsStore> defaults, QSize size = {1000, 700})
      : layout(std::make_shared<DockLayoutController>(std::move(defaults))) {
    auto* rows = new QVBoxLayout(&window);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(layout->editorSplitView());
    window.resize(size);
    window.show();
    // EXPECT rather than ASSERT, because a constructor cannot contain the return that a fatal
    // assertion needs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  SidebarContainerView& sidebar(DockSide side) const { return *layout->sidebar(side); }
  std::vector<std::string> shown(DockSide side) const {
    std::vector<std::string> ids;
    // A hidden sidebar counts as showing nothing, even if its panel list is not empty.
    if (sidebar(side).isHidden()) return ids;
    for (const auto& panel : sidebar(side).panels()) ids.push_back(panel.id);
    return ids;
  }

  QWidget window;
  // Declared after the window, so this reference is dropped before the window is destroyed.
  std::shared_ptr<DockLayoutController> layout;
};

// One counting descriptor per panel, registered with the dock, in case order.
inline std::vector<std::shared_ptr<CountingPanelDescriptor>> registerCountingPanels(DockController& dock) {
  std::vector<std::shared_ptr<CountingPanelDescriptor>> panels;
  for (DockPanel panel : kAllDockPanels) {
    panels.push_back(std::make_shared<CountingPanelDescriptor>(panel));
    dock.registerDescriptor(panels.back());
  }
  return panels;
}

}  // namespace quarn::test
