/*
 * Fills the command registry with the commands for opening, saving and closing documents and for
 * moving between tabs. Each entry pairs an identifier and title with closures that test whether
 * the command is enabled and run it. The closures hold copies of the scope, so registering touches
 * no window and the caller's scope need not outlive the call. Window work goes through the scope's
 * file family, application work through its application. Testing and running look up the window
 * separately, so a run cannot rely on what an earlier test found.
 */
#include "Commands/FileCommands.h"

#include "Commands/CommandClosures.h"

namespace quarn::FileCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;
using CommandClosures::performInApplication;

// Shared by the entries that sit in the File menu; the tab commands at the end leave their menu
// path unset.
const std::vector<std::string> kFileMenu{"File"};

// Asks for a window only, not for a document in it, so the commands using it stay enabled in an
// empty window. The scope is captured by value because the closure lives on in the registry after
// the reference is gone.
std::function<bool()> hasWindow(const CommandScope& scope) {
  return [scope] { return scope.hasWindow(); };
}

// The user's lock, or a file that cannot be written, keeps the document from being written.
bool isWriteLocked(const FileCommandActions& file) { return file.isLockedByUser() || !file.isWritable(); }

}  // namespace

// Most of these entries have no enabling test, since they make or fetch something new and need no
// document to start from. Disconnecting is the exception.
void registerOpening(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "file.new",
                            .title = "New",
                            .defaultChord = KeyChord::parse("cmd+n"),
                            .menuPath = kFileMenu,
                            .run = performInApplication(scope, &CommandApplication::newUntitledTab),
                            .runsAtOnce = true});
  // Runs the same operation as "file.new"; the separate identifier gives it a title and a default
  // chord of its own.
  registry.registerCommand({.id = "window.newTab",
                            .title = "New Tab",
                            .defaultChord = KeyChord::parse("cmd+t"),
                            .menuPath = kFileMenu,
                            .run = performInApplication(scope, &CommandApplication::newUntitledTab),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "terminal.new",
                            .title = "New Terminal",
                            .subtitle = "Open an interactive local shell in a new tab",
                            .defaultChord = KeyChord::parse("ctrl+cmd+t"),
                            .menuPath = kFileMenu,
                            .run = performInApplication(scope, &CommandApplication::newTerminalTab),
                            .runsAtOnce = true});
  // Unlike its neighbours this goes through the window's file family and not through the
  // application, so it needs a current window to have any effect.
  registry.registerCommand({.id = "file.open",
                            .title = "Open…",
                            .defaultChord = KeyChord::parse("cmd+o"),
                            .menuPath = kFileMenu,
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::openDocumentPanel),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "workspace.openFolder",
                            .title = "Open Folder…",
                            .subtitle = "Open a folder in the navigator sidebar",
                            .defaultChord = KeyChord::parse("alt+shift+cmd+o"),
                            .menuPath = kFileMenu,
                            .run = performInApplication(scope, &CommandApplication::openFolder),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "remote.connect",
                            .title = "Connect to Host…",
                            .subtitle = "Open a file on a remote host over ssh",
                            .menuPath = kFileMenu,
                            .run = performInApplication(scope, &CommandApplication::connectRemote),
                            .runsAtOnce = true});
  // The two halves ask different objects: the test asks the scope's window whether its document is
  // remote, while the run hands over to the application, which finds the window to close by
  // itself.
  registry.registerCommand({.id = "remote.disconnect",
                            .title = "Disconnect Host",
                            .subtitle = "Close the remote connection (current doc)",
                            .menuPath = kFileMenu,
                            .isEnabled = ask(scope, &CommandScope::file, &FileCommandActions::isRemote),
                            .run = performInApplication(scope, &CommandApplication::disconnectRemote),
                            .runsAtOnce = true});
}

