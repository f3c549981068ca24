#pragma once
// The window's command context and what the command registrars call on it: the registry and keymap
// with the keys they claim, the palette and the two pickers, the find steps, the close command and
// the open panel. The other operations are forwarded to the area of the window that owns them; the
// view commands are a family of their own (ViewCommandFamily). Owned by the window; callers keep no
// reference past the call. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Commands/CommandScope.h"
#include "Commands/Keymap.h"
#include "Outline/FlatOutline.h"

class QKeyEvent;

namespace quarn {

class CommandRegistry;
class EditController;
class MainWindowController;
class TextLensBinding;
class WindowCommandPresenter;

class WindowCommandActions final : public WindowCommandFamilies {
 public:
  explicit WindowCommandActions(MainWindowController& window);
  WindowCommandActions(const WindowCommandActions&) = delete;
  WindowCommandActions& operator=(const WindowCommandActions&) = delete;

  // The registry and keymap made at launch; the editor keeps them too, and its context menu lists
  // the registry's commands.
  void install(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);
  const CommandRegistry* registry() const { return registry_.get(); }
  const Keymap& keymap() const;
  // A bound, enabled command wins over any application shortcut on the same key. Not while the
  // terminal has the focus: a claim there hands the press to the shell all the same, so the keys the
  // shell leaves go to the menus' shortcuts.
  bool claimsShortcut(const QKeyEvent& event) const;
  // Runs the command of a key the focused view left to the window.
  bool handleKey(const QKeyEvent& event) const;
  // The window's palette and quick pick, with the registry and keymap of its command context.
  WindowCommandPresenter& presenter() const { return *presenter_; }
  // True from the close command until the next turn of the event loop.
  bool closingViaCommand() const { return closingViaCommand_; }
  // Opens the file in this window: a gzip file decompressed, any other loaded and its crash-recovery
  // journal offered.
  void openInWindow(const std::filesystem::path& url);
  // Asks the discard question, then opens the file in this window.
  void openReplacingDocument(const std::filesystem::path& url);

  // File
  // One file chosen in an open panel: through the document controller, else into this window
  // after the discard question.
  void openDocumentPanel() override;
  bool isRemote() const override;
  bool canSave() const override;
  void save() override;
  void saveAs() override;
  bool isLockedByUser() const override;
  bool isWritable() const override;
  void toggleLock() override;
  bool canSaveInPlace() const override;
  void saveInPlace() override;
  bool canReloadFromDisk() const override;
  bool canRevert() const override;
  void reloadFromDisk(const std::string& discardAction) override;
  void printDocument() override;
  void exportSelectionToFile() override;
  void performWindowClose() override;

  // Find
  bool isFindBarVisible() const override;
  bool isReplaceShown() const override;
  void setFindBarHeight(int height) override;
  void openFindBar() override;
  void toggleReplace() override;
  void closeFindBar() override;
  // The find bar is open and its field holds text; the toggles do not matter.
  bool hasActiveFindQuery() const override;
  // Step the find bar's search, open or not.
  void findNext() override;
  void findPrevious() override;

  // Navigation
  void promptGoToInLens() override;
  void promptGoToByte() override;
  // The document controller keeps a local workspace folder.
  bool canQuickOpen() const override;
  // "Go to file…" over the workspace folder's files; a beep without a folder.
  void presentQuickOpen() override;
  bool hasOutlineEntries() const override { return !symbolOutline().empty(); }
  // "Go to symbol…" over the current structure provider's outline in the text lens; a beep
  // without entries.
  void presentGoToSymbol() override;
  bool hasEditController() const override;
  void addNextOccurrence() override;
  void addCaretVertical(int64_t delta) override;
  // The command palette over this window; nothing before the command context or once the registry
  // is gone.
  void presentCommandPalette() override;

  // Code
  bool isWrapEnabled() const override;
  bool hasFoldableRegions() const override;
  void toggleFoldAtCaret() override;
  void foldAll() override;
  void unfoldAll() override;
  void promptAddHighlightRule() override;
  void clearHighlightRules() override;
  void promptReopenWithEncoding() override;
  bool canConvertToUTF8() const override;
  void convertToUTF8() override;
  bool canFormat() const override;
  void formatDocument() override;
  bool canMinify() const override;
  void minifyDocument() override;
  void applyTextTransform(TextTransform transform) override;
  void sortSelectedLines() override;
  void removeDuplicateSelectedLines() override;
  void filterThroughCommand() override;
  void validateAgainstSchema() override;

  // Lenses
  bool canSwitch(DocumentViewMode mode) const override;
  void setViewMode(DocumentViewMode mode) override;
  void promptTableFilter() override;
  bool isFollowingLog() const override;
  void setFollowingLog(bool following) override;
  void promptLogFilter() override;
  void clearLogFilter() override;
  std::optional<ByteRadix> byteRadix() const override;
  void setByteRadix(ByteRadix radix) override;
  bool isByteInsertMode() const override;
  void toggleByteInsertMode() override;
  std::optional<ByteUnit> byteUnit() const override;
  void setByteUnit(ByteUnit unit) override;
  std::optional<ByteEndianness> byteEndianness() const override;
  void setByteEndianness(ByteEndianness endianness) override;

 private:
  // The current structure's outline in the text lens, flattened once per structure change.
  const std::vector<FlatSymbol>& symbolOutline() const;
  // The text lens's own operations (folds, highlight rules).
  TextLensBinding& text() const;
  // The terminal lens shows and a view of it has the keyboard focus.
  bool terminalHasFocus() const;
  // New carets take the typing that follows, wherever the command came from (menu, palette).
  void withEditController(const std::function<void(EditController&)>& change);

  MainWindowController& window_;
  WindowCommandPresenter* presenter_;
  std::shared_ptr<const CommandRegistry> registry_;
  std::shared_ptr<const Keymap> keymap_;
  bool closingViaCommand_ = false;
};

}  // namespace quarn
