/*
 * Checks how the state of a file on disk is put to the user: its label, whether it shows, and
 * whether it can be acted on. The reload label formats a stored moment with a locale and time
 * zone, so most tests pass a fixed instant and an explicit DisplayCalendar to stay independent of
 * the machine's settings. The last test instead sets environment variables to see which locale the
 * current calendar picks.
 */
#include "Model/DiskChangeStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quarn;
using namespace std::chrono;

namespace {

// 2023-11-14 12:05:00 UTC.
const DiskChangeStatus::Date kNoonish = system_clock::time_point(seconds(1699963500));

}  // namespace

TEST(DiskChangeStatusTest, TextsVisibilityAndAction) {
  struct Case {
    DiskChangeStatus status;
    const char* label;
    bool visible, actionable;
  };
  const DisplayCalendar utc{"de_DE.UTF-8", "UTC"};
  const Case cases[] = {
      {DiskChangeStatus::reloaded(kNoonish), "Reloaded 12:05", true, false},
      {DiskChangeStatus::inSync(), "", false, false},
      {DiskChangeStatus::changed(), "Changed on disk", true, true},
      {DiskChangeStatus::deleted(), "Deleted on disk", true, false},
      {DiskChangeStatus::notWatched(), "Not watched", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // "Now" is 30 hours after the reload, so it falls on the next day, yet the label still gives
    // the time without a date.
    EXPECT_EQ(c.status.label(kNoonish + hours(30), utc), c.label);
    EXPECT_EQ(c.status.isVisible(), c.visible);
    EXPECT_EQ(c.status.isActionable(), c.actionable);
  }
}

TEST(DiskChangeStatusTest, ReloadTimeFollowsTheLocaleAndTheZone) {
  struct Case {
    DisplayCalendar calendar;
    const char* prefix;
    const char* suffix;
  };
  // The instant is in November, when standard time applies: Berlin is one hour ahead of UTC
  // (13:05) and New York five behind (07:05).
  const Case cases[] = {
      {{"de_DE.UTF-8", "UTC"}, "Reloaded 12:05", ""},
      {{"de_DE", "Europe/Berlin"}, "Reloaded 13:05", ""},
      {{"en_GB.UTF-8", "America/New_York"}, "Reloaded 07:05", ""},
      // A 12-hour locale: the space before the marker differs between data versions.
      {{"en_US.UTF-8", "America/New_York"}, "Reloaded 7:05", "AM"},
      {{"C", "UTC"}, "Reloaded 12:05", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calendar.locale + " " + c.calendar.timeZone);
    std::string label = DiskChangeStatus::reloaded(kNoonish).label(kNoonish, c.calendar);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(label.rfind(c.prefix, 0), 0u) << label;
    EXPECT_TRUE(label.ends_with(c.suffix)) << label;
    // Without a suffix the whole label must match; with "AM" the space in between stays unchecked.
    if (!*c.suffix) {
      EXPECT_EQ(label, c.prefix);
    }
  }
}

TEST(DiskChangeStatusTest, EqualityIncludesTheReloadMoment) {
  EXPECT_EQ(DiskChangeStatus::reloaded(kNoonish), DiskChangeStatus::reloaded(kNoonish));
  // One millisecond makes two statuses differ even though the label shows only hours and minutes.
  EXPECT_NE(DiskChangeStatus::reloaded(kNoonish), DiskChangeStatus::reloaded(kNoonish + milliseconds(1)));
  EXPECT_EQ(DiskChangeStatus::changed(), DiskChangeStatus::changed());
  EXPECT_NE(DiskChangeStatus::changed(), DiskChangeStatus::deleted());
  EXPECT_NE(DiskChangeStatus::inSync(), DiskChangeStatus::reloaded({}));
}

TEST(DiskChangeStatusTest, CurrentCalendarTakesTheLocaleForTimes) {
  struct Case {
    const char *all, *time, *lang, *expected;
  };
  // LC_ALL wins over LC_TIME, which wins over LANG, the usual POSIX order.
  const Case cases[] = {
      {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
      {"", "de_DE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"", "", "en_US.UTF-8", "en_US.UTF-8"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.all, 1);
    ::setenv("LC_TIME", c.time, 1);
    ::setenv("LANG", c.lang, 1);
    // The environment has to be read afresh on each call; a locale remembered from the first row
    // would fail the second.
    EXPECT_EQ(DisplayCalendar::current().locale, c.expected);
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TIME");
  ::unsetenv("LANG");
}
