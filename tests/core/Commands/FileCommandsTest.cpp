/*
 * Checks the File commands in three respects: when each is enabled, which operation it starts, and
 * what it does when the window or the application is missing. Each case builds a fresh fixture
 * with a registry, a fake window and a fake application, sets flags on the window, then asks or
 * runs commands by id. The fakes record the calls they receive, so a test compares the recorded
 * names with the expected ones. Commands reach the window through the fixture's current pointer,
 * which a test may clear or point elsewhere.
 */
#include "Commands/FileCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::FakeCommandApplication;
using quarn::test::FakeCommandTarget;
using quarn::test::ScopedRegistry;

namespace {

// The three File registrars in their order.
struct FileRegistry : ScopedRegistry {
  FileRegistry()
      : ScopedRegistry({FileCommands::registerOpening, FileCommands::registerSaving, FileCommands::registerWindows}) {}
};

// Expected even with no window. The lists are compared element by element, so the order here
// matters as much as the content.
const std::vector<std::string> kAlwaysEnabled{"file.new",  "window.newTab",        "terminal.new",
                                              "file.open", "workspace.openFolder", "remote.connect"};

// Works on a copy of the constant and puts the given ids after it, so the caller must pass them in
// the order in which the registry lists them.
std::vector<std::string> alwaysAnd(std::vector<std::string> more) {
  std::vector<std::string> ids = kAlwaysEnabled;
  ids.insert(ids.end(), more.begin(), more.end());
  return ids;
}

}  // namespace

