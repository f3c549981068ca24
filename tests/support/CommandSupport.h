#pragma once
// Commands for tests: readable printing of chords and identifiers, a command that counts how often
// its closures are called, the identifiers of a command list, and stand-ins for the window and the
// document controller of command scopes.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"
#include "Commands/KeyChord.h"

namespace quarn {

inline void PrintTo(const KeyChord& chord, std::ostream* out) {
  *out << '"' << chord.key << "\" 0x" << std::hex << uint32_t(chord.modifiers) << std::dec;
}
inline void PrintTo(const CommandID& id, std::ostream* out) { *out << '"' << id.rawValue << '"'; }

}  // namespace quarn

namespace quarn::test {

// How often a command's closures ran.
struct CommandCalls {
  int enabledAsked = 0;
  int ran = 0;
};

// A command whose closures count their calls; `enabled` is read when the command is asked.
inline Command countingCommand(const std::string& id, CommandCalls& calls, const bool& enabled,
                               const char* defaultChord = nullptr) {
  Command command;
  command.id = CommandID(id);
  command.title = id;
  if (defaultChord) command.defaultChord = KeyChord::parse(defaultChord);
  command.isEnabled = [&calls, &enabled] {
    ++calls.enabledAsked;
    return enabled;
  };
  command.run = [&calls] { ++calls.ran; };
  return command;
}

// The commands' identifiers, in order.
inline std::vector<std::string> ids(const std::vector<Command>& commands) {
  std::vector<std::string> result;
  for (const Command& command : commands) result.push_back(command.id.rawValue);
  return result;
}

// A window for command scopes: the state the enabling tests read, and every operation a command
// runs, recorded in order by name (with its argument where it takes one).
class FakeCommandTarget final : public CommandTarget,
                                public FileCommandActions,
                                public FindCommandActions,
                                public NavigationCommandActions,
                                public CodeCommandActions {
 public:
  bool hasDocument() const override { return document; }
  DocumentViewMode viewMode() const override { return mode; }
  bool hasNonEmptySelection() const override { return selection; }
  std::optional<std::filesystem::path> fileURL() const override { return file; }
  FileCommandActions* fileActions() override { return this; }
  FindCommandActions* findActions() override { return this; }
  NavigationCommandActions* navigationActions() override { return this; }
  CodeCommandActions* codeActions() override { return this; }

  // File
  void openDocumentPanel() override { calls.push_back("openDocumentPanel"); }
  bool isRemote() const override { return remote; }
  bool canSave() const override { return saveAllowed; }
  void save() override { calls.push_back("save"); }
  void saveAs() override { calls.push_back("saveAs"); }
  bool isLockedByUser() const override { return locked; }
  bool isWritable() const override { return writable; }
  void toggleLock() override { calls.push_back("toggleLock"); }
  bool canSaveInPlace() const override { return inPlacePossible; }
  void saveInPlace() override { calls.push_back("saveInPlace"); }
  bool canReloadFromDisk() const override { return reloadPossible; }
  bool canRevert() const override { return revertPossible; }
  void reloadFromDisk(const std::string& discardAction) override { calls.push_back("reloadFromDisk " + discardAction); }
  void printDocument() override { calls.push_back("printDocument"); }
  void exportSelectionToFile() override { calls.push_back("exportSelectionToFile"); }
  void performWindowClose() override { calls.push_back("performWindowClose"); }

  // Find
  bool isFindBarVisible() const override { return findBarVisible; }
  bool isReplaceShown() const override { return replaceShown; }
  void setFindBarHeight(int height) override { calls.push_back("setFindBarHeight " + std::to_string(height)); }
  void openFindBar() override {
    calls.push_back("openFindBar");
    findBarVisible = true;
  }
  void toggleReplace() override {
    calls.push_back("toggleReplace");
    // A hidden bar opens with the row; a shown one flips it.
    replaceShown = !findBarVisible || !replaceShown;
    findBarVisible = true;
  }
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
    calls.push_back("applyTextTransform " + std::to_string(int(transform)));
  }
  void sortSelectedLines() override { calls.push_back("sortSelectedLines"); }
  void removeDuplicateSelectedLines() override { calls.push_back("removeDuplicateSelectedLines"); }
  void filterThroughCommand() override { calls.push_back("filterThroughCommand"); }
  void validateAgainstSchema() override { calls.push_back("validateAgainstSchema"); }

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
  std::vector<std::string> calls;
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

  bool folderTree = false;
  bool highlightRules = false;
  std::vector<std::string> calls;
};

// Registrars over one window slot and one application, as the document controller calls them.
struct ScopedRegistry {
  using Registrar = void (*)(CommandRegistry&, const CommandScope&);
  ScopedRegistry(std::initializer_list<Registrar> registrars) {
    CommandScope scope{.target = [this] { return current; }, .app = app};
    for (Registrar registrar : registrars) registrar(registry, scope);
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  // The commands enabled now, in registration order.
  std::vector<std::string> enabled() const {
    std::vector<std::string> list;
    for (const Command& command : registry.allCommands())
      if (command.isEnabled()) list.push_back(command.id.rawValue);
    return list;
  }

  FakeCommandTarget window;
  CommandTarget* current = &window;
  std::shared_ptr<FakeCommandApplication> app = std::make_shared<FakeCommandApplication>();
  CommandRegistry registry;
};

}  // namespace quarn::test
