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
#include "Rendering/ByteGridTypes.h"
#include "UI/Docking/DockModel.h"

namespace quarn {

class AIKeyStatusSource;
class AppSettings;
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

// The lenses of a window: switching them and the controls of the table, log and byte lenses. A
// question about a lens the window does not have answers nothing.
class LensCommandActions {
 public:
  virtual ~LensCommandActions() = default;
  // The lens is offered for the document, or can show it.
  virtual bool canSwitch(DocumentViewMode /*mode*/) const { return false; }
  // Between text and bytes the reading position is kept; from the terminal to text the transcript
  // becomes the document. The current lens, or no document: nothing.
  virtual void setViewMode(DocumentViewMode /*mode*/) {}
  virtual void promptTableFilter() {}
  virtual bool isFollowingLog() const { return false; }
  // Turned on, the log shows its last row at once; its check box follows.
  virtual void setFollowingLog(bool /*following*/) {}
  virtual void promptLogFilter() {}
  // The filter field emptied and every line shown.
  virtual void clearLogFilter() {}
  virtual std::optional<ByteRadix> byteRadix() const { return std::nullopt; }
  // Kept in the settings and shown in the lens's controls, even when it is the radix already.
  virtual void setByteRadix(ByteRadix /*radix*/) {}
  virtual bool isByteInsertMode() const { return false; }
  virtual void toggleByteInsertMode() {}
  virtual std::optional<ByteUnit> byteUnit() const { return std::nullopt; }
  virtual void setByteUnit(ByteUnit /*unit*/) {}
  virtual std::optional<ByteEndianness> byteEndianness() const { return std::nullopt; }
  virtual void setByteEndianness(ByteEndianness /*endianness*/) {}
};

// The editor's view settings as one window shows them. The flags are shared by every window: a
// toggle writes its setting and tells every window, which applies it.
class ViewCommandActions {
 public:
  virtual ~ViewCommandActions() = default;
  virtual void toggleWrap() {}
  virtual bool valueDecorationsEnabled() const { return false; }
  virtual void toggleValueDecorations() {}
  // Markdown or plain text: the documents outline mode is for.
  virtual bool allowsOutlineMode() const { return false; }
  virtual bool isOutlineModeOn() const { return false; }
  virtual void toggleOutlineMode() {}
  virtual bool rainbowEnabled() const { return false; }
  virtual void toggleRainbow() {}
  virtual bool stickyScrollEnabled() const { return false; }
  virtual void toggleStickyScroll() {}
  virtual bool isMinimapEnabled() const { return false; }
  // Off hides the strip at once; on rebuilds it and its overlays.
  virtual void toggleMinimap() {}
  virtual bool ribbonEnabled() const { return false; }
  virtual void toggleRibbon() {}
  virtual bool changeBarsEnabled() const { return false; }
  virtual void toggleChangeBars() {}
  // The document differs from its saved file.
  virtual bool hasChangesAgainstSavedFile() const { return false; }
  virtual void showChangesWindow() {}
};

// The window families one object answers; the view family is an object of its own.
class WindowCommandFamilies : public FileCommandActions,
                              public FindCommandActions,
                              public NavigationCommandActions,
                              public CodeCommandActions,
                              public LensCommandActions {};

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
  virtual LensCommandActions* lensActions() { return nullptr; }
  virtual ViewCommandActions* viewActions() { return nullptr; }
};

// The application's dock: the panels' visibility, sides and placement as stored, and the folder
// tree's hidden files.
class DockCommandActions {
 public:
  virtual ~DockCommandActions() = default;
  virtual bool isPanelVisible(DockPanel /*panel*/) const { return false; }
  virtual void showPanel(DockPanel /*panel*/) {}
  virtual void hidePanel(DockPanel /*panel*/) {}
  // The stored side when the panel may take it, else its default side.
  virtual DockSide dockSide(DockPanel panel) const { return defaultSide(panel); }
  // To the other of its two sides; nothing for a panel with one.
  virtual void toggleSide(DockPanel /*panel*/) {}
  // The placement stored for the panel is "floating".
  virtual bool isPanelFloating(DockPanel /*panel*/) const { return false; }
  virtual void toggleDocked(DockPanel /*panel*/) {}
  // The navigator has made its content and shows a folder.
  virtual bool hasWorkspaceFolderView() const { return false; }
  virtual bool showsHiddenFiles() const { return false; }
  // Dotfiles shown or hidden, the folder listed again.
  virtual void toggleHiddenFiles() {}
};

// The assistant: asks for an instruction and rewrites the active window's selection, to be
// reviewed as a diff; the provider choice; the selected provider's key.
class AssistantCommandActions {
 public:
  virtual ~AssistantCommandActions() = default;
  virtual void editSelectionWithAI() {}
  virtual void chooseAIProvider() {}
  virtual void setAIAPIKey() {}
  // The selected provider and the state of its key; none when it cannot be known.
  virtual const AIKeyStatusSource* aiKeyStatus() const { return nullptr; }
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

  // The settings window, the About window and the quit flow (which asks about unsaved changes).
  virtual void showPreferences() {}
  virtual void showAbout() {}
  virtual void quit() {}
  // The update client's check whose every outcome is shown.
  virtual void checkForUpdates() {}
  // A Markdown document of the resource bundle ("PRIVACY") with the desktop's handler; the web site
  // when the bundle lacks it.
  virtual void openBundledDocument(const std::string& /*name*/) {}
  // The editor's settings (the font size); none keeps them untouched.
  virtual std::shared_ptr<AppSettings> appSettings() const { return nullptr; }

  // None: the dock's commands are disabled and do nothing.
  virtual DockCommandActions* dockActions() { return nullptr; }
  // None: the assistant's commands do nothing and its key status has no title of its own.
  virtual AssistantCommandActions* assistantActions() { return nullptr; }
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
  LensCommandActions* lens() const;
  ViewCommandActions* view() const;
};

}  // namespace quarn
