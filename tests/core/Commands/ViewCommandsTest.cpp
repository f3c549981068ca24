/*
 * Checks when the view commands are enabled, what they show as checked and what running them does.
 * The font size test gives registerFontSize its own registry and an in-memory settings store, and
 * counts theme notifications to see whether a run took effect. The other two tests use
 * ViewRegistry, whose commands act on the window that view.current points to: its fields decide
 * what is enabled or checked, and it writes down the calls it receives.
 */
#include "Commands/ViewCommands.h"

#include <gtest/gtest.h>

#include "Settings/AppSettings.h"
#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

// Settings are passed because the font size commands are off without them, and the expected lists
// below start with those two. The store lives in memory, so a run leaves no file behind.
struct ViewRegistry : ScopedRegistry {
  ViewRegistry()
      : ScopedRegistry({ViewCommands::registerLayout, ViewCommands::registerStructureToggles,
                        ViewCommands::registerChromeToggles, ViewCommands::registerChangeTracking},
                       std::make_shared<AppSettings>(JSONFileDefaultsStore::memoryOnly("test"))) {}
};

const std::vector<std::string> kFontSize{"view.decreaseFontSize", "view.increaseFontSize"};

}  // namespace

TEST(ViewCommandsTest, TheFontSizeMovesOnePointWithinItsBoundsFromTheSizeAsRead) {
  struct Case {
    const char* name;
    nlohmann::json stored;
    bool decreaseEnabled;
    std::optional<double> decreaseWrites;
    bool increaseEnabled;
    std::optional<double> increaseWrites;
  };
  // The stored number is read as a size from 6 to 96, with zero, negative numbers and text read as
  // 13, and the step is taken from there. So 200 reads as 96 and decreases to 95, 3 reads as 6 and
  // increases to 7, and 12.5 keeps its fraction.
  const Case cases[] = {
      {"never written: 13", nullptr, true, 12, true, 14},
      {"200 counts as 96", 200, true, 95, false, std::nullopt},
      {"3 counts as 6", 3, false, std::nullopt, true, 7},
      {"96", 96, true, 95, false, std::nullopt},
      {"6", 6, false, std::nullopt, true, 7},
      {"a fraction", 12.5, true, 11.5, true, 13.5},
      {"zero counts as 13", 0, true, 12, true, 14},
      {"negative counts as 13", -4, true, 12, true, 14},
      {"text counts as 13", "large", true, 12, true, 14},
  };
  int reloads = 0;
  // The count is checked right after run, so the notification has to arrive before run returns.
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                               [&](const Notification&) { ++reloads; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool increase : {false, true}) {
      // A fresh store for each direction: otherwise the increase would start from what the
      // decrease had written, 12 instead of 13 in the first case.
      auto store = JSONFileDefaultsStore::memoryOnly("test");
      if (!c.stored.is_null()) store->set(AppSettings::kFontSizeKey, c.stored);
      CommandRegistry registry;
      ViewCommands::registerFontSize(registry, std::make_shared<AppSettings>(store));
      std::optional<Command> command = registry.command(increase ? "view.increaseFontSize" : "view.decreaseFontSize");
      ASSERT_TRUE(command);
      const std::optional<double> writes = increase ? c.increaseWrites : c.decreaseWrites;
      EXPECT_EQ(command->isEnabled(), increase ? c.increaseEnabled : c.decreaseEnabled);
      // Run even when disabled: at a bound nothing is written and the theme stays.
      reloads = 0;
      command->run();
      if (writes) {
        EXPECT_EQ(store->number(AppSettings::kFontSizeKey), writes);
        EXPECT_EQ(reloads, 1);
      } else {
        // The stored value stays as it was, even out of range: increasing at 200 leaves 200, not
        // the 96 it is read as.
        EXPECT_EQ(store->value(AppSettings::kFontSizeKey), c.stored.is_null() ? std::nullopt : std::optional(c.stored));
        EXPECT_EQ(reloads, 0);
      }
    }
  }

  // Without the application's settings both are off.
  CommandRegistry registry;
  ViewCommands::registerFontSize(registry, nullptr);
  EXPECT_FALSE(registry.isEnabled("view.decreaseFontSize"));
  EXPECT_FALSE(registry.isEnabled("view.increaseFontSize"));
}

