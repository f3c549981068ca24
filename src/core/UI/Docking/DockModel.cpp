/*
 * Turns the dock's panels, sides and placements into stored text and back, and says which sides a
 * panel may take. Reading a panel or a side back compares the text with what the writing function
 * returns, so each of those words is spelled in one place. The rules for sides are held twice, in
 * allowedSides and defaultSide, and the two must agree: DockStore falls back to the default side
 * without checking it against the allowed ones.
 */
#include "UI/Docking/DockModel.h"

namespace quarn {

namespace {

// allowedSides returns spans over these two arrays, so they need static storage; arrays local to
// that function would leave its callers with a dangling view.
constexpr std::array<DockSide, 2> kSideways = {DockSide::left, DockSide::right};
constexpr std::array<DockSide, 1> kBelow = {DockSide::bottom};

}  // namespace

std::string_view toString(DockPanel panel) {
  switch (panel) {
    case DockPanel::navigator: return "navigator";
    case DockPanel::assistant: return "assistant";
    case DockPanel::inspector: return "inspector";
    case DockPanel::perf: return "perf";
    case DockPanel::sql: return "sql";
    case DockPanel::shell: return "shell";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "navigator";
}

template <>
std::optional<DockPanel> fromString<DockPanel>(std::string_view raw) {
  // A panel left out of kAllDockPanels could still be written but would never be read back.
  for (DockPanel panel : kAllDockPanels)
    if (toString(panel) == raw) return panel;
  return std::nullopt;
}

std::string_view title(DockPanel panel) {
  switch (panel) {
    case DockPanel::navigator: return "Navigator";
    case DockPanel::assistant: return "Assistant";
    case DockPanel::inspector: return "Inspector";
    case DockPanel::perf: return "Performance";
    case DockPanel::sql: return "SQL";
    case DockPanel::shell: return "Shell";
  }
  return "Navigator";
}

std::span<const DockSide> allowedSides(DockPanel panel) {
  if (panel == DockPanel::sql || panel == DockPanel::shell) return kBelow;
  return kSideways;
}

DockSide defaultSide(DockPanel panel) {
  switch (panel) {
    case DockPanel::navigator: return DockSide::left;
    case DockPanel::sql:
    case DockPanel::shell: return DockSide::bottom;
    // Takes in the assistant, the inspector and perf. A panel added to the enum lands here too
    // unless it gets its own case.
    default: return DockSide::right;
  }
}

bool isAllowed(DockPanel panel, DockSide side) {
  for (DockSide allowed : allowedSides(panel))
    if (allowed == side) return true;
  return false;
}

std::string_view persistedWord(DockSide side) {
  switch (side) {
    case DockSide::left: return "left";
    case DockSide::right: return "right";
    case DockSide::bottom: return "bottom";
  }
  return "left";
}

std::optional<DockSide> dockSideFromPersisted(std::string_view word) {
  for (DockSide side : kAllDockSides)
    if (persistedWord(side) == word) return side;
  return std::nullopt;
}

std::string_view toString(Placement placement) { return placement == Placement::floating ? "floating" : "docked"; }

Placement placementFromStored(const std::optional<std::string_view>& stored) {
  return stored && *stored == "floating" ? Placement::floating : Placement::docked;
}

}  // namespace quarn
