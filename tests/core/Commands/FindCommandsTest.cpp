/*
 * Checks when the find bar's commands are enabled and which calls they make on the window, in
 * which order. Each case sets the lens and the bar's state on a fake window, then either lists the
 * enabled ids or runs one command and compares the recorded calls. The last test skips the
 * registry's enabled check to show that the actions guard themselves.
 */
#include "Commands/FindCommands.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

struct FindRegistry : ScopedRegistry {
  FindRegistry() : ScopedRegistry({FindCommands::registerCommands}) {}
};

}  // namespace

TEST(FindCommandsTest, TheBarsCommandsAreEnabledByTheDocumentTheLensAndTheBarsState) {
  struct Case {
    const char* name;
    std::function<void(FindRegistry&)> setUp;
    std::vector<std::string> enabled;
  };
  // Showing the bar and toggling the replace row depend on a document in a searchable lens.
  // Closing depends on a visible bar, whatever the lens, and stepping also wants a query, so a
  // shown bar with an empty field adds only find.close.
  const Case cases[] = {
      {"no window", [](FindRegistry& r) { r.current = nullptr; }, {}},
      {"no document", [](FindRegistry& r) { r.window.document = false; }, {}},
      {"a text document, the bar hidden", [](FindRegistry&) {}, {"find.show", "replace.toggle"}},
      {"the bar shown with an empty field",
       [](FindRegistry& r) { r.window.findBarVisible = true; },
       {"find.show", "replace.toggle", "find.close"}},
      {"the bar shown with a query",
       [](FindRegistry& r) { r.window.findBarVisible = r.window.activeQuery = true; },
       {"find.show", "replace.toggle", "find.next", "find.previous", "find.close"}},
      // Another lens cannot be searched, but the bar left open can still step and close.
      {"the byte lens with the bar and a query",
       [](FindRegistry& r) {
         r.window.mode = DocumentViewMode::bytes;
         r.window.findBarVisible = r.window.activeQuery = true;
       },
       {"find.next", "find.previous", "find.close"}},
      {"the log lens", [](FindRegistry& r) { r.window.mode = DocumentViewMode::log; }, {}},
      {"the table lens with the bar shown",
       [](FindRegistry& r) {
         r.window.mode = DocumentViewMode::table;
         r.window.findBarVisible = true;
       },
       {"find.close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindRegistry find;
    c.setUp(find);
    EXPECT_EQ(find.enabled(), c.enabled);
  }
}

TEST(FindCommandsTest, ShowingAndTogglingSetTheBarsHeightFromTheReplaceRow) {
  struct Case {
    const char* id;
    bool visible;
    bool replaceShown;
    std::vector<std::string> calls;
  };
  // The height is 36 without the replace row and 68 with it. For find.show it is set first, from
  // the present state. For replace.toggle it is set afterwards: a visible bar with the row shown
  // loses the row and ends at 36.
  const Case cases[] = {
      // Opening leaves the replace row as it was; the height follows it before the bar opens.
      {"find.show", false, false, {"setFindBarHeight 36", "openFindBar"}},
      {"find.show", true, true, {"setFindBarHeight 68", "openFindBar"}},
      // Toggling a hidden bar opens it with the row; the height follows the state after it.
      {"replace.toggle", false, false, {"toggleReplace", "setFindBarHeight 68"}},
      {"replace.toggle", true, true, {"toggleReplace", "setFindBarHeight 36"}},
      {"replace.toggle", true, false, {"toggleReplace", "setFindBarHeight 68"}},
      {"find.next", true, false, {"findNext"}},
      {"find.previous", true, false, {"findPrevious"}},
      {"find.close", true, false, {"closeFindBar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " visible " << c.visible << " replace " << c.replaceShown);
    FindRegistry find;
    find.window.findBarVisible = c.visible;
    find.window.replaceShown = c.replaceShown;
    // Ties the query to the bar's visibility, so that find.next and find.previous are enabled in
    // their rows. Without it run would return false.
    find.window.activeQuery = c.visible;
    EXPECT_TRUE(find.registry.run(CommandID(c.id)));
    EXPECT_EQ(find.window.calls, c.calls);
  }
}

TEST(FindCommandsTest, ShowingAndTogglingCheckForADocumentAgainWhenRun) {
  FindRegistry find;
  find.window.document = false;
  // Run directly, as a caller holding the command would.
  for (const char* id : {"find.show", "replace.toggle"}) find.registry.command(id)->run();
  EXPECT_TRUE(find.window.calls.empty());
  find.current = nullptr;
  // With no window every registered action, stepping and closing included, must cope with a null
  // target.
  for (const Command& command : find.registry.allCommands()) command.run();
  EXPECT_TRUE(find.window.calls.empty());
}
