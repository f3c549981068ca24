/*
 * Lets tests register real commands against fakes and see what they do. ScopedRegistry hands
 * registrars a scope made of a FakeCommandTarget and a FakeCommandApplication; the commands then
 * ask the fakes for state and call operations on them. State comes from public fields that a test
 * sets, while operations are mostly just written to a list called calls, without changing that
 * state. The window and the dock keep a list each, and the assistant writes into the
 * application's.
 */
#pragma once
// Commands for tests: readable printing of chords and identifiers, a command that counts how often
// its closures are called, the identifiers of a command list, and stand-ins for the window and the
// document controller of command scopes.
#include <filesystem>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"
#include "AI/AIKeyStatus.h"
#include "Commands/CommandScope.h"
#include "Commands/KeyChord.h"

namespace quarn {

// Googletest finds PrintTo through the namespace of its argument, so it has to stand in quarn. The
// stream is set back to decimal afterwards, or later numbers in the same message would come out in
// hexadecimal.
inline void PrintTo(const KeyChord& chord, std::ostream* out) {
  *out << '"' << chord.key << "\" 0x" << std::hex << uint32_t(chord.modifiers) << std::dec;
}
// The quotes make an empty identifier or a stray blank visible in a failure message.
inline void PrintTo(const CommandID& id, std::ostream* out) { *out << '"' << id.rawValue << '"'; }

}  // namespace quarn

namespace quarn::test {

// How often a command's closures ran.
struct CommandCalls {
  // Counts every question, also those answered with false.
  int enabledAsked = 0;
  int ran = 0;
};

// A command whose closures count their calls; `enabled` is read when the command is asked.
inline Command countingCommand(const std::string& id, CommandCalls& calls, const bool& enabled,
                               const char* defaultChord = nullptr) {
  // The closures below keep references to calls and enabled, so both must outlive the command and
  // its copies. A literal true for enabled would not do: the temporary ends with the call, and the
  // closure would read a dead object.
  Command command;
  command.id = CommandID(id);
  command.title = id;
  // Without a chord the field stays as Command sets it up; a null pointer is never parsed.
  if (defaultChord) command.defaultChord = KeyChord::parse(defaultChord);
  // Holds the caller's variable and not its value: a test can flip the bool after registration and
  // the next question sees the change.
  command.isEnabled = [&calls, &enabled] {
    ++calls.enabledAsked;
    return enabled;
  };
  command.run = [&calls] { ++calls.ran; };
  return command;
}

// The commands' identifiers, in order.
inline std::vector<std::string> ids(const std::vector<Command>& commands) {
  // Keeps order and duplicates, so a test can compare the registration order with a plain list of
  // strings.
  std::vector<std::string> result;
  for (const Command& command : commands) result.push_back(command.id.rawValue);
  return result;
}

// A window for command scopes: the state the enabling tests read, and every operation a command
// runs, recorded in order by name (with its argument where it takes one).
class FakeCommandTarget final : public CommandTarget, public WindowCommandFamilies, public ViewCommandActions {
 public:
  // The questions in this class answer straight from the fields at its end and leave no trace in
  // calls, so a test can compare calls with exactly the operations run.
  bool hasDocument() const override { return document; }
  DocumentViewMode viewMode() const override { return mode; }
  bool hasNonEmptySelection() const override { return selection; }
  std::optional<std::filesystem::path> fileURL() const override { return file; }
  // The window is its own provider for every family of actions. All of them write to one list,
  // which shows the order of operations across families, and none of these pointers is ever null.
  FileCommandActions* fileActions() override { return this; }
  FindCommandActions* findActions() override { return this; }
  NavigationCommandActions* navigationActions() override { return this; }
  CodeCommandActions* codeActions() override { return this; }
  LensCommandActions* lensActions() override { return this; }
  ViewCommandActions* viewActions() override { return this; }

