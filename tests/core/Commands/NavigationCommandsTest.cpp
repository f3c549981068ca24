/*
 * Checks when the commands for going to a place, adding carets, revealing a file and opening the
 * palette are enabled, and which operation each one runs. The tests change the mode and flags of a
 * recording window and application, then compare the registry's enabled list or the recorded
 * calls. The lens sets the outer limit and the window's state narrows it further, while the
 * palette stays enabled even without a window.
 */
#include "Commands/NavigationCommands.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

struct NavigationRegistry : ScopedRegistry {
  NavigationRegistry()
      : ScopedRegistry({NavigationCommands::registerGoTo, NavigationCommands::registerMultiCursor,
                        NavigationCommands::registerReveal}) {}
};

// The order is that of the registry. One case below picks the entries by index and others insert
// the list whole, so reordering it breaks both.
const std::vector<std::string> kCarets{"selection.addNextOccurrence", "selection.addCaretAbove",
                                       "selection.addCaretBelow"};

}  // namespace

TEST(NavigationCommandsTest, EachLensDecidesWhichGoToAndCaretCommandsAreEnabled) {
  // textOnly stands for the symbol command and the three caret commands together, since of these
  // modes only text enables them.
  struct Case {
    DocumentViewMode mode;
    bool goToByte;
    bool textOnly;
  };
  const Case cases[] = {
      {DocumentViewMode::text, true, true},
      {DocumentViewMode::bytes, true, false},
      {DocumentViewMode::log, true, false},
      {DocumentViewMode::markdownReading, false, false},
      {DocumentViewMode::table, false, false},
      {DocumentViewMode::encoded, false, false},
      // The terminal has no prompt to go to, but the command stays enabled and does nothing there.
      {DocumentViewMode::terminal, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    NavigationRegistry navigation;
    navigation.window.mode = c.mode;
    // Outline entries count only in the text lens.
    navigation.window.outlineEntries = true;
    // Built up in registry order because the comparison is ordered. Nothing here sets the window's
    // quickOpen flag, so nav.quickOpen is not expected in any mode.
    std::vector<std::string> enabled{"view.goToLine"};
    if (c.goToByte) enabled.push_back("nav.gotoByte");
    if (c.textOnly) {
      enabled.push_back("nav.gotoSymbol");
      enabled.insert(enabled.end(), kCarets.begin(), kCarets.end());
    }
    enabled.push_back("command.palette");
    EXPECT_EQ(navigation.enabled(), enabled);
  }
}

TEST(NavigationCommandsTest, TheWindowsStateEnablesQuickOpenSymbolsCaretsAndReveal) {
  // setUp receives a fresh registry whose window already shows a text document with an edit
  // controller, so a case changes only the state it is about.
  struct Case {
    const char* name;
    std::function<void(NavigationRegistry&)> setUp;
    std::vector<std::string> enabled;
  };
  // The palette is left out because workspace.revealInTree comes before it in the registry. Each
  // case appends its own ending.
  std::vector<std::string> textWithCarets{"view.goToLine", "nav.gotoByte"};
  textWithCarets.insert(textWithCarets.end(), kCarets.begin(), kCarets.end());
  // Both lists are taken by value, so the shared list stays unchanged from one case to the next.
  auto plus = [](std::vector<std::string> list, std::vector<std::string> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  // Revealing needs two things at once, a file in the window and a folder tree in the application.
  // The last two cases take away one of them each, and the command disappears both times.
  const Case cases[] = {
      {"no window: the palette only", [](NavigationRegistry& r) { r.current = nullptr; }, {"command.palette"}},
      // Without a document there is no edit controller either.
      {"no document",
       [](NavigationRegistry& r) {
         r.window.document = false;
         r.window.editController = false;
       },
       {"command.palette"}},
      {"no document but a workspace folder",
       [](NavigationRegistry& r) {
         r.window.document = false;
         r.window.editController = false;
         // This flag alone enables quick open, which is why the command works in a window that has
         // a folder but no document.
         r.window.quickOpen = true;
       },
       {"nav.quickOpen", "command.palette"}},
      {"a text document without outline", [](NavigationRegistry&) {}, plus(textWithCarets, {"command.palette"})},
      {"a text document with an outline",
       [](NavigationRegistry& r) { r.window.outlineEntries = true; },
       {"view.goToLine", "nav.gotoByte", "nav.gotoSymbol", kCarets[0], kCarets[1], kCarets[2], "command.palette"}},
      {"no edit controller yet",
       [](NavigationRegistry& r) { r.window.editController = false; },
       {"view.goToLine", "nav.gotoByte", "command.palette"}},
      {"a file and the navigator's folder tree",
       [](NavigationRegistry& r) {
         r.window.file = "/tmp/notes.txt";
         r.app->folderTree = true;
       },
       plus(textWithCarets, {"workspace.revealInTree", "command.palette"})},
      {"an untitled document and the folder tree", [](NavigationRegistry& r) { r.app->folderTree = true; },
       plus(textWithCarets, {"command.palette"})},
      {"a file before the navigator made its tree", [](NavigationRegistry& r) { r.window.file = "/tmp/notes.txt"; },
       plus(textWithCarets, {"command.palette"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationRegistry navigation;
    // The state changes after the commands were registered, so their enabling has to read the
    // window when asked and must not keep an earlier answer.
    c.setUp(navigation);
    EXPECT_EQ(navigation.enabled(), c.enabled);
  }
}

TEST(NavigationCommandsTest, EachCommandRunsItsOperation) {
  struct Case {
    const char* id;
    std::vector<std::string> windowCalls;
    std::vector<std::string> applicationCalls;
  };
  // The argument of addCaretVertical is the direction, -1 for the line above and 1 for the line
  // below.
  const Case cases[] = {
      {"view.goToLine", {"promptGoToInLens"}, {}},
      {"nav.gotoByte", {"promptGoToByte"}, {}},
      {"nav.quickOpen", {"presentQuickOpen"}, {}},
      {"nav.gotoSymbol", {"presentGoToSymbol"}, {}},
      {"selection.addNextOccurrence", {"addNextOccurrence"}, {}},
      {"selection.addCaretAbove", {"addCaretVertical -1"}, {}},
      {"selection.addCaretBelow", {"addCaretVertical 1"}, {}},
      {"workspace.revealInTree", {}, {"revealActiveInTree"}},
      {"command.palette", {"presentCommandPalette"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    NavigationRegistry navigation;
    // A disabled command would not run, so all the state that some case depends on is switched on:
    // quick open, the outline for symbols, and below them the file and tree for revealing.
    navigation.window.quickOpen = navigation.window.outlineEntries = true;
    navigation.window.file = "/tmp/notes.txt";
    navigation.app->folderTree = true;
    EXPECT_TRUE(navigation.registry.run(CommandID(c.id)));
    EXPECT_EQ(navigation.window.calls, c.windowCalls);
    EXPECT_EQ(navigation.app->calls, c.applicationCalls);
  }

  // The caret commands check the lens again when run; the palette without a window does nothing.
  NavigationRegistry navigation;
  navigation.window.mode = DocumentViewMode::bytes;
  // Calls the command's own run directly. Going through the registry would stop at the disabled
  // command and never reach the check inside it.
  for (const std::string& id : kCarets) navigation.registry.command(CommandID(id))->run();
  EXPECT_TRUE(navigation.window.calls.empty());
  navigation.current = nullptr;
  // The palette command is enabled without a window, so the registry reports that it ran although
  // nothing is recorded.
  EXPECT_TRUE(navigation.registry.run("command.palette"));
  EXPECT_TRUE(navigation.window.calls.empty());
}
