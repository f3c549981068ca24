#pragma once
// The inspector panel's content: the active document's facts as collapsible sections, refreshed
// when the dock asks. Collapsed sections are kept under "panel.inspector.<title>.collapsed".
#include <QWidget>
#include <memory>

namespace quarn {

class DefaultsStore;
class KeyValuePanelView;

class InspectorContentViewController final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kEmptyText = "No document.";

  explicit InspectorContentViewController(std::shared_ptr<DefaultsStore> defaults = nullptr, QWidget* parent = nullptr);

  KeyValuePanelView* panel() const { return panel_; }

 private:
  KeyValuePanelView* panel_ = nullptr;
};

}  // namespace quarn
