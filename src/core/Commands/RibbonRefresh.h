#pragma once
// Whether a ribbon built anew must replace the one on screen. The window rebuilds its ribbon
// often (after every ribbon command, when the dirty or selection state flips, on width changes and
// lens switches); a `RibbonLayoutKey` sums up everything that makes two ribbons look or act
// differently, and the window's `RibbonRefreshTracker` installs new views only when the key of the
// views on screen differs. Controls that are not buttons (a lens's fields and pop-ups) are not part
// of the key, so using them never replaces the ribbon under the user's hands.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/RibbonModel.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

// The document a ribbon was built for: its buffer object and its file's path. A reopened file has
// another buffer, so it counts as another document even under the same path.
struct RibbonDocumentIdentity {
  // Held weakly and compared by owner: a new buffer made where a freed one lived is still another.
  std::weak_ptr<const void> document;
  std::optional<std::string> path;

  bool operator==(const RibbonDocumentIdentity& other) const {
    return !document.owner_before(other.document) && !other.document.owner_before(document) && path == other.path;
  }
};

// The active and enabled state of one button, or of a group of them (the lens switch, a stack of a
// lens's buttons, or the "More" button followed by its folded commands).
struct RibbonActiveState {
  bool isActive = false;
  bool isEnabled = false;
  std::optional<std::vector<RibbonActiveState>> group;

  static RibbonActiveState button(bool isActive, bool isEnabled) { return {isActive, isEnabled, std::nullopt}; }
  static RibbonActiveState grouped(std::vector<RibbonActiveState> states) { return {false, false, std::move(states)}; }

  bool operator==(const RibbonActiveState&) const = default;
};

struct RibbonLayoutKey {
  // Fixed when the key is made.
  RibbonDocumentIdentity document;
  DocumentViewMode viewMode = DocumentViewMode::text;
  RibbonDocType docType = RibbonDocType::plainText;
  RibbonState state;
  std::vector<RibbonLens> availableLenses;
  // Filled by `include` once the views are built.
  int leadingCount = 0;
  int trailingCount = 0;
  bool hasOverflow = false;
  std::vector<RibbonActiveState> activeStates;

  // What the built views add: how many there are in each group, whether the leading group holds
  // the "More" button, and the states of every button, leading then trailing.
  void include(int leading, int trailing, bool overflow, std::vector<RibbonActiveState> states) {
    leadingCount = leading;
    trailingCount = trailing;
    hasOverflow = overflow;
    activeStates = std::move(states);
  }

  bool operator==(const RibbonLayoutKey&) const = default;
};

struct RibbonRefreshTracker {
  // The flags seen at the last full refresh, which edits and caret moves compare against.
  std::optional<bool> lastDirty;
  std::optional<bool> lastHasSelection;
  // The key of the views on screen.
  std::optional<RibbonLayoutKey> lastKey;

  // True, keeping the key, when the views built for it must be installed.
  bool applyIfChanged(const RibbonLayoutKey& key) {
    if (lastKey && *lastKey == key) return false;
    lastKey = key;
    return true;
  }
};

// When the strip tells its owner that its width changed: after a change of more than half a pixel,
// once, however many layouts pass before the notice is delivered.
struct RibbonWidthNotice {
  double lastFiredWidth = -1;
  bool isFiring = false;

  // A layout at the width; true when a notice must be queued now.
  bool layoutAt(double width) {
    if (std::abs(width - lastFiredWidth) <= 0.5) return false;
    lastFiredWidth = width;
    if (isFiring) return false;
    isFiring = true;
    return true;
  }
  void delivered() { isFiring = false; }
};

}  // namespace quarn
