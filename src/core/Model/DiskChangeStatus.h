#pragma once
// The state of a document's file on disk as the header bar shows it.
#include <chrono>
#include <string>

namespace quarn {

// How times of day are shown: a locale (ICU or POSIX form, "de_DE.UTF-8") and a time zone (an
// Olson name; empty for the system's).
struct DisplayCalendar {
  std::string locale;
  std::string timeZone;

  // The user's locale for times (LC_ALL, then LC_TIME, then LANG) and the system's time zone.
  static DisplayCalendar current();
};

class DiskChangeStatus {
 public:
  using Date = std::chrono::system_clock::time_point;
  enum class Kind { reloaded, inSync, changed, deleted, notWatched };

  static DiskChangeStatus reloaded(Date at) { return DiskChangeStatus(Kind::reloaded, at); }
  static DiskChangeStatus inSync() { return DiskChangeStatus(Kind::inSync); }
  static DiskChangeStatus changed() { return DiskChangeStatus(Kind::changed); }
  static DiskChangeStatus deleted() { return DiskChangeStatus(Kind::deleted); }
  static DiskChangeStatus notWatched() { return DiskChangeStatus(Kind::notWatched); }

  Kind kind() const { return kind_; }
  // The moment of the reload; meaningful for reloaded only.
  Date reloadedAt() const { return at_; }

  // "Reloaded " and the time of day in the locale's hour style with two-digit minutes ("14:05",
  // "2:05 PM"); the other cases have fixed texts. The text does not depend on now.
  std::string label(Date now, const DisplayCalendar& calendar) const;
  bool isVisible() const { return kind_ != Kind::inSync; }
  // Only a change the document did not follow can be acted on.
  bool isActionable() const { return kind_ == Kind::changed; }

  friend bool operator==(const DiskChangeStatus&, const DiskChangeStatus&) = default;

 private:
  explicit DiskChangeStatus(Kind kind, Date at = {}) : kind_(kind), at_(at) {}
  Kind kind_;
  Date at_;
};

// The time of day in the calendar's locale and zone, from the locale's own pattern for an hour
// and two-digit minutes.
std::string formatTimeOfDay(DiskChangeStatus::Date at, const DisplayCalendar& calendar);

}  // namespace quarn
