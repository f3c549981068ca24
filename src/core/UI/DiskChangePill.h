#pragma once
// What the header bar's disk pill shows for a disk status: the rules, as values the view draws.
#include <string>

#include "Model/DiskChangeStatus.h"

namespace quarn {

enum class DiskPillTint { systemRed, systemOrange, secondaryLabel };

struct DiskPillAppearance {
  bool visible = false;
  std::string title;  // also the tooltip
  DiskPillTint tint = DiskPillTint::secondaryLabel;
  std::string symbol;  // icon name; empty when none
  bool showsDot = false;
  bool clickable = false;

  friend bool operator==(const DiskPillAppearance&, const DiskPillAppearance&) = default;
};

namespace DiskChangePill {
// The pill may be clicked only when the status offers an action and the window allows one.
DiskPillAppearance appearance(const DiskChangeStatus& status, bool actionable, DiskChangeStatus::Date now,
                              const DisplayCalendar& calendar);
}  // namespace DiskChangePill

}  // namespace quarn
