/*
 * Answers each question about the dock from one key in the shared DefaultsStore and keeps no copy
 * of the answer. The setters write what they are given; the getters check what comes back and fall
 * back to a default. panelsDockedAt stores nothing of its own: it combines the side, visibility
 * and placement getters.
 */
#include "UI/Docking/DockStore.h"

#include "platform/DefaultsStore.h"

namespace quarn {

DockStore::DockStore(std::shared_ptr<DefaultsStore> defaults) : defaults_(std::move(defaults)) {}

// The enum's word is part of the key, so changing a word in toString leaves the settings saved
// under the old key unread.
std::string DockStore::visibleKey(DockPanel panel) { return "dock." + std::string(toString(panel)) + ".visible"; }

std::string DockStore::placementKey(DockPanel panel) {
  return "dock." + std::string(toString(panel)) + ".placement";
}

std::string DockStore::sideKey(DockPanel panel) { return "dock." + std::string(toString(panel)) + ".side"; }

std::string DockStore::selectedKey(DockSide side) {
  return "dock.side." + std::string(persistedWord(side)) + ".selected";
}

bool DockStore::isVisible(DockPanel panel) const { return defaults_->boolean(visibleKey(panel)).value_or(false); }

void DockStore::setVisible(DockPanel panel, bool visible) { defaults_->set(visibleKey(panel), visible); }

Placement DockStore::placement(DockPanel panel) const {
  std::optional<std::string> stored = defaults_->string(placementKey(panel));
  // The view points into `stored`, which outlives the call, and the result is a plain enum value.
  return placementFromStored(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

void DockStore::setPlacement(DockPanel panel, Placement placement) {
  defaults_->set(placementKey(panel), std::string(toString(placement)));
}

DockSide DockStore::dockSide(DockPanel panel) const {
  std::optional<std::string> stored = defaults_->string(sideKey(panel));
  std::optional<DockSide> side = stored ? dockSideFromPersisted(*stored) : std::nullopt;
  // A side that parses may still be forbidden: "bottom" stored for the inspector reads as right.
  return side && isAllowed(panel, *side) ? *side : defaultSide(panel);
}

void DockStore::setDockSide(DockPanel panel, DockSide side) {
  // Nothing is checked here: storing left for the SQL panel succeeds, yet dockSide goes on
  // answering bottom.
  defaults_->set(sideKey(panel), std::string(persistedWord(side)));
}

std::optional<std::string> DockStore::selected(DockSide side) const { return defaults_->string(selectedKey(side)); }

void DockStore::setSelected(DockSide side, std::string_view panelID) {
  defaults_->set(selectedKey(side), std::string(panelID));
}

std::vector<DockPanel> DockStore::panelsDockedAt(DockSide side) const {
  std::vector<DockPanel> panels;
  // Goes by the corrected side, so a panel with an unusable stored side is listed at its default
  // one, and no panel is listed at two sides.
  for (DockPanel panel : kAllDockPanels)
    if (dockSide(panel) == side && isVisible(panel) && placement(panel) == Placement::docked) panels.push_back(panel);
  return panels;
}

}  // namespace quarn
