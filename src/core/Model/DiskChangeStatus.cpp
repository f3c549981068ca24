/*
 * Turns a disk status into the text of the header bar, with ICU supplying the time of day.
 * current() takes the locale name from the environment, and label() passes the stored moment of
 * the reload to formatTimeOfDay(), which chooses a pattern and applies it. When ICU reports an
 * error while that is set up, the time is an empty string and the label is just "Reloaded ".
 */
#include "Model/DiskChangeStatus.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>

namespace quarn {

namespace {

// POSIX names carry a code set ("de_DE.UTF-8"). "C" and "POSIX" have no ICU counterpart: their
// times are 24-hour (strftime's %H:%M there).
bool isPosixLocale(const std::string& base) { return base.empty() || base == "C" || base == "POSIX"; }

// Without a dot, find() returns npos and the whole name is kept.
std::string baseName(const std::string& name) { return name.substr(0, name.find('.')); }

}  // namespace

DisplayCalendar DisplayCalendar::current() {
  DisplayCalendar calendar;
  // The first variable that is set and not empty wins, so an empty LC_ALL falls through to
  // LC_TIME. With none set the locale stays empty and is treated as POSIX.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      calendar.locale = value;
      break;
    }
  }
  return calendar;
}

std::string formatTimeOfDay(DiskChangeStatus::Date at, const DisplayCalendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  std::string base = baseName(calendar.locale);
  icu::Locale locale = isPosixLocale(base) ? icu::Locale::getRoot() : icu::Locale::createCanonical(base.c_str());
  icu::UnicodeString pattern("HH:mm");
  if (!isPosixLocale(base)) {
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return "";
    // The skeleton letter j asks for the locale's preferred hour style: 12-hour for en_US, 24-hour
    // for de_DE.
    pattern = generator->getBestPattern(icu::UnicodeString("jmm"), status);
    if (U_FAILURE(status)) return "";
  }
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return "";
  if (!calendar.timeZone.empty()) {
    // The format takes ownership of the zone. For an unknown name ICU returns a zone that behaves
    // like GMT, not an error.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone)));
  }
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(UDate(milliseconds), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string DiskChangeStatus::label(Date, const DisplayCalendar& calendar) const {
  switch (kind_) {
    case Kind::reloaded: return "Reloaded " + formatTimeOfDay(at_, calendar);
    case Kind::inSync: return "";
    case Kind::changed: return "Changed on disk";
    case Kind::deleted: return "Deleted on disk";
    case Kind::notWatched: return "Not watched";
  }
  return "";
}

}  // namespace quarn
