/*
 * Commands are registered as records whose closures hold a copy of the scope and look up the
 * current window, its navigation actions or the application when called, so one registration
 * serves whichever window is current. A record pairs a state question with an operation, built
 * either by a lambda here or by the shared closure helpers. The caret commands go through two
 * local helpers that test the text lens both when the state is asked and when the command runs.
 * They have no menu path and so get no menu item, while the others share one section of the View
 * menu.
 */
#include "Commands/NavigationCommands.h"

#include "Commands/CommandClosures.h"
#include "Lenses/LensProtocol.h"

namespace quarn::NavigationCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;

const std::vector<std::string> kViewMenu{"View"};
// One shared section keeps these commands together without separators between them, in the order
// they are registered.
constexpr int64_t kGoToSection = 4;

// The caret commands need the editor's edit controller, which only the text lens shows.
std::function<bool()> editableText(const CommandScope& scope) {
  // The scope is captured by value because the closure outlives the reference passed in. The
  // pointer is tested before hasEditController is called on it, so a missing window gives false.
  return [scope] {
    const NavigationCommandActions* navigation = scope.navigation();
    return scope.isTextLens() && navigation && navigation->hasEditController();
  };
}

// Wraps a caret operation so that it runs only in the text lens. The test is made again at run
// time because the current window or its lens can have changed since the command was last found
// enabled; if it fails, nothing happens. The closure owns the operation it was given.
std::function<void()> inTextLens(const CommandScope& scope, std::function<void(NavigationCommandActions&)> operation) {
  return [scope, operation = std::move(operation)] {
    NavigationCommandActions* navigation = scope.navigation();
    if (navigation && scope.isTextLens()) operation(*navigation);
  };
}

}  // namespace

void registerGoTo(CommandRegistry& registry, const CommandScope& scope) {
  // One chord for every lens: the lens decides at run time which prompt it asks for.
  registry.registerCommand(
      {.id = "view.goToLine",
       .title = "Go to Line / Offset…",
       .subtitle = "Jump to a line, byte offset, or row (by view)",
       .defaultChord = KeyChord::parse("cmd+l"),
       .menuPath = kViewMenu,
       .menuSection = kGoToSection,
       .isEnabled = [scope] { return scope.hasDocument() && scope.navigation(); },
       .run = perform(scope, &CommandScope::navigation, &NavigationCommandActions::promptGoToInLens),
       .runsAtOnce = true});
  // Asks for a byte offset whatever the lens, where "view.goToLine" lets the lens pick the prompt.
  // It is therefore limited to lenses that can address bytes, and having a document is not enough.
  registry.registerCommand({.id = "nav.gotoByte",
                            .title = "Go to Byte Offset…",
                            .subtitle = "Jump to an absolute byte offset (text caret / hex / log) — decimal or 0x…",
                            .defaultChord = KeyChord::parse("ctrl+cmd+g"),
                            .menuPath = kViewMenu,
                            .menuSection = kGoToSection,
                            .isEnabled =
                                [scope] {
                                  // The window is fetched once and tested for null first, since
                                  // both the document test and the view mode are read from it.
                                  CommandTarget* window = scope.current();
                                  return window && window->hasDocument() &&
                                         LensKinds::supportsByteAddressing(window->viewMode()) && scope.navigation();
                                },
                            .run = perform(scope, &CommandScope::navigation, &NavigationCommandActions::promptGoToByte),
                            .runsAtOnce = true});
  // The state comes from canQuickOpen and not from a document test, because the command searches
  // the workspace folder and not the current file.
  registry.registerCommand(
      {.id = "nav.quickOpen",
       .title = "Quick Open…",
       .subtitle = "Fuzzy-find a file in the workspace folder and open it",
       .defaultChord = KeyChord::parse("cmd+p"),
       .menuPath = kViewMenu,
       .menuSection = kGoToSection,
       .isEnabled = ask(scope, &CommandScope::navigation, &NavigationCommandActions::canQuickOpen),
       .run = perform(scope, &CommandScope::navigation, &NavigationCommandActions::presentQuickOpen),
       .runsAtOnce = true});
  registry.registerCommand(
      {.id = "nav.gotoSymbol",
       .title = "Go to Symbol…",
       .subtitle = "Fuzzy-find a symbol in the current file's outline and jump to it",
       .defaultChord = KeyChord::parse("shift+cmd+o"),
       .menuPath = kViewMenu,
       .menuSection = kGoToSection,
       .isEnabled =
           [scope] {
             // A text document whose outline has no entries leaves the command disabled, as there
             // would be nothing to pick from.
             const NavigationCommandActions* navigation = scope.navigation();
             return scope.isTextLens() && navigation && navigation->hasOutlineEntries();
           },
       .run = perform(scope, &CommandScope::navigation, &NavigationCommandActions::presentGoToSymbol),
       .runsAtOnce = true});
}

void registerMultiCursor(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand(
      {.id = "selection.addNextOccurrence",
       .title = "Add Next Occurrence",
       .subtitle = "Select the word, or add the next match as another cursor (multi-cursor)",
       .defaultChord = KeyChord::parse("cmd+d"),
       .isEnabled = editableText(scope),
       .run = inTextLens(scope, [](NavigationCommandActions& navigation) { navigation.addNextOccurrence(); })});
  // The argument of addCaretVertical is a direction: -1 adds a cursor on the line above, 1 on the
  // line below. The keys named in the subtitle are display text only; no default chord is
  // registered for either command.
  registry.registerCommand(
      {.id = "selection.addCaretAbove",
       .title = "Add Cursor Above",
       .subtitle = "Add a cursor on the line above (Alt+Shift+Up); Alt-drag for a block selection",
       .isEnabled = editableText(scope),
       .run = inTextLens(scope, [](NavigationCommandActions& navigation) { navigation.addCaretVertical(-1); })});
  registry.registerCommand(
      {.id = "selection.addCaretBelow",
       .title = "Add Cursor Below",
       .subtitle = "Add a cursor on the line below (Alt+Shift+Down); Alt-drag for a block selection",
       .isEnabled = editableText(scope),
       .run = inTextLens(scope, [](NavigationCommandActions& navigation) { navigation.addCaretVertical(1); })});
}

void registerReveal(CommandRegistry& registry, const CommandScope& scope) {
  // Reads the navigator without making its content: a navigator never shown has no tree to reveal in.
  registry.registerCommand(
      {.id = "workspace.revealInTree",
       .title = "Reveal in Sidebar",
       .subtitle = "Select the current file in the folder tree",
       .menuPath = kViewMenu,
       .menuSection = kGoToSection,
       .isEnabled =
           [scope] {
             // Three things must hold: the window's document has a file URL, the application still
             // exists, and it can reveal in the tree. The scope holds the application weakly, so
             // lock() gives null once it is gone and otherwise keeps it alive while the question
             // is answered.
             CommandTarget* window = scope.current();
             std::shared_ptr<CommandApplication> app = scope.app.lock();
             return window && window->fileURL() && app && app->canRevealInTree();
           },
       .run = CommandClosures::performInApplication(scope, &CommandApplication::revealActiveInTree),
       .runsAtOnce = true});
  // No isEnabled is given, so the record's default applies and no document or lens condition is
  // set here.
  registry.registerCommand(
      {.id = "command.palette",
       .title = "Command Palette…",
       .defaultChord = KeyChord::parse("shift+cmd+p"),
       .menuPath = kViewMenu,
       .menuSection = kGoToSection,
       .run = perform(scope, &CommandScope::navigation, &NavigationCommandActions::presentCommandPalette),
       .runsAtOnce = true});
}

}  // namespace quarn::NavigationCommands