TEST(ViewCommandsTest, TheTogglesNeedADocumentInTheTextLensAndTheRibbonAnyLens) {
  struct Case {
    const char* name;
    bool window;
    bool document;
    DocumentViewMode mode;
    bool outlineAllowed;
    bool changed;
    std::vector<std::string> enabled;
  };
  // The lists are compared in order, so they must follow the order in which enabled() returns the
  // commands. This one lacks view.toggleOutlineMode and view.showChanges, which also need a window
  // that allows outline mode and a changed document.
  std::vector<std::string> text = kFontSize;
  text.insert(text.end(), {"view.toggleWrap", "view.toggleDecorations", "view.toggleRainbow", "view.toggleSticky",
                           "view.toggleMinimap", "view.toggleRibbon", "view.toggleChangeBars"});
  std::vector<std::string> everything = kFontSize;
  everything.insert(everything.end(), {"view.toggleWrap", "view.toggleDecorations", "view.toggleOutlineMode",
                                       "view.toggleRainbow", "view.toggleSticky", "view.toggleMinimap",
                                       "view.toggleRibbon", "view.toggleChangeBars", "view.showChanges"});
  std::vector<std::string> ribbon = kFontSize;
  ribbon.push_back("view.toggleRibbon");
  using Mode = DocumentViewMode;
  // In the rows for lenses other than text, outline mode is allowed and the document is changed,
  // so the view mode alone is what turns the commands off.
  const Case cases[] = {
      {"no window: the font size only", false, true, Mode::text, true, true, kFontSize},
      {"no document", true, false, Mode::text, true, true, kFontSize},
      {"text, JSON, as saved", true, true, Mode::text, false, false, text},
      {"text, Markdown, edited", true, true, Mode::text, true, true, everything},
      {"bytes", true, true, Mode::bytes, true, true, ribbon},
      {"table", true, true, Mode::table, true, true, ribbon},
      {"log", true, true, Mode::log, true, true, ribbon},
      {"markdown reading", true, true, Mode::markdownReading, true, true, ribbon},
      {"encoded", true, true, Mode::encoded, true, true, ribbon},
      {"terminal", true, true, Mode::terminal, true, true, ribbon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRegistry view;
    if (!c.window) view.current = nullptr;
    view.window.document = c.document;
    view.window.mode = c.mode;
    view.window.outlineModeAllowed = c.outlineAllowed;
    view.window.changed = c.changed;
    EXPECT_EQ(view.enabled(), c.enabled);
  }
}

TEST(ViewCommandsTest, ChecksShowTheSettingsOnlyWithAWindowAndRunsToggleThem) {
  ViewRegistry view;
  view.window.wrap = view.window.decorations = view.window.outlineMode = view.window.rainbow = true;
  view.window.sticky = view.window.minimap = view.window.ribbon = view.window.changeBars = true;
  std::vector<std::string> checked;
  for (const Command& command : view.registry.allCommands())
    if (command.isOn && command.isOn()) checked.push_back(command.id.rawValue);
  EXPECT_EQ(checked, (std::vector<std::string>{"view.toggleWrap", "view.toggleDecorations", "view.toggleOutlineMode",
                                               "view.toggleRainbow", "view.toggleSticky", "view.toggleMinimap",
                                               "view.toggleRibbon", "view.toggleChangeBars"}));
  // The window keeps its settings on; with no current window the checks have to read false without
  // reaching through the null pointer.
  view.current = nullptr;
  for (const Command& command : view.registry.allCommands()) {
    if (command.isOn) {
      EXPECT_FALSE(command.isOn()) << command.id.rawValue;
    }
  }

  view.current = &view.window;
  // Without these two, view.toggleOutlineMode and view.showChanges are disabled, as the test above
  // shows.
  view.window.outlineModeAllowed = view.window.changed = true;
  for (const char* id : {"view.toggleWrap", "view.toggleDecorations", "view.toggleOutlineMode", "view.toggleRainbow",
                         "view.toggleSticky", "view.toggleMinimap", "view.toggleRibbon", "view.toggleChangeBars",
                         "view.showChanges"})
    EXPECT_TRUE(view.registry.run(id)) << id;
  // One call for each run, in order. The list starts with the first run, so reading the checks
  // above made no recorded call.
  EXPECT_EQ(view.window.calls, (std::vector<std::string>{"toggleWrap", "toggleValueDecorations", "toggleOutlineMode",
                                                         "toggleRainbow", "toggleStickyScroll", "toggleMinimap",
                                                         "toggleRibbon", "toggleChangeBars", "showChangesWindow"}));
}
