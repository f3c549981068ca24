#pragma once
// Turns the ribbon model's entries into the views of the strip's two groups: a button per
// registered command, a lens switch with a button per lens, the lens's own controls as they are
// and separators where the plan keeps them, the leading group fitted to the strip's width with a
// "More" button for what folds (see RibbonPlan). Made afresh for every refresh and used once. Main
// thread only.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Commands/RibbonModel.h"
#include "Commands/RibbonRefresh.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

class CommandRegistry;

struct RibbonViews {
  std::vector<QWidget*> leading;
  std::vector<QWidget*> trailing;
  bool empty() const { return leading.empty() && trailing.empty(); }
};

struct RibbonBuilder {
  const CommandRegistry& registry;
  // The current lens's own controls, inserted at the lensControls entry.
  std::vector<QWidget*> lensControls;
  // Its lens-switch button is drawn as chosen.
  DocumentViewMode currentViewMode = DocumentViewMode::text;
  std::function<void(DocumentViewMode)> onSwitch;
  // After a button or menu item has run its command.
  std::function<void()> onAction;
  // Command buttons shown while the strip has no width yet.
  int maxVisibleActions = 6;
  // The strip's width; none (or 0 and less) while it has none.
  std::optional<double> availableWidth;

  // New views every time; the commands' states are read now, as the ribbon shows them.
  RibbonViews build(const std::vector<RibbonEntry>& entries) const;
};

namespace RibbonViewStates {

// The states of the buttons among the views: a "More" button as a group of its own state and its
// folded commands', a stack of views as a group of theirs; other controls count for nothing.
std::vector<RibbonActiveState> tree(const std::vector<QWidget*>& views);
// Counts, "More" and states of the views into the key.
void include(RibbonLayoutKey& key, const RibbonViews& views);

}  // namespace RibbonViewStates

// Deletes the views of a build nobody installed; a lens's own controls are left alone.
void discard(const RibbonViews& views);

}  // namespace quarn