TEST(FileCommandsTest, EachCommandIsEnabledExactlyWhenTheWindowAllowsIt) {
  struct Case {
    const char* name;
    std::function<void(FileRegistry&)> setUp;
    std::vector<std::string> enabled;
  };
  const std::vector<std::string> tabs{"window.close", "window.nextTab", "window.previousTab", "window.mergeAll"};
  // Puts the tab commands last, which gives the order: needed by no window, then the ids of the
  // case, then the tabs.
  auto withTabs = [&](std::vector<std::string> more) {
    more.insert(more.end(), tabs.begin(), tabs.end());
    return alwaysAnd(std::move(more));
  };
  // An empty setUp leaves the fixture as built, so the untitled row also shows the defaults: a
  // text document that is writable, not locked and without a selection.
  const Case cases[] = {
      {"no window: only what needs none", [](FileRegistry& r) { r.current = nullptr; }, kAlwaysEnabled},
      {"a window without a document", [](FileRegistry& r) { r.window.document = false; }, withTabs({})},
      {"an untitled text document", [](FileRegistry&) {}, withTabs({"file.saveAs", "file.toggleLock", "file.print"})},
      {"an edited local file with a selection",
       [](FileRegistry& r) {
         // Compared with the untitled row, the five flags set here add five commands: save, save
         // in place, reload, revert and export of the selection.
         r.window.saveAllowed = r.window.inPlacePossible = r.window.reloadPossible = r.window.revertPossible = true;
         r.window.selection = true;
       },
       withTabs({"file.save", "file.saveAs", "file.toggleLock", "file.saveInPlace", "file.reloadFromDisk",
                 "file.revert", "file.print", "file.exportSelection"})},
      {"a read-only file the user did not lock", [](FileRegistry& r) { r.window.writable = false; },
       withTabs({"file.saveAs", "file.print"})},
      {"a read-only file the user locked",
       [](FileRegistry& r) {
         // An unwritable file alone disables file.toggleLock, as the case above shows. With the
         // user's lock on it the command stays enabled, so that lock can still be taken off.
         r.window.writable = false;
         r.window.locked = true;
       },
       withTabs({"file.saveAs", "file.toggleLock", "file.print"})},
      {"the byte lens: no printing, no selected text",
       [](FileRegistry& r) {
         // The selection is set on purpose: file.exportSelection must stay disabled, because
         // selected bytes do not count as selected text.
         r.window.mode = DocumentViewMode::bytes;
         r.window.selection = true;
       },
       withTabs({"file.saveAs", "file.toggleLock"})},
      {"the table lens", [](FileRegistry& r) { r.window.mode = DocumentViewMode::table; },
       withTabs({"file.saveAs", "file.toggleLock"})},
      {"a remote document", [](FileRegistry& r) { r.window.remote = true; },
       alwaysAnd({"remote.disconnect", "file.saveAs", "file.toggleLock", "file.print", "window.close", "window.nextTab",
                  "window.previousTab", "window.mergeAll"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileRegistry files;
    c.setUp(files);
    EXPECT_EQ(files.enabled(), c.enabled);
  }
}

TEST(FileCommandsTest, TheLockShowsOnForTheUsersLockAndForAFileThatCannotBeWritten) {
  struct Case {
    bool window;
    bool locked;
    bool writable;
    bool on;
  };
  // With a window, the mark is on when the file is locked or not writable: locked false with
  // writable false gives on, locked false with writable true gives off. Without a window it is
  // off.
  for (const Case& c : {Case{false, false, true, false}, Case{true, false, true, false}, Case{true, true, true, true},
                        Case{true, false, false, true}, Case{true, true, false, true}}) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " locked " << c.locked << " writable " << c.writable);
    FileRegistry files;
    if (!c.window) files.current = nullptr;
    files.window.locked = c.locked;
    files.window.writable = c.writable;
    std::optional<Command> lock = files.registry.command("file.toggleLock");
    // Stops here if the command or its isOn closure is missing, since both are used below.
    ASSERT_TRUE(lock && lock->isOn);
    EXPECT_EQ(lock->isOn(), c.on);
    // The title never changes; the check mark shows the lock.
    EXPECT_EQ(lock->currentTitle(), "Lock Document");
  }
}

TEST(FileCommandsTest, EachCommandRunsItsOperationOnTheCurrentWindowOrTheApplication) {
  struct Case {
    const char* id;
    const char* windowCall;
    const char* applicationCall;
  };
  // Each row names one call, on the window or on the application, and nullptr means that the other
  // side must record nothing. Reload and revert share one window operation and differ only in the
  // word passed to it.
  const Case cases[] = {
      {"file.new", nullptr, "newUntitledTab"},
      {"window.newTab", nullptr, "newUntitledTab"},
      {"terminal.new", nullptr, "newTerminalTab"},
      {"file.open", "openDocumentPanel", nullptr},
      {"workspace.openFolder", nullptr, "openFolder"},
      {"remote.connect", nullptr, "connectRemote"},
      {"remote.disconnect", nullptr, "disconnectRemote"},
      {"file.save", "save", nullptr},
      {"file.saveAs", "saveAs", nullptr},
      {"file.toggleLock", "toggleLock", nullptr},
      {"file.saveInPlace", "saveInPlace", nullptr},
      {"file.reloadFromDisk", "reloadFromDisk Reload", nullptr},
      {"file.revert", "reloadFromDisk Revert", nullptr},
      {"file.print", "printDocument", nullptr},
      {"file.exportSelection", "exportSelectionToFile", nullptr},
      {"window.close", "performWindowClose", nullptr},
      {"window.nextTab", nullptr, "selectNextTab"},
      {"window.previousTab", nullptr, "selectPreviousTab"},
      {"window.mergeAll", nullptr, "mergeAllWindows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FileRegistry files;
    // Sets each condition that a command in the table may depend on, so that run is not refused
    // and the recorded call is what gets tested.
    files.window.remote = files.window.saveAllowed = files.window.inPlacePossible = true;
    files.window.reloadPossible = files.window.revertPossible = files.window.selection = true;
    EXPECT_TRUE(files.registry.run(CommandID(c.id)));
    // A null name becomes an empty list, as a std::string must not be built from a null pointer.
    EXPECT_EQ(files.window.calls, c.windowCall ? std::vector<std::string>{c.windowCall} : std::vector<std::string>{});
    EXPECT_EQ(files.app->calls,
              c.applicationCall ? std::vector<std::string>{c.applicationCall} : std::vector<std::string>{});

    // Once the document controller is gone the application's commands do nothing, silently.
    if (c.applicationCall) {
      files.app.reset();
      // The result stays true because the command is still enabled: run reports that the command
      // was allowed, not that its action had an effect.
      EXPECT_TRUE(files.registry.run(CommandID(c.id)));
      EXPECT_TRUE(files.window.calls.empty());
    }
  }
}

TEST(FileCommandsTest, TheInPlaceSaveWritesOnlyAnUnlockedWritableFile) {
  struct Case {
    const char* name;
    bool locked;
    bool writable;
    bool runs;
  };
  for (const Case& c : {Case{"unlocked and writable", false, true, true}, Case{"locked", true, true, false},
                        Case{"not writable", false, false, false}, Case{"both", true, false, false}}) {
    SCOPED_TRACE(c.name);
    FileRegistry files;
    // Whatever the window says of the in-place save itself.
    files.window.inPlacePossible = true;
    files.window.locked = c.locked;
    files.window.writable = c.writable;
    // The command counts as enabled in all four cases, so run returns true even where nothing is
    // saved. The lock and the write permission are checked inside the action, and only the
    // recorded calls show the difference.
    EXPECT_TRUE(files.registry.run("file.saveInPlace"));
    EXPECT_EQ(files.window.calls, c.runs ? std::vector<std::string>{"saveInPlace"} : std::vector<std::string>{});
  }
}

TEST(FileCommandsTest, AWindowCommandFindsTheWindowThatIsCurrentWhenItRuns) {
  FileRegistry files;
  FakeCommandTarget other;
  other.saveAllowed = true;
  files.window.saveAllowed = false;
  EXPECT_FALSE(files.registry.run("file.save"));
  // Only the pointer changes and nothing is registered again. The same command that was refused
  // for the first window now runs on the second, so the closure must not keep a window from
  // registration.
  files.current = &other;
  EXPECT_TRUE(files.registry.run("file.save"));
  EXPECT_TRUE(files.window.calls.empty());
  EXPECT_EQ(other.calls, std::vector<std::string>{"save"});
}
