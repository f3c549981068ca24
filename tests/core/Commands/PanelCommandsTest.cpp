/*
 * Checks the commands that show, move and dock the panels around a document, against a dock that
 * records calls and holds the stored flags. Three sources of state decide the results: the
 * window's document and lens for showing panels, the dock's visible set for checks and dock
 * toggles, and the stored sides and floating set for titles. Several tests drop the application
 * halfway, since the commands remain registered and must then fall back to a fixed answer.
 */
#include "Commands/PanelCommands.h"

#include <gtest/gtest.h>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

struct PanelRegistry : ScopedRegistry {
  PanelRegistry()
      : ScopedRegistry({PanelCommands::registerDocumentPanels, PanelCommands::registerInspectionPanels,
                        PanelCommands::registerSides, PanelCommands::registerPlacement}) {}
  // The id has to name a registered command, because the optional is dereferenced without a check.
  // currentTitle is the text worked out from the state, unlike the fixed title field.
  std::string title(const char* id) const { return registry.command(id)->currentTitle(); }
};

// The ids do not all name their panel: view.outline controls the navigator and ai.toggleChat the
// assistant, as the recorded dock calls below show.
const std::vector<std::string> kShowHide{"view.outline", "ai.toggleChat", "view.inspector", "view.perf", "view.shell"};
const std::vector<std::string> kSides{"panel.navigator.toggleSide", "panel.assistant.toggleSide",
                                      "panel.inspector.toggleSide", "panel.perf.toggleSide"};

// Joins the parts in the order given, which has to be registry order because the enabled lists are
// compared in order.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(PanelCommandsTest, TheDocumentEnablesThePanelsAndTheStoredFlagsTheirPlacement) {
  struct Case {
    const char* name;
    bool window;
    bool document;
    DocumentViewMode mode;
    std::vector<std::string> enabled;
  };
  // The inspector and the shell are showing: their dock toggles work without any window.
  const std::vector<std::string> placement{"panel.inspector.toggleDocked", "panel.shell.toggleDocked"};
  // The list of show and hide commands less view.shell, the only one here that depends on the
  // lens: text and bytes enable it, the other modes do not.
  const std::vector<std::string> withoutShell{"view.outline", "ai.toggleChat", "view.inspector", "view.perf"};
  const Case cases[] = {
      {"no window", false, true, DocumentViewMode::text, placement},
      {"no document", true, false, DocumentViewMode::text, placement},
      {"text", true, true, DocumentViewMode::text, join({kShowHide, kSides, placement})},
      {"bytes", true, true, DocumentViewMode::bytes, join({kShowHide, kSides, placement})},
      {"table: no shell", true, true, DocumentViewMode::table, join({withoutShell, kSides, placement})},
      {"log: no shell", true, true, DocumentViewMode::log, join({withoutShell, kSides, placement})},
      {"markdown: no shell", true, true, DocumentViewMode::markdownReading, join({withoutShell, kSides, placement})},
      {"encoded: no shell", true, true, DocumentViewMode::encoded, join({withoutShell, kSides, placement})},
      {"terminal: no shell", true, true, DocumentViewMode::terminal, join({withoutShell, kSides, placement})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRegistry panels;
    if (!c.window) panels.current = nullptr;
    panels.window.document = c.document;
    panels.window.mode = c.mode;
    // The dock toggles are enabled by visibility, so exactly these two appear in each case. The
    // side toggles need a document instead, and the one for the navigator is enabled although that
    // panel is hidden.
    panels.app->dock->visible = {DockPanel::inspector, DockPanel::shell};
    EXPECT_EQ(panels.enabled(), c.enabled);
  }
}

TEST(PanelCommandsTest, ChecksAreTheStoredVisibilityAndRunningShowsOrHidesByIt) {
  PanelRegistry panels;
  panels.app->dock->visible = {DockPanel::navigator, DockPanel::perf};
  std::vector<std::string> checked;
  for (const Command& command : panels.registry.allCommands())
    if (command.isOn && command.isOn()) checked.push_back(command.id.rawValue);
  EXPECT_EQ(checked, (std::vector<std::string>{"view.outline", "view.perf"}));
  // Each run looks at the visible set to choose its direction: navigator and perf are showing and
  // get hidden, the other three get shown.
  for (const std::string& id : kShowHide) EXPECT_TRUE(panels.registry.run(CommandID(id))) << id;
  EXPECT_EQ(panels.app->dock->calls, (std::vector<std::string>{"hide navigator", "show assistant", "show inspector",
                                                               "hide perf", "show shell"}));
  // Gone with the application: off and doing nothing.
  panels.app.reset();
  // The window still has its document, so the command stays enabled and run returns true even
  // though there is no dock left to act on.
  EXPECT_FALSE(panels.registry.command("view.outline")->isOn());
  EXPECT_TRUE(panels.registry.run("view.outline"));
}

