#pragma once
// How a command finds what it acts on. Every registrar gets one scope; the commands' closures keep
// copies of it and ask `target()` afresh each time they are evaluated or run, so they always act
// on the window that is current at that moment, and on none once it is gone.
//
// A window hands out one small interface per family of commands; a family it does not hand out is
// disabled and does nothing. Every operation has a do-nothing default (a question answers false),
// so a window can grow an operation before it does anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/DocumentViewMode.h"

namespace quarn {

enum class TextTransform;

// The File menu's operations on a window.
class FileCommandActions {
 public:
  virtual ~FileCommandActions() = default;
  virtual void openDocumentPanel() {}
  // The window shows a document from a remote host.
  virtual bool isRemote() const { return false; }
  virtual bool canSave() const { return false; }
  virtual void save() {}
  virtual void saveAs() {}
  virtual bool isLockedByUser() const { return false; }
  // The file's writability is writable or unknown (no file, not a file, no such path).
  virtual bool isWritable() const { return false; }
  virtual void toggleLock() {}
  virtual bool canSaveInPlace() const { return false; }
  // The non-atomic in-place save with the session's baseline identity.
  virtual void saveInPlace() {}
  virtual bool canReloadFromDisk() const { return false; }
  virtual bool canRevert() const { return false; }
  // "Reload" or "Revert": the verb of the question asked before unsaved changes are discarded.
  virtual void reloadFromDisk(const std::string& /*discardAction*/) {}
  virtual void printDocument() {}
  virtual void exportSelectionToFile() {}
  virtual void performWindowClose() {}
};

// The find bar of a window.
class FindCommandActions {
 public:
  virtual ~FindCommandActions() = default;
  virtual bool isFindBarVisible() const { return false; }
  virtual bool isReplaceShown() const { return false; }
  virtual void setFindBarHeight(int /*height*/) {}
  // Shows the bar with the field focused; the replace row keeps its state.
  virtual void openFindBar() {}
  virtual void toggleReplace() {}
  virtual void closeFindBar() {}
  // The bar shows and its field holds text.
  virtual bool hasActiveFindQuery() const { return false; }
  virtual void findNext() {}
  virtual void findPrevious() {}
};

// Going places in a window: prompts, pickers, carets and the palette.
class NavigationCommandActions {
 public:
  virtual ~NavigationCommandActions() = default;
  // The prompt the current lens asks for: line, offset, row or none.
  virtual void promptGoToInLens() {}
  virtual void promptGoToByte() {}
  virtual bool canQuickOpen() const { return false; }
  virtual void presentQuickOpen() {}
  // The current structure's outline has an entry. Asked on every palette keystroke, so the window
  // answers from what it kept since the structure last changed.
  virtual bool hasOutlineEntries() const { return false; }
  virtual void presentGoToSymbol() {}
  virtual bool hasEditController() const { return false; }
  // The caret commands leave the keyboard focus in the editor, so typing goes to the new carets.
  virtual void addNextOccurrence() {}
  virtual void addCaretVertical(int64_t /*delta*/) {}
  virtual void presentCommandPalette() {}
};

// The Code menu's operations on a window's document.
class CodeCommandActions {
 public:
  virtual ~CodeCommandActions() = default;
  virtual bool isWrapEnabled() const { return false; }
  virtual bool hasFoldableRegions() const { return false; }
  virtual void toggleFoldAtCaret() {}
  virtual void foldAll() {}
  // Every collapsed region expanded; no undo step, the document stays as it was.
  virtual void unfoldAll() {}
  virtual void promptAddHighlightRule() {}
  virtual void clearHighlightRules() {}
  virtual void promptReopenWithEncoding() {}
  virtual bool canConvertToUTF8() const { return false; }
  virtual void convertToUTF8() {}
  virtual bool canFormat() const { return false; }
  virtual void formatDocument() {}
  // A minifier exists for the file's language.
  virtual bool canMinify() const { return false; }
  virtual void minifyDocument() {}
  virtual void applyTextTransform(TextTransform /*transform*/) {}
  virtual void sortSelectedLines() {}
  virtual void removeDuplicateSelectedLines() {}
  virtual void filterThroughCommand() {}
  virtual void validateAgainstSchema() {}
};

// What the enabling tests ask of the window a command acts on; the document window implements it.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // The window's session holds a document.
  virtual bool hasDocument() const = 0;
  // The lens the window shows now.
  virtual DocumentViewMode viewMode() const = 0;
  // The editor has an edit controller whose primary selection is not empty.
  virtual bool hasNonEmptySelection() const = 0;
  // The document's local file; none for an untitled document.
  virtual std::optional<std::filesystem::path> fileURL() const { return std::nullopt; }

  // The families of operations; none: the family's commands are disabled and do nothing.
  virtual FileCommandActions* fileActions() { return nullptr; }
  virtual FindCommandActions* findActions() { return nullptr; }
  virtual NavigationCommandActions* navigationActions() { return nullptr; }
  virtual CodeCommandActions* codeActions() { return nullptr; }
};

// What application-wide commands act through; the document controller implements it.
class CommandApplication {
 public:
  virtual ~CommandApplication() = default;
  // A new tab after the active window's, holding an empty untitled document.
  virtual void newUntitledTab() {}
  // A new tab showing a local shell in the terminal lens.
  virtual void newTerminalTab() {}
  // The navigator's workspace folder, chosen in an open panel.
  virtual void openFolder() {}
  // Asks for a host and a path and opens them; a cancelled prompt does nothing.
  virtual void connectRemote() {}
  // Closes the active remote document's window through its usual close question.
  virtual void disconnectRemote() {}
  // The tabs of the active window's group.
  virtual void selectNextTab() {}
  virtual void selectPreviousTab() {}
  virtual void mergeAllWindows() {}
  // The navigator has made its content and shows a folder tree.
  virtual bool canRevealInTree() const { return false; }
  virtual void revealActiveInTree() {}
  // The user's highlight rules, shared by every window, hold a rule.
  virtual bool hasHighlightRules() const { return false; }
  // A check for updates the user asked for: every outcome is shown.
  virtual void checkForUpdates() {}
};

struct CommandScope {
  // The window that window-scoped commands act on now; nothing when there is none.
  std::function<CommandTarget*()> target = [] { return nullptr; };
  std::weak_ptr<CommandApplication> app{};

  // The window to act on now, asked of `target`; none without one.
  CommandTarget* current() const;
  bool hasWindow() const { return current() != nullptr; }
  // The window's session holds a document.
  bool hasDocument() const;
  // The window shows the text lens.
  bool isTextLens() const;
  // A document in the text lens with a non-empty primary selection.
  bool hasSelectedText() const;
  // A document in the text or the byte lens.
  bool hasInsertableDoc() const;

  // The current window's family of operations; none without a window or when it has none.
  FileCommandActions* file() const;
  FindCommandActions* find() const;
  NavigationCommandActions* navigation() const;
  CodeCommandActions* code() const;
};

}  // namespace quarn