  // File
  void openDocumentPanel() override { calls.push_back("openDocumentPanel"); }
  bool isRemote() const override { return remote; }
  bool canSave() const override { return saveAllowed; }
  // Only recorded: saveAllowed and the other fields stay as the test set them, here and in most
  // operations below.
  void save() override { calls.push_back("save"); }
  void saveAs() override { calls.push_back("saveAs"); }
  bool isLockedByUser() const override { return locked; }
  bool isWritable() const override { return writable; }
  void toggleLock() override { calls.push_back("toggleLock"); }
  bool canSaveInPlace() const override { return inPlacePossible; }
  void saveInPlace() override { calls.push_back("saveInPlace"); }
  bool canReloadFromDisk() const override { return reloadPossible; }
  bool canRevert() const override { return revertPossible; }
  // The argument follows the name after one blank, so an argument of "Quit" is recorded as
  // "reloadFromDisk Quit".
  void reloadFromDisk(const std::string& discardAction) override { calls.push_back("reloadFromDisk " + discardAction); }
  void printDocument() override { calls.push_back("printDocument"); }
  void exportSelectionToFile() override { calls.push_back("exportSelectionToFile"); }
  void performWindowClose() override { calls.push_back("performWindowClose"); }

  // Find
  bool isFindBarVisible() const override { return findBarVisible; }
  bool isReplaceShown() const override { return replaceShown; }
  void setFindBarHeight(int height) override { calls.push_back("setFindBarHeight " + std::to_string(height)); }
  // Unlike most operations this one changes the state too, so that a command run afterwards finds
  // the bar open.
  void openFindBar() override {
    calls.push_back("openFindBar");
    findBarVisible = true;
  }
  void toggleReplace() override {
    calls.push_back("toggleReplace");
    // A hidden bar opens with the row; a shown one flips it.
    replaceShown = !findBarVisible || !replaceShown;
    // Comes last because the assignment above needs the old value. With the bar hidden and
    // replaceShown already true, the row must stay shown; had the bar been marked visible first,
    // it would have been flipped off.
    findBarVisible = true;
  }
  // Leaves findBarVisible alone; a test that goes on with a hidden bar sets the field itself.
  void closeFindBar() override { calls.push_back("closeFindBar"); }
  bool hasActiveFindQuery() const override { return activeQuery; }
  void findNext() override { calls.push_back("findNext"); }
  void findPrevious() override { calls.push_back("findPrevious"); }

  // Navigation
  void promptGoToInLens() override { calls.push_back("promptGoToInLens"); }
  void promptGoToByte() override { calls.push_back("promptGoToByte"); }
  bool canQuickOpen() const override { return quickOpen; }
  void presentQuickOpen() override { calls.push_back("presentQuickOpen"); }
  bool hasOutlineEntries() const override { return outlineEntries; }
  void presentGoToSymbol() override { calls.push_back("presentGoToSymbol"); }
  bool hasEditController() const override { return editController; }
  void addNextOccurrence() override { calls.push_back("addNextOccurrence"); }
  // The sign is kept, so a delta of -1 reads "addCaretVertical -1".
  void addCaretVertical(int64_t delta) override { calls.push_back("addCaretVertical " + std::to_string(delta)); }
  void presentCommandPalette() override { calls.push_back("presentCommandPalette"); }

  // Code
  bool isWrapEnabled() const override { return wrap; }
  bool hasFoldableRegions() const override { return foldable; }
  void toggleFoldAtCaret() override { calls.push_back("toggleFoldAtCaret"); }
  void foldAll() override { calls.push_back("foldAll"); }
  void unfoldAll() override { calls.push_back("unfoldAll"); }
  void promptAddHighlightRule() override { calls.push_back("promptAddHighlightRule"); }
  void clearHighlightRules() override { calls.push_back("clearHighlightRules"); }
  void promptReopenWithEncoding() override { calls.push_back("promptReopenWithEncoding"); }
  bool canConvertToUTF8() const override { return convertible; }
  void convertToUTF8() override { calls.push_back("convertToUTF8"); }
  bool canFormat() const override { return formattable; }
  void formatDocument() override { calls.push_back("formatDocument"); }
  bool canMinify() const override { return minifiable; }
  void minifyDocument() override { calls.push_back("minifyDocument"); }
  void applyTextTransform(TextTransform transform) override {
    // Recorded as the enumerator's number, so the expected text depends on the values of
    // TextTransform.
    calls.push_back("applyTextTransform " + std::to_string(int(transform)));
  }
  void sortSelectedLines() override { calls.push_back("sortSelectedLines"); }
  void removeDuplicateSelectedLines() override { calls.push_back("removeDuplicateSelectedLines"); }
  void filterThroughCommand() override { calls.push_back("filterThroughCommand"); }
  void validateAgainstSchema() override { calls.push_back("validateAgainstSchema"); }

