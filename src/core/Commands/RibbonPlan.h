#pragma once
// How the ribbon's entries become its two groups of controls, decided without a single view:
// commands the registry does not know are left out, separators never start a group, follow another
// or end it, and the leading group is fitted into the strip by folding command buttons into a
// "More" menu. Once one command folds, every later one folds too, so the buttons keep their order
// across the two places. The Qt builder makes one view per slot and measures it; what is shown is
// decided here.
#include <cstddef>
#include <optional>
#include <vector>

#include "Commands/Command.h"
#include "Commands/RibbonModel.h"

namespace quarn {

class CommandRegistry;

// One control of the ribbon as planned.
struct RibbonSlot {
  enum class Kind {
    command,      // a button that runs `command`
    toggle,       // a button that also shows `command`'s on-state
    lensSwitch,   // one button per lens of `lenses`
    lensControl,  // the lens's own control number `control`, inserted as it is
    separator,
  };

  Kind kind = Kind::separator;
  std::optional<Command> command;  // command and toggle: as the registry held it
  std::vector<RibbonLens> lenses;
  size_t control = 0;

  // Command buttons may move into the "More" menu; nothing else ever does.
  bool folds() const { return command.has_value(); }
  bool isSeparator() const { return kind == Kind::separator; }
};

struct RibbonGroups {
  std::vector<RibbonSlot> leading;
  std::vector<RibbonSlot> trailing;
};

namespace RibbonPlan {

// The strip's sizes, in device-independent pixels.
inline constexpr double kEdgeInset = 10;
inline constexpr double kSpacing = 12;
// Kept free between the leading and the trailing group.
inline constexpr double kGroupGap = 20;
// Kept free for the "More" button once something may fold.
inline constexpr double kOverflowReserve = 58;

// The slots of each group, left to right, for the entries of the model. `lensControlCount` is how
// many controls the current lens has; they take the place of the lensControls entry.
RibbonGroups arrange(const std::vector<RibbonEntry>& entries, const CommandRegistry& registry,
                     size_t lensControlCount);

// The width of views laid side by side at the strip's spacing; a view counts at least 1 wide.
double groupWidth(const std::vector<double>& widths);

struct Packing {
  // The leading slots shown, by index, left to right.
  std::vector<size_t> shown;
  // The commands of the "More" menu, in order; none: no "More" button.
  std::vector<Command> folded;
};

// Fits the leading slots (each `widths[i]` wide) beside the trailing group. Without a width yet
// (none, or 0 and less) the first `maxVisibleActions` command buttons show and later ones fold.
// Separators left leading, doubled or last by the folding are dropped, except one right before
// the "More" button.
Packing pack(const std::vector<RibbonSlot>& leading, const std::vector<double>& widths,
             const std::vector<double>& trailingWidths, std::optional<double> availableWidth, int maxVisibleActions);

}  // namespace RibbonPlan

}  // namespace quarn
