#pragma once
// What the header bar's tag pills show, as values the view draws: the save-state and disk-status
// tables, the type and connection pills, and a pill's size. The view only paints these.
#include <optional>
#include <string>
#include <string_view>

#include "Model/DiskChangeStatus.h"

namespace quarn {

enum class PillTint { secondaryLabel, systemOrange, systemRed };

struct PillAppearance {
  bool visible = false;
  std::string title;
  std::string tooltip;
  std::string symbol;  // symbol image name; empty when none
  PillTint tint = PillTint::secondaryLabel;
  bool showsDot = false;
  bool clickable = false;

  friend bool operator==(const PillAppearance&, const PillAppearance&) = default;
};

// The save state the state pill shows.
enum class SaveState { newDocument, saved, modified, saving, conflict };

struct SaveStatePresentation {
  std::string label;
  PillTint tint = PillTint::secondaryLabel;
  bool showsDot = false;  // in the pill and beside the document name
  bool clickable = false;
  std::string tooltip;

  friend bool operator==(const SaveStatePresentation&, const SaveStatePresentation&) = default;
};

namespace HeaderPills {

inline constexpr double kHeight = 20;
inline constexpr double kHorizontalPadding = 8;
inline constexpr double kIconSize = 11;
inline constexpr double kIconWidth = 15;  // the icon and the gap after it
inline constexpr double kDotSize = 6;
inline constexpr double kDotWidth = 10;  // the dot and the gap after it

// The title's measured width rounded up, the padding on both sides, and room for the symbol and
// the dot when shown.
double intrinsicWidth(double titleWidth, bool hasSymbol, bool showsDot);

SaveStatePresentation statePresentation(SaveState state);
// A state pill is clickable only when its state offers saving and the window allows it.
PillAppearance state(SaveState state, bool actionable);
// The disk pill may be clicked only when the status offers an action and the window allows one.
PillAppearance disk(const DiskChangeStatus& status, bool actionable, DiskChangeStatus::Date now,
                    const DisplayCalendar& calendar);
std::string diskTooltip(DiskChangeStatus::Kind kind);
// The language, then " · " and the encoding when it is not UTF-8 (nothing for UTF-8).
PillAppearance type(const std::string& language, const std::optional<std::string>& encodingSuffix);
// Hidden without a host. A lost connection (a save found it gone) is named so, in red, until the
// next Save connects anew.
PillAppearance connection(const std::optional<std::string>& host, bool lost = false);
inline constexpr const char* kConnectionLostSuffix = " · connection lost";
inline constexpr const char* kConnectionLostTooltip =
    "The connection to the host was lost — the next Save connects again; click to disconnect or reconnect";

// The folder with the home folder written as "~" ("~/logs"); other folders unchanged.
std::string abbreviatedPath(std::string_view directory, std::string_view home);

}  // namespace HeaderPills

}  // namespace quarn
