/*
 * Works out each header pill's text, symbol, tint and clickability from plain values and keeps no
 * state. The state pill copies the table in statePresentation, and the disk pill takes its label
 * from the status and its tooltip from diskTooltip; both are clickable only when the caller allows
 * it too. The type pill and a shown connection pill are always clickable. abbreviatedPath stands
 * apart and only rewrites a path.
 */
#include "UI/HeaderPills.h"

#include <cmath>

namespace quarn {

double HeaderPills::intrinsicWidth(double titleWidth, bool hasSymbol, bool showsDot) {
  // A title 41.3 wide with symbol and dot gives 42 + 16 + 15 + 10 = 83; without either it gives
  // 58.
  return std::ceil(titleWidth) + 2 * kHorizontalPadding + (hasSymbol ? kIconWidth : 0) + (showsDot ? kDotWidth : 0);
}

SaveStatePresentation HeaderPills::statePresentation(SaveState state) {
  // Only the two states with unsaved edits that can be saved now, modified and conflict, carry the
  // dot and accept a click.
  switch (state) {
    case SaveState::newDocument:
      return {"New", PillTint::secondaryLabel, false, false, "Document is new — never saved to disk"};
    case SaveState::saved:
      return {"Saved", PillTint::secondaryLabel, false, false, "Document is saved — in sync with the file on disk"};
    case SaveState::modified:
      return {"Modified", PillTint::systemOrange, true, true, "Document has unsaved changes — click to save"};
    case SaveState::saving: return {"Saving…", PillTint::secondaryLabel, false, false, "Saving…"};
    case SaveState::conflict:
      return {"Conflict", PillTint::systemRed, true, true,
              "The file changed on disk while you have unsaved edits — click to save"};
  }
  return {};
}

PillAppearance HeaderPills::state(SaveState state, bool actionable) {
  SaveStatePresentation presentation = statePresentation(state);
  // The values follow PillAppearance's field order, which is not that of SaveStatePresentation,
  // where the tooltip comes last. The empty text is the symbol.
  return {true,
          presentation.label,
          presentation.tooltip,
          "",
          presentation.tint,
          presentation.showsDot,
          actionable && presentation.clickable};
}

std::string HeaderPills::diskTooltip(DiskChangeStatus::Kind kind) {
  using Kind = DiskChangeStatus::Kind;
  switch (kind) {
    case Kind::reloaded: return "This file changed on disk and was reloaded automatically";
    case Kind::inSync: return "";
    case Kind::changed: return "This file changed on disk and has not been loaded — click to reload";
    case Kind::deleted: return "This file was deleted on disk — your content is still here";
    case Kind::notWatched:
      return "Remote files are not watched for changes — Quarn cannot tell you if this file changes on the host";
  }
  return "";
}

PillAppearance HeaderPills::disk(const DiskChangeStatus& status, bool actionable, DiskChangeStatus::Date now,
                                 const DisplayCalendar& calendar) {
  using Kind = DiskChangeStatus::Kind;
  PillAppearance pill;
  // The remaining fields are filled in whatever this says, so a hidden pill may still carry a
  // title.
  pill.visible = status.isVisible();
  pill.title = status.label(now, calendar);
  pill.tooltip = diskTooltip(status.kind());
  switch (status.kind()) {
    case Kind::reloaded: pill.symbol = "arrow.triangle.2.circlepath"; break;
    case Kind::changed: pill.symbol = "exclamationmark.arrow.triangle.2.circlepath"; break;
    case Kind::deleted: pill.symbol = "trash"; break;
    case Kind::notWatched: pill.symbol = "eye.slash"; break;
    case Kind::inSync: break;
  }
  // A deleted file gets red but no dot; the dot below belongs to the changed state alone.
  pill.tint = status.kind() == Kind::deleted   ? PillTint::systemRed
              : status.kind() == Kind::changed ? PillTint::systemOrange
                                               : PillTint::secondaryLabel;
  pill.showsDot = status.kind() == Kind::changed;
  pill.clickable = status.isActionable() && actionable;
  return pill;
}

PillAppearance HeaderPills::type(const std::string& language, const std::optional<std::string>& encodingSuffix) {
  PillAppearance pill;
  pill.visible = true;
  // A suffix of "UTF-16" after "JSON" gives "JSON · UTF-16". Without a suffix the title is the
  // language alone, while the tooltip still names UTF-8.
  pill.title = encodingSuffix ? language + " · " + *encodingSuffix : language;
  pill.tooltip = "Document type: " + language + " · encoding: " + encodingSuffix.value_or("UTF-8") +
                 " — click to reopen with another encoding or convert to UTF-8";
  pill.symbol = "curlybraces";
  pill.clickable = true;
  return pill;
}

PillAppearance HeaderPills::connection(const std::optional<std::string>& host, bool lost) {
  // A default PillAppearance has `visible` false, which is what hides the pill.
  if (!host || host->empty()) return {};
  if (lost) {
    return {
        true, "SSH · " + *host + kConnectionLostSuffix, kConnectionLostTooltip, "network", PillTint::systemRed, false,
        true};
  }
  return {true,      "SSH · " + *host,         "Remote connection over SSH — click to disconnect or reconnect",
          "network", PillTint::secondaryLabel, false,
          true};
}

std::string HeaderPills::abbreviatedPath(std::string_view directory, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // The loop above stops at one character, so a home of "/" arrives here whole. Without this line
  // an empty home would turn "/etc" into "~/etc".
  if (home.empty() || home == "/") return std::string(directory);
  if (directory == home) return "~";
  // The size test comes first so that the index stays in range. The slash test keeps siblings
  // apart: with home "/home/u", "/home/u/logs" becomes "~/logs", but "/home/user2" stays as it is.
  if (directory.size() > home.size() && directory.substr(0, home.size()) == home && directory[home.size()] == '/') {
    return "~" + std::string(directory.substr(home.size()));
  }
  return std::string(directory);
}

}  // namespace quarn
