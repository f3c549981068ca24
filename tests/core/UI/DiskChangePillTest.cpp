/*
 * Checks the pill that reports a file's state on disk, by comparing the whole appearance for each
 * status in a table. Every row is tried twice, with and without permission to act, and only the
 * clickable flag may differ.
 */
#include "UI/DiskChangePill.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(DiskChangePillTest, AppearanceOfEachStatus) {
  // The last 43,500 seconds of this value fall after midnight UTC, which is 12:05. The fixed
  // calendar keeps the title independent of the machine's locale and time zone.
  const DiskChangeStatus::Date at = std::chrono::system_clock::time_point(std::chrono::seconds(1699963500));
  const DisplayCalendar calendar{"de_DE", "UTC"};
  struct Case {
    DiskChangeStatus status;
    DiskPillAppearance pill;  // clickable as when the window allows an action
  };
  const Case cases[] = {
      {DiskChangeStatus::reloaded(at),
       {true, "Reloaded 12:05", DiskPillTint::secondaryLabel, "arrow.triangle.2.circlepath", false, false}},
      {DiskChangeStatus::changed(),
       {true, "Changed on disk", DiskPillTint::systemOrange, "exclamationmark.arrow.triangle.2.circlepath", true,
        true}},
      {DiskChangeStatus::deleted(), {true, "Deleted on disk", DiskPillTint::systemRed, "trash", false, false}},
      {DiskChangeStatus::notWatched(), {true, "Not watched", DiskPillTint::secondaryLabel, "eye.slash", false, false}},
      {DiskChangeStatus::inSync(), {false, "", DiskPillTint::secondaryLabel, "", false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pill.title);
    EXPECT_EQ(DiskChangePill::appearance(c.status, true, at, calendar), c.pill);
    DiskPillAppearance refused = c.pill;
    refused.clickable = false;
    EXPECT_EQ(DiskChangePill::appearance(c.status, false, at, calendar), refused);
  }
}
