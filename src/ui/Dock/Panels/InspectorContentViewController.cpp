/*
 * Wraps a single key/value view that fills the widget edge to edge.
 */
#include "ui/Dock/Panels/InspectorContentViewController.h"

#include <QVBoxLayout>

#include "ui/Dock/Panels/KeyValuePanelView.h"

namespace quarn {

InspectorContentViewController::InspectorContentViewController(std::shared_ptr<DefaultsStore> defaults, QWidget* parent)
    : QWidget(parent), panel_(new KeyValuePanelView(std::move(defaults), this)) {
  // Set before any sections arrive, because their collapsed state is looked up under this key.
  panel_->persistenceKey = "inspector";
  panel_->setEmptyText(QString::fromUtf8(kEmptyText));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
}

}  // namespace quarn