TEST(PanelCommandsTest, SideTitlesFollowTheStoredSide) {
  struct Case {
    const char* name;
    std::optional<DockSide> navigator;
    bool application;
    const char* title;
  };
  // With the application gone the stored side cannot be read, and the title then offers Left, the
  // same text as for a panel on the right, although left was stored.
  const Case cases[] = {
      {"the default side (left)", std::nullopt, true, "Move Navigator to Right"},
      {"stored left", DockSide::left, true, "Move Navigator to Right"},
      {"stored right", DockSide::right, true, "Move Navigator to Left"},
      {"the application gone", DockSide::left, false, "Move Navigator to Left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRegistry panels;
    // The entry is written only if the case gives a side. Otherwise it stays absent, which is what
    // tests the default.
    if (c.navigator) panels.app->dock->sides[DockPanel::navigator] = *c.navigator;
    if (!c.application) panels.app.reset();
    std::optional<Command> toggle = panels.registry.command("panel.navigator.toggleSide");
    // title is the neutral text that holds in any state. Only currentTitle depends on the stored
    // side.
    EXPECT_EQ(toggle->title, "Move Navigator to Other Side");
    EXPECT_EQ(toggle->currentTitle(), c.title);
  }
  PanelRegistry panels;
  panels.app->dock->sides[DockPanel::perf] = DockSide::right;
  // The title and the subtitle word the panel differently, "Performance" with a capital in one and
  // in lower case in the other, so both are pinned down.
  EXPECT_EQ(panels.title("panel.perf.toggleSide"), "Move Performance to Left");
  EXPECT_EQ(*panels.registry.command("panel.perf.toggleSide")->subtitle,
            "Dock the performance on the left or right (persisted)");
  EXPECT_TRUE(panels.registry.run("panel.assistant.toggleSide"));
  EXPECT_EQ(panels.app->dock->calls, std::vector<std::string>{"toggleSide assistant"});
  // The bottom panels have one side only.
  EXPECT_FALSE(panels.registry.command("panel.sql.toggleSide"));
  EXPECT_FALSE(panels.registry.command("panel.shell.toggleSide"));
}

TEST(PanelCommandsTest, DockTitlesFollowTheStoredPlacement) {
  PanelRegistry panels;
  // Assistant and SQL float, so their titles offer to dock them. The other four panels offer to
  // undock.
  panels.app->dock->floating = {DockPanel::sql, DockPanel::assistant};
  std::vector<std::string> titles;
  for (DockPanel panel : kAllDockPanels)
    titles.push_back(panels.title(("panel." + std::string(toString(panel)) + ".toggleDocked").c_str()));
  // Never stored, "docked" or anything else: the panel is docked and can be undocked.
  EXPECT_EQ(titles, (std::vector<std::string>{"Undock Navigator", "Dock Assistant", "Undock Inspector",
                                              "Undock Performance", "Dock SQL", "Undock Shell"}));
  EXPECT_EQ(*panels.registry.command("panel.sql.toggleDocked")->subtitle,
            "Dock the sql panel in the window or float it");
  // A dock toggle is enabled only while its panel is showing, so SQL has to be made visible before
  // the run. The titles above needed no such step.
  panels.app->dock->visible = {DockPanel::sql};
  EXPECT_TRUE(panels.registry.run("panel.sql.toggleDocked"));
  EXPECT_EQ(panels.app->dock->calls, std::vector<std::string>{"toggleDocked sql"});
  panels.app.reset();
  // SQL is still stored as floating, but without the application that cannot be read and the title
  // falls back to the one for a docked panel.
  EXPECT_EQ(panels.title("panel.sql.toggleDocked"), "Undock SQL");
}

TEST(PanelCommandsTest, HiddenFilesNeedTheNavigatorsFolderView) {
  struct Case {
    bool folderView;
    bool hidden;
    bool enabled;
    bool on;
  };
  // The first case stores hidden files as shown but has no folder view, and the check must stay
  // off: it needs both flags, while enabling needs the folder view alone.
  for (const Case& c : {Case{false, true, false, false}, Case{true, false, true, false}, Case{true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "folder view " << c.folderView << " hidden " << c.hidden);
    PanelRegistry panels;
    panels.app->dock->folderView = c.folderView;
    panels.app->dock->hiddenFiles = c.hidden;
    std::optional<Command> toggle = panels.registry.command("workspace.toggleHidden");
    EXPECT_EQ(toggle->isEnabled(), c.enabled);
    EXPECT_EQ(toggle->isOn(), c.on);
    // The result of run is left unread because the call list settles it: one call if the toggle
    // was enabled, none if it was refused.
    panels.registry.run("workspace.toggleHidden");
    EXPECT_EQ(panels.app->dock->calls,
              c.enabled ? std::vector<std::string>{"toggleHiddenFiles"} : std::vector<std::string>{});
  }
}