// None of these entries sets `runsAtOnce`, unlike those of the other two functions here.
void registerSaving(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "file.save",
                            .title = "Save",
                            .defaultChord = KeyChord::parse("cmd+s"),
                            .menuPath = kFileMenu,
                            .isEnabled = ask(scope, &CommandScope::file, &FileCommandActions::canSave),
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::save)});
  // Asks for a document and the file family but not for `canSave`, so it can be enabled while
  // "file.save" is not.
  registry.registerCommand({.id = "file.saveAs",
                            .title = "Save As…",
                            .defaultChord = KeyChord::parse("shift+cmd+s"),
                            .menuPath = kFileMenu,
                            .isEnabled = [scope] { return scope.hasDocument() && scope.file(); },
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::saveAs)});
  // The enabling test and the check mark read the same two facts but combine them differently. Not
  // locked and writable: enabled, unchecked. Locked by the user: enabled and checked, whether
  // writable or not. Not locked and not writable: disabled, yet checked.
  registry.registerCommand({.id = "file.toggleLock",
                            .title = "Lock Document",
                            .subtitle = "Block edits, saving and reloads for this window",
                            .defaultChord = KeyChord::parse("ctrl+cmd+l"),
                            .menuPath = kFileMenu,
                            .isEnabled =
                                [scope] {
                                  // The document is asked for first because the lock questions
                                  // concern its file; a window without one has nothing to lock.
                                  if (!scope.hasDocument()) return false;
                                  const FileCommandActions* file = scope.file();
                                  // Unlocking always works; a file that cannot be written is
                                  // read-only already and cannot be locked.
                                  return file && (file->isLockedByUser() || file->isWritable());
                                },
                            // A read-only file shows as locked though the user never locked it.
                            .isOn =
                                [scope] {
                                  // A window without a file family shows no check mark. The
                                  // pointer has to be tested before `isWriteLocked`, which takes a
                                  // reference.
                                  const FileCommandActions* file = scope.file();
                                  return file && isWriteLocked(*file);
                                },
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::toggleLock)});
  // The run is written out here because it has a condition of its own besides the enabling test.
  registry.registerCommand({.id = "file.saveInPlace",
                            .title = "Save In Place (Overwrite)…",
                            .subtitle = "Write changed bytes directly — non-atomic, for huge/binary files",
                            .menuPath = kFileMenu,
                            .isEnabled = ask(scope, &CommandScope::file, &FileCommandActions::canSaveInPlace),
                            .run = [scope] {
                              // Whatever the in-place check says, a locked document is not written.
                              FileCommandActions* file = scope.file();
                              // The lock is read at the moment of running, so one set after the
                              // command was found enabled still counts. For example, a file not
                              // locked by the user but no longer writable gives false || !false,
                              // which is true, and nothing is written.
                              if (file && !isWriteLocked(*file)) file->saveInPlace();
                            }});
  // The closure is written out because `reloadFromDisk` takes an argument: the verb for the
  // question asked before unsaved changes are dropped.
  registry.registerCommand({.id = "file.reloadFromDisk",
                            .title = "Reload from Disk",
                            .subtitle = "Load the file's current contents, discarding what's shown",
                            .menuPath = kFileMenu,
                            .isEnabled = ask(scope, &CommandScope::file, &FileCommandActions::canReloadFromDisk),
                            .run = [scope] {
                              if (FileCommandActions* file = scope.file()) file->reloadFromDisk("Reload");
                            }});
  // Shares its operation with "file.reloadFromDisk"; only the enabling test and the verb passed
  // along differ. A change to `reloadFromDisk` therefore affects both commands.
  registry.registerCommand({.id = "file.revert",
                            .title = "Revert to Saved",
                            .menuPath = kFileMenu,
                            .isEnabled = ask(scope, &CommandScope::file, &FileCommandActions::canRevert),
                            .run = [scope] {
                              if (FileCommandActions* file = scope.file()) file->reloadFromDisk("Revert");
                            }});
  // Printing needs the text lens: a document shown as bytes or as a table leaves the command
  // disabled. The family is tested last, so the command is not offered when there is nothing to
  // carry it out.
  registry.registerCommand({.id = "file.print",
                            .title = "Print…",
                            .defaultChord = KeyChord::parse("alt+cmd+p"),
                            .menuPath = kFileMenu,
                            .isEnabled = [scope] { return scope.isTextLens() && scope.hasDocument() && scope.file(); },
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::printDocument)});
  // `hasSelectedText` already covers the document and the text lens, so only the family is left to
  // test. A bare caret counts as an empty selection and disables the command.
  registry.registerCommand({.id = "file.exportSelection",
                            .title = "Export Selection to File…",
                            .subtitle = "Carve the selected bytes to a new file (streamed)",
                            .menuPath = kFileMenu,
                            .isEnabled = [scope] { return scope.hasSelectedText() && scope.file(); },
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::exportSelectionToFile)});
}

// All four entries share one test, the presence of a current window. Closing acts on that window
// through its file family; the other three go to the application, because tabs and merging concern
// more than one window.
void registerWindows(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "window.close",
                            .title = "Close",
                            .defaultChord = KeyChord::parse("cmd+w"),
                            .menuPath = kFileMenu,
                            .isEnabled = hasWindow(scope),
                            .run = perform(scope, &CommandScope::file, &FileCommandActions::performWindowClose),
                            .runsAtOnce = true});
  // The tab commands act on the active window's group even while another window is the scope's.
  registry.registerCommand({.id = "window.nextTab",
                            .title = "Show Next Tab",
                            .defaultChord = KeyChord::parse("ctrl+tab"),
                            .isEnabled = hasWindow(scope),
                            .run = performInApplication(scope, &CommandApplication::selectNextTab),
                            .runsAtOnce = true});
  // The counterpart of "window.nextTab", with the same test and route; keep the two in step when
  // changing either.
  registry.registerCommand({.id = "window.previousTab",
                            .title = "Show Previous Tab",
                            .defaultChord = KeyChord::parse("ctrl+shift+tab"),
                            .isEnabled = hasWindow(scope),
                            .run = performInApplication(scope, &CommandApplication::selectPreviousTab),
                            .runsAtOnce = true});
  // Enabled as soon as there is one window; the number of windows is not asked. It has no default
  // chord.
  registry.registerCommand({.id = "window.mergeAll",
                            .title = "Merge All Windows",
                            .isEnabled = hasWindow(scope),
                            .run = performInApplication(scope, &CommandApplication::mergeAllWindows),
                            .runsAtOnce = true});
}

}  // namespace quarn::FileCommands
