/*
 * Registers the view commands as sets of closures that hold their own copy of the scope or of the
 * settings pointer. The font size commands work on AppSettings directly, while the others reach
 * the window through the accessors of CommandScope, and their enabled checks are answered from
 * what the scope reports at that moment. The register functions do not depend on each other,
 * except that registerLayout also registers the font size pair.
 */
#include "Commands/ViewCommands.h"

#include <algorithm>

#include "Commands/CommandClosures.h"
#include "Settings/AppSettings.h"
#include "UI/Theme.h"

namespace quarn::ViewCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;

const std::vector<std::string> kViewMenu{"View"};
// Wrapping stands alone in the first section, the other on/off settings share the second, and
// change bars sit with Show Changes in the third.
constexpr int64_t kWrapSection = 1;
constexpr int64_t kToggleSection = 2;
constexpr int64_t kChangesSection = 3;

// A document in the text lens of a window that has the view operations.
bool textAndDocument(const CommandScope& scope) { return scope.hasDocument() && scope.isTextLens() && scope.view(); }

// The scope is captured by value because the closure outlives the caller's reference. The test
// runs again at each call, so a lens switch or a closed document changes the answer without
// registering anew.
std::function<bool()> whileTextAndDocument(const CommandScope& scope) {
  return [scope] { return textAndDocument(scope); };
}

// What differs between the plain toggles: their texts and a pair of member functions of
// ViewCommandActions, one that reads the state and one that flips it. Menu section and enabled
// rule are fixed by registerToggle, so a command that needs a chord, another section or a
// condition of its own is registered in full instead.
struct Toggle {
  const char* id;
  const char* title;
  const char* subtitle;
  bool (ViewCommandActions::*isOn)() const;
  void (ViewCommandActions::*toggle)();
};

void registerToggle(CommandRegistry& registry, const CommandScope& scope, const Toggle& toggle) {
  registry.registerCommand({.id = CommandID(toggle.id),
                            .title = toggle.title,
                            .subtitle = toggle.subtitle,
                            .menuPath = kViewMenu,
                            .menuSection = kToggleSection,
                            .isEnabled = whileTextAndDocument(scope),
                            .isOn = ask(scope, &CommandScope::view, toggle.isOn),
                            .run = perform(scope, &CommandScope::view, toggle.toggle)});
}

}  // namespace

bool adjustFontSize(AppSettings& settings, double delta) {
  // Clamping comes before the comparison: 95.5 + 1 is cut to 96 and stored, while 96 + 1 comes
  // back as 96 and counts as no change.
  const double size = std::clamp(settings.fontSize() + delta, AppSettings::kMinFontSize, AppSettings::kMaxFontSize);
  if (size == settings.fontSize()) return false;
  // Stored before the reload, which is handed no size of its own.
  settings.setFontSize(size);
  Theme::reload();
  return true;
}

// The closures share ownership of the settings, so the object lives at least as long as the
// commands do.
void registerFontSize(CommandRegistry& registry, std::shared_ptr<AppSettings> settings) {
  // The strict comparison agrees with adjustFontSize: at the minimum a step down would change
  // nothing, so the command is disabled there.
  registry.registerCommand({.id = "view.decreaseFontSize",
                            .title = "Decrease Font Size",
                            .subtitle = "Make text smaller by one point in all windows",
                            .isEnabled = [settings] { return settings && settings->fontSize() > AppSettings::kMinFontSize; },
                            .run = [settings] {
                              // Tested here as well as in isEnabled, so a run without settings
                              // does nothing instead of dereferencing null.
                              if (settings) adjustFontSize(*settings, -1);
                            }});
  // Mirrors the command above at the other bound: at 95.5 it is still enabled, and the step then
  // stops at 96.
  registry.registerCommand({.id = "view.increaseFontSize",
                            .title = "Increase Font Size",
                            .subtitle = "Make text larger by one point in all windows",
                            .isEnabled = [settings] { return settings && settings->fontSize() < AppSettings::kMaxFontSize; },
                            .run = [settings] {
                              if (settings) adjustFontSize(*settings, 1);
                            }});
}

