/*
 * Builds the ribbon in two steps: arrange turns entries into slots for a leading and a trailing
 * group, and pack chooses which leading slots stay visible. Between the two the caller measures
 * the views, and the widths must come back in slot order because pack matches them by index. Pack
 * answers with indices into the leading group plus copies of the commands that fold, and neither
 * step keeps state.
 */
#include "Commands/RibbonPlan.h"

#include <algorithm>

#include "Commands/CommandRegistry.h"

namespace quarn::RibbonPlan {

RibbonGroups arrange(const std::vector<RibbonEntry>& entries, const CommandRegistry& registry,
                     size_t lensControlCount) {
  RibbonGroups groups;
  bool trailing = false;
  for (const RibbonEntry& entry : entries) {
    // Chosen anew for each entry, so everything after the flexible space lands in the trailing
    // group.
    std::vector<RibbonSlot>& slots = trailing ? groups.trailing : groups.leading;
    switch (entry.kind) {
      case RibbonEntry::Kind::command:
      case RibbonEntry::Kind::toggle: {
        std::optional<Command> command = registry.command(entry.id);
        // An unknown command leaves no slot, so separators on both sides of it meet and the second
        // is dropped below.
        if (!command) break;
        const auto kind = entry.kind == RibbonEntry::Kind::toggle ? RibbonSlot::Kind::toggle : RibbonSlot::Kind::command;
        slots.push_back({kind, std::move(command), {}, 0});
        break;
      }
      case RibbonEntry::Kind::lensSwitch:
        if (!entry.lenses.empty()) slots.push_back({RibbonSlot::Kind::lensSwitch, std::nullopt, entry.lenses, 0});
        break;
      case RibbonEntry::Kind::lensControls:
        for (size_t control = 0; control < lensControlCount; ++control)
          slots.push_back({RibbonSlot::Kind::lensControl, std::nullopt, {}, control});
        break;
      case RibbonEntry::Kind::separator:
        if (!slots.empty() && !slots.back().isSeparator()) slots.push_back({});
        break;
      case RibbonEntry::Kind::flexibleSpace: trailing = true; break;
    }
  }
  // A last separator of the leading group stays for now: pack keeps it when something folds and
  // drops it otherwise.
  if (!groups.trailing.empty() && groups.trailing.back().isSeparator()) groups.trailing.pop_back();
  return groups;
}

double groupWidth(const std::vector<double>& widths) {
  if (widths.empty()) return 0;
  // The empty case has returned already, since size() - 1 is unsigned and would wrap. Widths 20, 0
  // and 30 give 24 + 20 + 1 + 30 = 75.
  double total = kSpacing * double(widths.size() - 1);
  for (double width : widths) total += std::max(1.0, width);
  return total;
}

namespace {

// Folding can leave separators at the start, side by side or last; only one right before the
// "More" button stays.
std::vector<size_t> tidySeparators(const std::vector<RibbonSlot>& leading, const std::vector<size_t>& shown,
                                   bool endsWithMore) {
  std::vector<size_t> tidy;
  for (size_t index : shown) {
    if (leading[index].isSeparator() && (tidy.empty() || leading[tidy.back()].isSeparator())) continue;
    tidy.push_back(index);
  }
  if (!endsWithMore && !tidy.empty() && leading[tidy.back()].isSeparator()) tidy.pop_back();
  return tidy;
}

}  // namespace

Packing pack(const std::vector<RibbonSlot>& leading, const std::vector<double>& widths,
             const std::vector<double>& trailingWidths, std::optional<double> availableWidth, int maxVisibleActions) {
  Packing packing;
  auto widthOf = [&](size_t index) { return std::max(1.0, index < widths.size() ? widths[index] : 0.0); };
  if (!availableWidth || *availableWidth <= 0) {
    int visible = 0;
    for (size_t index = 0; index < leading.size(); ++index) {
      if (!leading[index].folds() || visible < maxVisibleActions) {
        if (leading[index].folds()) ++visible;
        packing.shown.push_back(index);
      } else {
        packing.folded.push_back(*leading[index].command);
      }
    }
  } else {
    const double budget = *availableWidth - 2 * kEdgeInset - groupWidth(trailingWidths) -
                          (trailingWidths.empty() ? 0 : kGroupGap);
    std::vector<double> all(leading.size());
    for (size_t index = 0; index < leading.size(); ++index) all[index] = widthOf(index);
    // Tried without the overflow reserve, as no "More" button is needed when everything fits.
    if (groupWidth(all) <= budget) {
      for (size_t index = 0; index < leading.size(); ++index) packing.shown.push_back(index);
    } else {
      double used = 0;
      bool folding = false;
      for (size_t index = 0; index < leading.size(); ++index) {
        const double width = (packing.shown.empty() ? 0 : kSpacing) + widthOf(index);
        // Slots that cannot fold are shown even past the budget and still use it up. With a budget
        // of 200 and three buttons 60 wide (204 in all), the second ends at 132, needs 132 + 58 =
        // 190 and stays; the third would need 204 + 58 and folds.
        if (!leading[index].folds() || (!folding && used + width + kOverflowReserve <= budget)) {
          packing.shown.push_back(index);
          used += width;
        } else {
          packing.folded.push_back(*leading[index].command);
          folding = true;
        }
      }
    }
  }
  packing.shown = tidySeparators(leading, packing.shown, !packing.folded.empty());
  return packing;
}

}  // namespace quarn::RibbonPlan