  // Lenses
  bool canSwitch(DocumentViewMode to) const override {
    // Refuses every mode until the test lists it in switchable, the current mode included.
    return std::find(switchable.begin(), switchable.end(), to) != switchable.end();
  }
  // viewMode goes on answering with the mode field, which a test changes itself when a switch
  // should show.
  void setViewMode(DocumentViewMode to) override { calls.push_back("setViewMode " + std::to_string(int(to))); }
  void promptTableFilter() override { calls.push_back("promptTableFilter"); }
  bool isFollowingLog() const override { return following; }
  // Both directions are told apart in the text, while isFollowingLog keeps its answer until the
  // test sets following.
  void setFollowingLog(bool on) override { calls.push_back(on ? "setFollowingLog on" : "setFollowingLog off"); }
  void promptLogFilter() override { calls.push_back("promptLogFilter"); }
  void clearLogFilter() override { calls.push_back("clearLogFilter"); }
  // Empty unless the test sets a radix; byteUnit and byteEndianness work the same way.
  std::optional<ByteRadix> byteRadix() const override { return radix; }
  void setByteRadix(ByteRadix to) override { calls.push_back("setByteRadix " + std::string(toString(to))); }
  bool isByteInsertMode() const override { return insertMode; }
  void toggleByteInsertMode() override { calls.push_back("toggleByteInsertMode"); }
  std::optional<ByteUnit> byteUnit() const override { return unit; }
  // Written as the unit's raw number, while radix and endianness are recorded by their toString
  // names.
  void setByteUnit(ByteUnit to) override { calls.push_back("setByteUnit " + std::to_string(rawValue(to))); }
  std::optional<ByteEndianness> byteEndianness() const override { return endianness; }
  void setByteEndianness(ByteEndianness to) override {
    calls.push_back("setByteEndianness " + std::string(toString(to)));
  }

  // View
  void toggleWrap() override { calls.push_back("toggleWrap"); }
  bool valueDecorationsEnabled() const override { return decorations; }
  void toggleValueDecorations() override { calls.push_back("toggleValueDecorations"); }
  bool allowsOutlineMode() const override { return outlineModeAllowed; }
  bool isOutlineModeOn() const override { return outlineMode; }
  void toggleOutlineMode() override { calls.push_back("toggleOutlineMode"); }
  bool rainbowEnabled() const override { return rainbow; }
  void toggleRainbow() override { calls.push_back("toggleRainbow"); }
  bool stickyScrollEnabled() const override { return sticky; }
  void toggleStickyScroll() override { calls.push_back("toggleStickyScroll"); }
  bool isMinimapEnabled() const override { return minimap; }
  void toggleMinimap() override { calls.push_back("toggleMinimap"); }
  bool ribbonEnabled() const override { return ribbon; }
  void toggleRibbon() override { calls.push_back("toggleRibbon"); }
  bool changeBarsEnabled() const override { return changeBars; }
  void toggleChangeBars() override { calls.push_back("toggleChangeBars"); }
  bool hasChangesAgainstSavedFile() const override { return changed; }
  void showChangesWindow() override { calls.push_back("showChangesWindow"); }

