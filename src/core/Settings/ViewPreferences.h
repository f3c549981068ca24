#pragma once
// The view toggles every window shares, read from the defaults store at each use: a stored Boolean
// counts, anything else (absent, a string) is the default; and the minimap's switch, which lives
// with the editor settings. Whoever writes one posts "quarn.viewPreferencesChanged" with no object,
// and every window applies its view again.
#include <memory>
#include <string_view>

#include "Rendering/MinimapPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class ViewPreferences {
 public:
  static constexpr std::string_view kWrapEnabledKey = "wrapEnabled";
  static constexpr std::string_view kChangeBarsEnabledKey = "changeBarsEnabled";
  static constexpr std::string_view kRainbowEnabledKey = "rainbowEnabled";
  static constexpr std::string_view kValueDecorationsEnabledKey = "valueDecorationsEnabled";
  static constexpr std::string_view kStickyScrollEnabledKey = "stickyScrollEnabled";
  static constexpr std::string_view kRibbonEnabledKey = "ribbonEnabled";

  // Without a minimap switch (the window has no editor settings) the object keeps one of its own, off.
  ViewPreferences(std::shared_ptr<DefaultsStore> defaults, NotificationCenter& center,
                  std::shared_ptr<MinimapPreferences> minimap = nullptr);

  bool wrapEnabled() const;              // false
  bool changeBarsEnabled() const;        // false
  bool rainbowEnabled() const;           // false
  bool valueDecorationsEnabled() const;  // true
  bool stickyScrollEnabled() const;      // true
  bool ribbonEnabled() const;            // true
  bool minimapEnabled() const;
  // The switch the editor reads when it lays its minimap out.
  const std::shared_ptr<MinimapPreferences>& minimapSwitch() const { return minimap_; }

  void toggleRainbow();
  void toggleStickyScroll();
  void toggleWrap();
  void toggleChangeBars();
  void toggleValueDecorations();
  void toggleRibbon();
  void toggleMinimap();

 private:
  bool flag(std::string_view key, bool fallback) const;
  void write(std::string_view key, bool value);

  std::shared_ptr<DefaultsStore> defaults_;
  NotificationCenter& center_;
  std::shared_ptr<MinimapPreferences> minimap_;
};

}  // namespace quarn
