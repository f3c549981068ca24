/*
 * Forwards each view command to one of two objects and keeps no state of its own. Switches shared
 * by all windows go to the preferences, while outline mode and the changes go to the text lens
 * binding. Because the questions are forwarded too, an answer is current even after another window
 * has flipped the switch.
 */
#include "ui/App/ViewCommandFamily.h"

#include "Settings/ViewPreferences.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

// Only references are stored, so both objects must exist before the family and stay until it is
// gone.
ViewCommandFamily::ViewCommandFamily(ViewPreferences& preferences, TextLensBinding& text)
    : preferences_(preferences), text_(text) {}

// The shared toggles: each write tells every window, which applies it.
void ViewCommandFamily::toggleWrap() { preferences_.toggleWrap(); }
// A question only reads the preference; its toggle partner is what writes it, and the view itself
// is not touched here.
bool ViewCommandFamily::valueDecorationsEnabled() const { return preferences_.valueDecorationsEnabled(); }
void ViewCommandFamily::toggleValueDecorations() { preferences_.toggleValueDecorations(); }
bool ViewCommandFamily::rainbowEnabled() const { return preferences_.rainbowEnabled(); }
void ViewCommandFamily::toggleRainbow() { preferences_.toggleRainbow(); }
bool ViewCommandFamily::stickyScrollEnabled() const { return preferences_.stickyScrollEnabled(); }
void ViewCommandFamily::toggleStickyScroll() { preferences_.toggleStickyScroll(); }
bool ViewCommandFamily::isMinimapEnabled() const { return preferences_.minimapEnabled(); }
void ViewCommandFamily::toggleMinimap() { preferences_.toggleMinimap(); }
bool ViewCommandFamily::ribbonEnabled() const { return preferences_.ribbonEnabled(); }
void ViewCommandFamily::toggleRibbon() { preferences_.toggleRibbon(); }
bool ViewCommandFamily::changeBarsEnabled() const { return preferences_.changeBarsEnabled(); }
void ViewCommandFamily::toggleChangeBars() { preferences_.toggleChangeBars(); }

// Outline mode is this window's own, and the changes are its document's.
bool ViewCommandFamily::allowsOutlineMode() const { return text_.allowsOutlineMode(); }
// Asked of the binding, so two windows can give different answers at the same moment.
bool ViewCommandFamily::isOutlineModeOn() const { return text_.isOutlineModeOn(); }
void ViewCommandFamily::toggleOutlineMode() { text_.toggleOutlineMode(); }
bool ViewCommandFamily::hasChangesAgainstSavedFile() const { return text_.hasChangesAgainstSavedFile(); }
void ViewCommandFamily::showChangesWindow() { text_.showChangesWindow(); }

}  // namespace quarn
