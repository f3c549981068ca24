/*
 * Keeps the view toggles as Booleans in the defaults store and forwards the minimap's to a
 * separate switch object. A toggle reads the current value through its getter, stores the opposite
 * and then posts the change notification. With nothing stored it starts from the getter's
 * fallback, so the first toggleRibbon() writes false.
 */
#include "Settings/ViewPreferences.h"

#include "UI/Theme.h"

namespace quarn {

// The notification center is held by reference and must outlive this object.
ViewPreferences::ViewPreferences(std::shared_ptr<DefaultsStore> defaults, NotificationCenter& center,
                                 std::shared_ptr<MinimapPreferences> minimap)
    : defaults_(std::move(defaults)),
      center_(center),
      minimap_(minimap ? std::move(minimap) : std::make_shared<StaticMinimapPreferences>(false)) {}

bool ViewPreferences::flag(std::string_view key, bool fallback) const {
  return defaults_->boolean(key).value_or(fallback);
}

void ViewPreferences::write(std::string_view key, bool value) {
  // Stored before the post, so that an observer reading the flag in response finds the new value.
  defaults_->set(key, value);
  center_.post(kViewPreferencesChangedNotification);
}

bool ViewPreferences::wrapEnabled() const { return flag(kWrapEnabledKey, false); }
bool ViewPreferences::changeBarsEnabled() const { return flag(kChangeBarsEnabledKey, false); }
bool ViewPreferences::rainbowEnabled() const { return flag(kRainbowEnabledKey, false); }
bool ViewPreferences::valueDecorationsEnabled() const { return flag(kValueDecorationsEnabledKey, true); }
bool ViewPreferences::stickyScrollEnabled() const { return flag(kStickyScrollEnabledKey, true); }
bool ViewPreferences::ribbonEnabled() const { return flag(kRibbonEnabledKey, true); }
bool ViewPreferences::minimapEnabled() const { return minimap_->minimapEnabled(); }

void ViewPreferences::toggleRainbow() { write(kRainbowEnabledKey, !rainbowEnabled()); }
void ViewPreferences::toggleStickyScroll() { write(kStickyScrollEnabledKey, !stickyScrollEnabled()); }
void ViewPreferences::toggleWrap() { write(kWrapEnabledKey, !wrapEnabled()); }
void ViewPreferences::toggleChangeBars() { write(kChangeBarsEnabledKey, !changeBarsEnabled()); }
void ViewPreferences::toggleValueDecorations() { write(kValueDecorationsEnabledKey, !valueDecorationsEnabled()); }
void ViewPreferences::toggleRibbon() { write(kRibbonEnabledKey, !ribbonEnabled()); }

// Cannot go through write(), since the value belongs to the switch and not to a key here, so it
// posts the notification itself.
void ViewPreferences::toggleMinimap() {
  minimap_->setMinimapEnabled(!minimap_->minimapEnabled());
  center_.post(kViewPreferencesChangedNotification);
}

}  // namespace quarn
