#include "Model/DiskChangeStatus.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>

namespace quarn {

namespace {

icu::Locale icuLocale(const std::string& name) {
  // POSIX names carry a code set ("de_DE.UTF-8") and may be "C" or "POSIX", which ICU reads as
  // its own default locale: the root locale is what those mean here.
  std::string base = name.substr(0, name.find('.'));
  if (base.empty() || base == "C" || base == "POSIX") return icu::Locale::getRoot();
  return icu::Locale::createCanonical(base.c_str());
}

}  // namespace

DisplayCalendar DisplayCalendar::current() {
  DisplayCalendar calendar;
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
  icu::Locale locale = icuLocale(calendar.locale);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return "";
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("jmm"), status);
  if (U_FAILURE(status)) return "";
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return "";
  if (!calendar.timeZone.empty()) {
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
