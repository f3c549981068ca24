#pragma once
// The editor's view settings: the font size (one point at a time, for every window), soft wrap,
// value decorations, outline mode, rainbow brackets, sticky headers, the minimap, the ribbon, change
// bars and the review of unsaved changes. The toggles are shared by every window: they write their
// setting and every window applies it. Without a window the toggles are off and disabled; the
// font size needs none.
#include <memory>

#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn {
class AppSettings;
}

namespace quarn::ViewCommands {

// The font size commands (with the application's settings), then "view.toggleWrap" and
// "view.toggleDecorations".
void registerLayout(CommandRegistry& registry, const CommandScope& scope);
// "view.decreaseFontSize", "view.increaseFontSize"; none of the settings: both disabled.
void registerFontSize(CommandRegistry& registry, std::shared_ptr<AppSettings> settings);
// "view.toggleOutlineMode", "view.toggleRainbow", "view.toggleSticky".
void registerStructureToggles(CommandRegistry& registry, const CommandScope& scope);
// "view.toggleMinimap", "view.toggleRibbon".
void registerChromeToggles(CommandRegistry& registry, const CommandScope& scope);
// "view.toggleChangeBars", "view.showChanges".
void registerChangeTracking(CommandRegistry& registry, const CommandScope& scope);

// One point larger or smaller within 6...96, from the size as read (unset or unusable: 13). At a
// bound nothing is written and the theme is not reloaded; otherwise the size is stored and the
// theme reloaded, which every window follows. Whether it wrote.
bool adjustFontSize(AppSettings& settings, double delta);

}  // namespace quarn::ViewCommands
