/*
 * Dock commands are built from two adapters: askDock turns a question into a state closure, and
 * withDock turns an operation into a run closure. Both hold the application weakly, lock it on
 * each call and fall back to false or to doing nothing when it or its dock is absent. Show and
 * hide commands come from ShownPanel rows passed to registerShowHide, while the side and docking
 * commands come from loops over kAllDockPanels with composed ids. Titles that depend on the dock's
 * state are worked out by closures of their own, which also need an answer for a missing dock.
 */
#include "Commands/PanelCommands.h"

#include <cctype>

namespace quarn::PanelCommands {

namespace {

const std::vector<std::string> kPanelsMenu{"View", "Panels"};
// The Panels submenu takes its place in the View menu from the lowest section among its items.
// With 5 here and 6 for the hidden files item, that item follows the submenu after a separator.
constexpr int64_t kPanelsSection = 5;
constexpr int64_t kHiddenFilesSection = 6;

// The dock's answer while the application is there; false otherwise.
template <class Question>
std::function<bool()> askDock(const CommandScope& scope, Question question) {
  // Only the weak pointer is captured, so a registered command does not keep the application
  // alive.
  return [app = scope.app, question] {
    // The locked pointer stays in scope until the question has been answered, so the application
    // cannot be destroyed in between.
    std::shared_ptr<CommandApplication> application = app.lock();
    const DockCommandActions* dock = application ? application->dockActions() : nullptr;
    return dock && question(*dock);
  };
}

// The counterpart of askDock for operations that change the dock. The operation is skipped without
// the application or its dock, so callers need no null test of their own.
template <class Operation>
std::function<void()> withDock(const CommandScope& scope, Operation operation) {
  return [app = scope.app, operation] {
    std::shared_ptr<CommandApplication> application = app.lock();
    if (DockCommandActions* dock = application ? application->dockActions() : nullptr) operation(*dock);
  };
}

std::string lowercased(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast. The conversion goes byte by byte and so does not handle multi-byte letters.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The middle part of the id is toString(panel), so changing that spelling changes the ids of the
// side and docking commands.
std::string panelID(DockPanel panel, std::string_view action) {
  return "panel." + std::string(toString(panel)) + "." + std::string(action);
}

struct ShownPanel {
  const char* id;
  const char* title;
  const char* subtitle;
  // Null when the command has no default chord.
  const char* chord;
  DockPanel panel;
  // Enabled with a document in the text or the byte lens only; otherwise with any document.
  bool needsInsertableDocument;
};

void registerShowHide(CommandRegistry& registry, const CommandScope& scope, const ShownPanel& row) {
  // Copied out of the row because the closures outlive it: callers pass a temporary.
  const DockPanel panel = row.panel;
  std::function<bool()> enabled = [scope] { return scope.hasDocument(); };
  if (row.needsInsertableDocument) enabled = [scope] { return scope.hasInsertableDoc(); };
  registry.registerCommand(
      {.id = CommandID(row.id),
       .title = row.title,
       .subtitle = row.subtitle,
       .defaultChord = row.chord ? KeyChord::parse(row.chord) : std::nullopt,
       .menuPath = kPanelsMenu,
       .menuSection = kPanelsSection,
       .isEnabled = std::move(enabled),
       .isOn = askDock(scope, [panel](const DockCommandActions& dock) { return dock.isPanelVisible(panel); }),
       .run = withDock(scope,
                       [panel](DockCommandActions& dock) {
                         // Visibility is asked when the command runs, not when it is registered,
                         // so one command both shows and hides. isOn asks the same question, which
                         // keeps the check mark in step with what the next run will do.
                         if (dock.isPanelVisible(panel))
                           dock.hidePanel(panel);
                         else
                           dock.showPanel(panel);
                       }),
       .runsAtOnce = true});
}

}  // namespace

void registerDocumentPanels(CommandRegistry& registry, const CommandScope& scope) {
  registerShowHide(registry, scope,
                   {"view.outline", "Navigator", "Folder tree + document outline", "alt+cmd+o", DockPanel::navigator,
                    false});
  registerShowHide(registry, scope,
                   {"ai.toggleChat", "Assistant", "Open the AI chat panel (needs an API key)", "shift+cmd+a",
                    DockPanel::assistant, false});
}

void registerInspectionPanels(CommandRegistry& registry, const CommandScope& scope) {
  registerShowHide(registry, scope,
                   {"view.inspector", "Inspector",
                    "Show the read-only File Inspector (size, encoding, storage, save strategy)", "ctrl+cmd+i",
                    DockPanel::inspector, false});
  registerShowHide(registry, scope,
                   {"view.perf", "Performance", "Show the Performance dashboard (memory, indexing, timing)", nullptr,
                    DockPanel::perf, false});
  // The shell inserts output at the cursor, so this is the one row that asks for an insertable
  // document.
  registerShowHide(registry, scope,
                   {"view.shell", "Shell", "Run a command; insert its output at the cursor", nullptr, DockPanel::shell,
                    true});
}

void registerSides(CommandRegistry& registry, const CommandScope& scope) {
  for (DockPanel panel : kAllDockPanels) {
    // A panel with fewer than two allowed sides has nowhere to move, so it gets no command at all
    // instead of a disabled one.
    if (allowedSides(panel).size() < 2) continue;
    // An owned string, because the dynamicTitle closure keeps its own copy for later calls.
    const std::string name(title(panel));
    registry.registerCommand({.id = CommandID(panelID(panel, "toggleSide")),
                              .title = "Move " + name + " to Other Side",
                              .subtitle = "Dock the " + lowercased(name) + " on the left or right (persisted)",
                              .menuPath = kPanelsMenu,
                              .menuSection = kPanelsSection,
                              .isEnabled = [scope] { return scope.hasDocument(); },
                              .dynamicTitle =
                                  [app = scope.app, panel, name] {
                                    std::shared_ptr<CommandApplication> application = app.lock();
                                    const DockCommandActions* dock = application ? application->dockActions() : nullptr;
                                    // The title names the destination, not the present side: a
                                    // panel docked left reads "to Right". Without a dock the value
                                    // is false and the title reads "to Left".
                                    const bool onLeft = dock && dock->dockSide(panel) == DockSide::left;
                                    return "Move " + name + " to " + (onLeft ? "Right" : "Left");
                                  },
                              .run = withDock(scope, [panel](DockCommandActions& dock) { dock.toggleSide(panel); }),
                              .runsAtOnce = true});
  }
}

void registerPlacement(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand(
      {.id = "workspace.toggleHidden",
       .title = "Show Hidden Files in Sidebar",
       .subtitle = "Toggle dotfiles in the sidebar",
       .menuPath = std::vector<std::string>{"View"},
       .menuSection = kHiddenFilesSection,
       .isEnabled = askDock(scope, [](const DockCommandActions& dock) { return dock.hasWorkspaceFolderView(); }),
       .isOn = askDock(
           scope,
           [](const DockCommandActions& dock) { return dock.hasWorkspaceFolderView() && dock.showsHiddenFiles(); }),
       .run = withDock(scope,
                       [](DockCommandActions& dock) {
                         // The condition of isEnabled is tested again here, so running the command
                         // without a folder view changes nothing.
                         if (dock.hasWorkspaceFolderView()) dock.toggleHiddenFiles();
                       }),
       .runsAtOnce = true});
  // Unlike the side commands, this loop skips no panel. A hidden panel has its command disabled,
  // since only a visible one can be docked or floated.
  for (DockPanel panel : kAllDockPanels) {
    const std::string name(title(panel));
    registry.registerCommand(
        {.id = CommandID(panelID(panel, "toggleDocked")),
         .title = "Dock " + name,
         .subtitle = "Dock the " + lowercased(name) + " panel in the window or float it",
         .menuPath = kPanelsMenu,
         .menuSection = kPanelsSection,
         .isEnabled = askDock(scope, [panel](const DockCommandActions& dock) { return dock.isPanelVisible(panel); }),
         .dynamicTitle =
             [app = scope.app, panel, name] {
               std::shared_ptr<CommandApplication> application = app.lock();
               const DockCommandActions* dock = application ? application->dockActions() : nullptr;
               // A floating panel reads "Dock", any other state "Undock", including a missing
               // dock. The parentheses matter: + binds tighter than ?:, so without them the name
               // would be added to "Undock " only.
               return (dock && dock->isPanelFloating(panel) ? "Dock " : "Undock ") + name;
             },
         .run = withDock(scope, [panel](DockCommandActions& dock) { dock.toggleDocked(panel); }),
         .runsAtOnce = true});
  }
}

}  // namespace quarn::PanelCommands