  // The starting state is a writable document in text mode with an edit controller. The other
  // flags are false and the optionals empty, so a test switches on just what the command under
  // test should depend on.
  bool document = true;
  DocumentViewMode mode = DocumentViewMode::text;
  bool selection = false;
  std::optional<std::filesystem::path> file;
  bool remote = false;
  bool saveAllowed = false;
  bool locked = false;
  bool writable = true;
  bool inPlacePossible = false;
  bool reloadPossible = false;
  bool revertPossible = false;
  bool findBarVisible = false;
  bool replaceShown = false;
  bool activeQuery = false;
  bool quickOpen = false;
  bool outlineEntries = false;
  bool editController = true;
  bool wrap = false;
  bool foldable = false;
  bool convertible = false;
  bool formattable = false;
  bool minifiable = false;
  // Modes that canSwitch accepts; the order does not matter.
  std::vector<DocumentViewMode> switchable;
  bool following = false;
  std::optional<ByteRadix> radix;
  bool insertMode = false;
  std::optional<ByteUnit> unit;
  std::optional<ByteEndianness> endianness;
  bool decorations = false;
  bool outlineModeAllowed = false;
  bool outlineMode = false;
  bool rainbow = false;
  bool sticky = false;
  bool minimap = false;
  bool ribbon = false;
  bool changeBars = false;
  bool changed = false;
  // Grows over the whole life of the window, so a test that checks step by step clears it in
  // between or compares the full history.
  std::vector<std::string> calls;
};

// The dock of a command application: the stored state as told, every operation recorded.
class FakeDockActions final : public DockCommandActions {
 public:
  // Reads only the set filled by the test: showPanel and hidePanel are recorded but do not change
  // the answer.
  bool isPanelVisible(DockPanel panel) const override { return visible.contains(panel); }
  void showPanel(DockPanel panel) override { calls.push_back("show " + std::string(toString(panel))); }
  void hidePanel(DockPanel panel) override { calls.push_back("hide " + std::string(toString(panel))); }
  DockSide dockSide(DockPanel panel) const override {
    // A panel without an entry in sides answers with its default side, so a test lists only the
    // panels that were moved. Looking up with find leaves the map as it is, where operator[] would
    // insert and is not allowed in a const method.
    auto side = sides.find(panel);
    return side != sides.end() ? side->second : defaultSide(panel);
  }
  void toggleSide(DockPanel panel) override { calls.push_back("toggleSide " + std::string(toString(panel))); }
  bool isPanelFloating(DockPanel panel) const override { return floating.contains(panel); }
  void toggleDocked(DockPanel panel) override { calls.push_back("toggleDocked " + std::string(toString(panel))); }
  bool hasWorkspaceFolderView() const override { return folderView; }
  bool showsHiddenFiles() const override { return hiddenFiles; }
  void toggleHiddenFiles() override { calls.push_back("toggleHiddenFiles"); }

  std::set<DockPanel> visible;
  std::map<DockPanel, DockSide> sides;
  std::set<DockPanel> floating;
  bool folderView = false;
  bool hiddenFiles = false;
  std::vector<std::string> calls;
};

// A key status source answering as told.
class FakeKeyStatus final : public AIKeyStatusSource {
 public:
  // Hands out a copy, so a report taken earlier stays the same when the test changes the field,
  // and the next question gets the new one.
  AIKeyStatusReport currentKeyStatus() const override { return report; }
  AIKeyStatusReport report;
};

// The assistant's operations: records what it was asked to do into the application's calls.
class FakeAssistantActions final : public AssistantCommandActions {
 public:
  // Keeps a reference to the list and not a copy, so the list must outlive this object.
  explicit FakeAssistantActions(std::vector<std::string>& calls) : calls_(calls) {}
  void editSelectionWithAI() override { calls_.push_back("editSelectionWithAI"); }
  void chooseAIProvider() override { calls_.push_back("chooseAIProvider"); }
  void setAIAPIKey() override { calls_.push_back("setAIAPIKey"); }
  // The pointer stays owned by keyStatus. A test that resets keyStatus makes this return null, the
  // answer of an application without a key source.
  const AIKeyStatusSource* aiKeyStatus() const override { return keyStatus.get(); }
  std::shared_ptr<FakeKeyStatus> keyStatus = std::make_shared<FakeKeyStatus>();