void registerLayout(CommandRegistry& registry, const CommandScope& scope) {
  // The application is locked only while registering; the closures keep its settings, not the
  // application itself. If it is already gone, the font size commands are registered with null and
  // stay disabled, since they never look for it again.
  std::shared_ptr<CommandApplication> application = scope.app.lock();
  registerFontSize(registry, application ? application->appSettings() : nullptr);
  // State and action take different routes: code() is asked whether lines wrap, while the switch
  // goes through view(). That, the chord and the section of its own keep it out of registerToggle.
  registry.registerCommand({.id = "view.toggleWrap",
                            .title = "Wrap Lines",
                            .subtitle = "Soft-wrap long lines (text view)",
                            .defaultChord = KeyChord::parse("opt+z"),
                            .menuPath = kViewMenu,
                            .menuSection = kWrapSection,
                            .isEnabled = whileTextAndDocument(scope),
                            // What the editor shows, which follows the setting.
                            .isOn = ask(scope, &CommandScope::code, &CodeCommandActions::isWrapEnabled),
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::toggleWrap)});
  // Fits the shared pattern: no chord, the common section, and both state and action on view().
  registerToggle(registry, scope,
                 {"view.toggleDecorations", "Value Decorations",
                  "Color swatches, decoded timestamps, URL/UUID/IP underlines (text view)",
                  &ViewCommandActions::valueDecorationsEnabled, &ViewCommandActions::toggleValueDecorations});
}

void registerStructureToggles(CommandRegistry& registry, const CommandScope& scope) {
  // Registered in full because being in the text lens is not enough: the view must also allow
  // outline mode for this document.
  registry.registerCommand({.id = "view.toggleOutlineMode",
                            .title = "Outline Mode",
                            .subtitle = "Indent = hierarchy; Tab/Enter outline gestures (plain text)",
                            .menuPath = kViewMenu,
                            .menuSection = kToggleSection,
                            .isEnabled =
                                [scope] {
                                  // Tested first, so the view is asked about outline mode only
                                  // when there is a document in the text lens.
                                  if (!textAndDocument(scope)) return false;
                                  // Fetched at each call rather than captured, so the closure
                                  // holds no pointer to an object that may be gone by then.
                                  const ViewCommandActions* view = scope.view();
                                  return view && view->allowsOutlineMode();
                                },
                            .isOn = ask(scope, &CommandScope::view, &ViewCommandActions::isOutlineModeOn),
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::toggleOutlineMode)});
  registerToggle(registry, scope,
                 {"view.toggleRainbow", "Rainbow Brackets", "Color brackets by nesting depth (text view)",
                  &ViewCommandActions::rainbowEnabled, &ViewCommandActions::toggleRainbow});
  registerToggle(registry, scope,
                 {"view.toggleSticky", "Sticky Scroll", "Pin enclosing container headers while scrolling (text view)",
                  &ViewCommandActions::stickyScrollEnabled, &ViewCommandActions::toggleStickyScroll});
}

void registerChromeToggles(CommandRegistry& registry, const CommandScope& scope) {
  // Written out only for its chord; the rest matches what registerToggle would build.
  registry.registerCommand({.id = "view.toggleMinimap",
                            .title = "Minimap",
                            .subtitle = "Sampled code-shape overview strip on the right (text view)",
                            .defaultChord = KeyChord::parse("alt+cmd+m"),
                            .menuPath = kViewMenu,
                            .menuSection = kToggleSection,
                            .isEnabled = whileTextAndDocument(scope),
                            .isOn = ask(scope, &CommandScope::view, &ViewCommandActions::isMinimapEnabled),
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::toggleMinimap)});
  // The ribbon shows in every lens.
  registry.registerCommand({.id = "view.toggleRibbon",
                            .title = "Ribbon",
                            .subtitle = "Show the contextual action ribbon above the editor",
                            .menuPath = kViewMenu,
                            .menuSection = kToggleSection,
                            .isEnabled = [scope] { return scope.hasDocument() && scope.view(); },
                            .isOn = ask(scope, &CommandScope::view, &ViewCommandActions::ribbonEnabled),
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::toggleRibbon)});
}

void registerChangeTracking(CommandRegistry& registry, const CommandScope& scope) {
  // Differs from the registerToggle commands only in its section, which places it next to Show
  // Changes.
  registry.registerCommand({.id = "view.toggleChangeBars",
                            .title = "Change Bars",
                            .subtitle = "Mark lines edited since the last save in the gutter (text view)",
                            .menuPath = kViewMenu,
                            .menuSection = kChangesSection,
                            .isEnabled = whileTextAndDocument(scope),
                            .isOn = ask(scope, &CommandScope::view, &ViewCommandActions::changeBarsEnabled),
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::toggleChangeBars)});
  // An action rather than a setting, so it has no on-state.
  registry.registerCommand({.id = "view.showChanges",
                            .title = "Show Changes…",
                            .subtitle = "Review unsaved edits vs the saved file (revert per hunk)",
                            .menuPath = kViewMenu,
                            .menuSection = kChangesSection,
                            .isEnabled =
                                [scope] {
                                  if (!textAndDocument(scope)) return false;
                                  const ViewCommandActions* view = scope.view();
                                  // Without differences from the saved file there is nothing to
                                  // show, and the command is disabled even in the text lens.
                                  return view && view->hasChangesAgainstSavedFile();
                                },
                            .run = perform(scope, &CommandScope::view, &ViewCommandActions::showChangesWindow)});
}

}  // namespace quarn::ViewCommands
