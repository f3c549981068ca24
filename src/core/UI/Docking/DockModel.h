#pragma once
// The dock's vocabulary: the six panels with their titles and the sides each may dock at, the
// three sides, docked or floating, and when a hidden panel is still refreshed. Panels and
// placements are stored by raw value, sides by their words; anything else read back is nothing,
// and the callers fall back to the defaults.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "Model/RawValue.h"

namespace quarn {

enum class DockPanel { navigator, assistant, inspector, perf, sql, shell };
enum class DockSide { left, right, bottom };
enum class Placement { floating, docked };
// `whenVisible`: refreshed only while shown; `always`: also while hidden.
enum class DockPanelRefreshPolicy { whenVisible, always };

// The order in which the dock walks its panels.
inline constexpr std::array<DockPanel, 6> kAllDockPanels = {DockPanel::navigator, DockPanel::assistant,
                                                            DockPanel::inspector, DockPanel::perf,
                                                            DockPanel::sql,       DockPanel::shell};
inline constexpr std::array<DockSide, 3> kAllDockSides = {DockSide::left, DockSide::right, DockSide::bottom};

// "navigator", "assistant", "inspector", "perf", "sql", "shell".
std::string_view toString(DockPanel panel);
// Exactly one of the six raw values, letter case included.
template <>
std::optional<DockPanel> fromString<DockPanel>(std::string_view raw);

// What sidebars, floating windows and menus call the panel ("Performance" for perf).
std::string_view title(DockPanel panel);
// Left and right for the four side panels, bottom only for SQL and the shell.
std::span<const DockSide> allowedSides(DockPanel panel);
DockSide defaultSide(DockPanel panel);
bool isAllowed(DockPanel panel, DockSide side);

// "left", "right", "bottom".
std::string_view persistedWord(DockSide side);
// Exactly one of the three words, letter case included.
std::optional<DockSide> dockSideFromPersisted(std::string_view word);

// "floating", "docked".
std::string_view toString(Placement placement);
// Only the exact text "floating" floats; any other text, and none, is docked.
Placement placementFromStored(const std::optional<std::string_view>& stored);

}  // namespace quarn