 private:
  std::vector<std::string>& calls_;
};

// A document controller for command scopes: answers as told, records what it was asked to do.
class FakeCommandApplication final : public CommandApplication {
 public:
  void newUntitledTab() override { calls.push_back("newUntitledTab"); }
  void newTerminalTab() override { calls.push_back("newTerminalTab"); }
  void openFolder() override { calls.push_back("openFolder"); }
  void connectRemote() override { calls.push_back("connectRemote"); }
  void disconnectRemote() override { calls.push_back("disconnectRemote"); }
  void selectNextTab() override { calls.push_back("selectNextTab"); }
  void selectPreviousTab() override { calls.push_back("selectPreviousTab"); }
  void mergeAllWindows() override { calls.push_back("mergeAllWindows"); }
  bool canRevealInTree() const override { return folderTree; }
  void revealActiveInTree() override { calls.push_back("revealActiveInTree"); }
  bool hasHighlightRules() const override { return highlightRules; }
  void showPreferences() override { calls.push_back("showPreferences"); }
  void showAbout() override { calls.push_back("showAbout"); }
  void quit() override { calls.push_back("quit"); }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
  void openBundledDocument(const std::string& name) override { calls.push_back("openBundledDocument " + name); }
  // Null unless the test supplies settings, usually through the constructor of ScopedRegistry.
  std::shared_ptr<AppSettings> appSettings() const override { return settings; }
  // Null once a test resets dock, which stands for an application without one.
  DockCommandActions* dockActions() override { return dock.get(); }
  // Always the member below, so there is no null case for the assistant in this fake.
  AssistantCommandActions* assistantActions() override { return &assistant; }

  bool folderTree = false;
  bool highlightRules = false;
  std::shared_ptr<AppSettings> settings;
  // The dock records into a list of its own: its operations are found in dock->calls, and their
  // order against those of the application is not kept.
  std::shared_ptr<FakeDockActions> dock = std::make_shared<FakeDockActions>();
  std::vector<std::string> calls;
  // Bound to the list declared just above, so assistant and application operations appear in one
  // order. A copy of the application would still have its assistant write to the original's list.
  FakeAssistantActions assistant{calls};
};

// Registrars over one window slot and one application, as the document controller calls them.
struct ScopedRegistry {
  using Registrar = void (*)(CommandRegistry&, const CommandScope&);
  // The application's settings are there from the start, as the document controller's are.
  explicit ScopedRegistry(std::initializer_list<Registrar> registrars, std::shared_ptr<AppSettings> settings = nullptr) {
    // The member initializers have run by now, so app exists. The settings go in before the loop
    // below, because a registrar may read them while it registers.
    app->settings = std::move(settings);
    // The target is a closure that looks at current each time it is called, so a test can swap the
    // window after registration and the commands follow. The scope itself ends with this
    // constructor; registered commands must hold copies of what they need from it.
    CommandScope scope{.target = [this] { return current; }, .app = app};
    for (Registrar registrar : registrars) registrar(registry, scope);
  }
  // The target closure points at this object. A copy's commands would still look at the original's
  // window, and after the original's end at freed memory, so copying is ruled out.
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  // The commands enabled now, in registration order.
  std::vector<std::string> enabled() const {
    // Each command is asked anew on every call, so the list follows changes made to the window or
    // the application since the last one.
    std::vector<std::string> list;
    for (const Command& command : registry.allCommands())
      if (command.isEnabled()) list.push_back(command.id.rawValue);
    return list;
  }

  FakeCommandTarget window;
  // Starts at the window declared above; a test points it elsewhere, or at nullptr for having no
  // window.
  CommandTarget* current = &window;
  std::shared_ptr<FakeCommandApplication> app = std::make_shared<FakeCommandApplication>();
  // Declared last and therefore destroyed first, so the commands are gone before the window and
  // this object's hold on the application.
  CommandRegistry registry;
};

}  // namespace quarn::test
