/*
 * Derives the pill's values from a disk status: visibility, title and the offer of an action are
 * asked of the status, while icon, tint and dot are chosen here by its kind.
 */
#include "UI/DiskChangePill.h"

namespace quarn {

DiskPillAppearance DiskChangePill::appearance(const DiskChangeStatus& status, bool actionable,
                                              DiskChangeStatus::Date now, const DisplayCalendar& calendar) {
  using Kind = DiskChangeStatus::Kind;
  DiskPillAppearance pill;
  pill.visible = status.isVisible();
  pill.title = status.label(now, calendar);
  switch (status.kind()) {
    case Kind::reloaded: pill.symbol = "arrow.triangle.2.circlepath"; break;
    case Kind::changed: pill.symbol = "exclamationmark.arrow.triangle.2.circlepath"; break;
    case Kind::deleted: pill.symbol = "trash"; break;
    case Kind::notWatched: pill.symbol = "eye.slash"; break;
    // Keeps the empty default symbol. Without a default label, compilers can warn when a new kind
    // is not handled.
    case Kind::inSync: break;
  }
  pill.tint = status.kind() == Kind::deleted   ? DiskPillTint::systemRed
              : status.kind() == Kind::changed ? DiskPillTint::systemOrange
                                               : DiskPillTint::secondaryLabel;
  pill.showsDot = status.kind() == Kind::changed;
  pill.clickable = status.isActionable() && actionable;
  return pill;
}

}  // namespace quarn
