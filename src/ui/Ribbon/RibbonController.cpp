/*
 * Each refresh turns the window's answers into ribbon entries and a key, has the views built, and
 * adds their states to the key before the tracker judges whether anything changed. The dirty and
 * selection states stored on the way let later edits and caret moves stop early. Clicks and width
 * changes lead back here through guarded pointers.
 */
#include "ui/Ribbon/RibbonController.h"

#include <algorithm>

#include "Commands/CommandRegistry.h"
#include "ui/Ribbon/LensRibbonView.h"
#include "ui/Ribbon/RibbonBuilder.h"

namespace quarn {

RibbonController::RibbonController(std::unique_ptr<RibbonHost> host, QWidget* stripParent)
    : host_(std::move(host)), strip_(new LensRibbonView(stripParent)) {
  setShown(false);
  // The strip belongs to its parent widget and can outlive the controller, so its callback checks
  // that the controller still exists.
  QPointer<RibbonController> controller(this);
  strip_->onAvailableWidthChange = [controller] {
    if (controller) controller->widthChanged();
  };
}

RibbonController::~RibbonController() = default;

void RibbonController::refresh() {
  if (!strip_) return;
  std::shared_ptr<const CommandRegistry> registry = host_->commandRegistry();
  if (!host_->ribbonEnabled() || !registry || !host_->hasDocument()) {
    // Switched on again, the ribbon installs fresh views.
    tracker_ = {};
    setShown(false);
    return;
  }
  const bool dirty = host_->isDirty();
  const bool selection = host_->hasSelection();
  tracker_.lastDirty = dirty;
  tracker_.lastHasSelection = selection;
  const RibbonState state{dirty, host_->canFold(), host_->hasOutline(), selection};
  const DocumentViewMode mode = host_->viewMode();
  RibbonLayoutKey key;
  key.document = host_->documentIdentity();
  key.viewMode = mode;
  key.docType = host_->docType();
  key.state = state;
  key.availableLenses = host_->availableLenses();
  const std::vector<RibbonEntry> entries = RibbonModel::resolve(mode, key.docType, state, key.availableLenses);

  std::vector<QWidget*> controls = host_->lensControls(mode);
  // Nulls go before the builder counts the controls, as its slots index this list.
  controls.erase(std::remove(controls.begin(), controls.end(), nullptr), controls.end());
  QPointer<RibbonController> controller(this);
  RibbonBuilder builder{*registry, std::move(controls), mode, nullptr, nullptr, kMaxVisibleActions, std::nullopt};
  builder.onSwitch = [controller](DocumentViewMode chosen) {
    if (controller) controller->host_->setViewMode(chosen);
  };
  builder.onAction = [controller] {
    if (controller) controller->refresh();
  };
  // Before the first layout there may be no width; the builder then gets none, together with the
  // limit on visible actions.
  if (strip_->width() > 0) builder.availableWidth = strip_->width();
  RibbonViews views;
  // Only the build runs in this scope, because that is when the buttons read their commands'
  // states.
  host_->withCommandsScopedToWindow([&] { views = builder.build(entries); });
  ++builds_;

  // Must come before applyIfChanged: a toggle that merely flipped changes the key through these
  // states alone.
  RibbonViewStates::include(key, views);
  const bool shown = !views.empty();
  if (tracker_.applyIfChanged(key)) {
    strip_->setItems(views.leading, views.trailing);
  } else {
    discard(views);
  }
  // Needed even when nothing was installed, since hide() conceals the strip without touching the
  // tracker.
  setShown(shown);
}

void RibbonController::refreshIfDirtyChanged() {
  if (tracker_.lastDirty && *tracker_.lastDirty == host_->isDirty()) return;
  refresh();
}

void RibbonController::caretMoved() {
  if (tracker_.lastHasSelection && *tracker_.lastHasSelection == host_->hasSelection()) return;
  refresh();
}

void RibbonController::hide() { setShown(false); }

void RibbonController::setShown(bool shown) {
  height_ = shown ? kHeight : 0;
  if (!strip_) return;
  strip_->setFixedHeight(height_);
  strip_->setVisible(shown);
}

void RibbonController::widthChanged() {
  // Someone is using a control of the ribbon (typing in a lens's filter field): the ribbon stays.
  if (QWidget* focus = strip_ ? strip_->window()->focusWidget() : nullptr; focus && strip_->isAncestorOf(focus))
    return;
  refresh();
}

}  // namespace quarn
