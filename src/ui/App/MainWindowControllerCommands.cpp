// The window's command context: the palette and the quick pick over this window, quick open and
// the symbol picker, the find steps, the close command, the open panel and the wrap toggle; and the
// operations the command registrars call (files, find, navigation, code, lenses, view settings),
// forwarded to the window's own members.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include "App/FormattingFlow.h"
#include "Editing/EditController.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Editing/UndoCoordinator.h"
#include "Format/TextTransform.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/GzipDecompressor.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/EditorContextMenu.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// How to list the workspace folder as its folder panel shows it (made on the pool: it reads the
// ignore file); a remote folder has no lister here yet.
std::function<WorkspaceListing()> workspaceListing(const std::filesystem::path& root) {
  if (root.native().starts_with("ssh:")) return nullptr;
  return [root] { return WorkspaceListing::local(root); };
}

}  // namespace

void MainWindowController::commandContextInstalled() {
  commands_->install(commandRegistry_, commandKeymap_ ? *commandKeymap_ : Keymap());
  std::weak_ptr<const CommandRegistry> registry = commandRegistry_;
  editorView_->makeContextMenu = [registry](EditorView& view) {
    QPointer<EditorView> target(&view);
    auto editing = [target](void (EditorView::*perform)(), EditorView::MenuAction action) {
      return EditorContextMenu::EditingAction{
          [target, perform] {
            if (target) (target->*perform)();
          },
          [target, action] { return target && target->menuItemState(action).enabled; }};
    };
    return EditorContextMenu::make(registry,
                                   {editing(&EditorView::cut, EditorView::MenuAction::cut),
                                    editing(&EditorView::copy, EditorView::MenuAction::copy),
                                    editing(&EditorView::paste, EditorView::MenuAction::paste)},
                                   &view);
  };
}

void MainWindowController::presentCommandPalette() { commands_->presentPalette(this); }

bool MainWindowController::canQuickOpen() const { return documentController && documentController->workspaceRoot(); }

void MainWindowController::presentQuickOpen() {
  std::optional<std::filesystem::path> root = documentController ? documentController->workspaceRoot() : std::nullopt;
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root) : nullptr;
  QPointer<MainWindowController> window(this);
  QPointer<DocumentController> controller = documentController;
  const bool shown =
      commands_->presentQuickOpen(this, root, listing, [window, controller](const std::filesystem::path& url) {
        if (window && controller) controller->open(url);
      });
  if (!shown) windowPrompter_->beep();
}

const std::vector<FlatSymbol>& MainWindowController::symbolOutline() const {
  return structure_.binding->symbolOutline();
}

void MainWindowController::presentGoToSymbol() {
  // The picker lists the outline as it is now, whatever was kept for the enabling test.
  structure_.binding->invalidateSymbolOutline();
  QPointer<MainWindowController> window(this);
  const bool shown = commands_->presentGoToSymbol(this, symbolOutline(), [window](int64_t byteOffset) {
    if (window) window->jumpToOffset(byteOffset);
  });
  if (!shown) windowPrompter_->beep();
}

bool MainWindowController::hasActiveFindQuery() const {
  return findBar_->model().isOpen() && !findBar_->isHidden() && !findBar_->searchField()->text().isEmpty();
}

void MainWindowController::findNext() { findBar_->findNext(); }

void MainWindowController::findPrevious() { findBar_->findPrevious(); }

void MainWindowController::performWindowClose() {
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, this, [this] { closingViaCommand_ = false; });
  performClose();
}

void MainWindowController::openDocumentPanel() {
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentOpenPanel(FilePanelRequest{}, [window](std::optional<std::filesystem::path> url) {
    if (!window || !url) return;
    if (window->documentController) return window->documentController->open(*url);
    window->openReplacingDocument(*url);
  });
}

void MainWindowController::openReplacingDocument(const std::filesystem::path& url) {
  if (confirmProceedDiscardingChanges()) openInWindow(url);
}

void MainWindowController::openInWindow(const std::filesystem::path& url) {
  if (GzipDecompressor::isGzip(url)) {
    openDecompressed(url);
  } else if (loadFile(url)) {
    offerJournalRestore(url);
  }
}

void MainWindowController::toggleWrap() { viewPreferences().toggleWrap(); }

// MARK: Command operations

// What the command registrars call on this window. Owned by the window and handed out only for the
// moment a command asks, so it never outlives it.
class MainWindowController::CommandActions final : public FileCommandActions,
                                                   public FindCommandActions,
                                                   public NavigationCommandActions,
                                                   public CodeCommandActions,
                                                   public LensCommandActions,
                                                   public ViewCommandActions {
 public:
  explicit CommandActions(MainWindowController& window) : window_(window) {}

  // File
  void openDocumentPanel() override { window_.openDocumentPanel(); }
  bool isRemote() const override { return window_.remote.has_value(); }
  bool canSave() const override { return window_.canSave(); }
  void save() override { window_.save(); }
  void saveAs() override { window_.saveAs(); }
  bool isLockedByUser() const override { return window_.isLockedByUser(); }
  bool isWritable() const override { return window_.saving().isWritable(); }
  void toggleLock() override { window_.toggleLock(); }
  bool canSaveInPlace() const override { return window_.canSaveInPlace(); }
  void saveInPlace() override {
    window_.inPlaceSaveFlow().run(window_.session.baselineIdentity, [](InPlaceSaveFlow::Step) {});
  }
  bool canReloadFromDisk() const override { return window_.canReloadFromDisk(); }
  bool canRevert() const override { return window_.canRevert(); }
  void reloadFromDisk(const std::string& discardAction) override { window_.reloadFromDisk(discardAction); }
  void printDocument() override { window_.printDocument(); }
  void exportSelectionToFile() override { window_.exportSelectionToFile(); }
  void performWindowClose() override { window_.performWindowClose(); }

  // Find
  bool isFindBarVisible() const override { return !window_.findBar_->isHidden(); }
  bool isReplaceShown() const override { return window_.findBar_->isReplaceShown(); }
  void setFindBarHeight(int height) override { window_.setFindBarHeight(height); }
  void openFindBar() override { window_.findBar_->open(false); }
  void toggleReplace() override { window_.findBar_->toggleReplace(); }
  void closeFindBar() override { window_.findBar_->close(); }
  bool hasActiveFindQuery() const override { return window_.hasActiveFindQuery(); }
  void findNext() override { window_.findNext(); }
  void findPrevious() override { window_.findPrevious(); }

  // Navigation
  void promptGoToInLens() override { window_.promptGoToInLens(); }
  void promptGoToByte() override { window_.promptGoToByte(); }
  bool canQuickOpen() const override { return window_.canQuickOpen(); }
  void presentQuickOpen() override { window_.presentQuickOpen(); }
  bool hasOutlineEntries() const override { return !window_.symbolOutline().empty(); }
  void presentGoToSymbol() override { window_.presentGoToSymbol(); }
  bool hasEditController() const override { return window_.editController() != nullptr; }
  void addNextOccurrence() override {
    withEditController([](EditController& controller) { controller.addNextOccurrence(); });
  }
  void addCaretVertical(int64_t delta) override {
    withEditController([delta](EditController& controller) { controller.addCaretVertical(delta); });
  }
  void presentCommandPalette() override { window_.presentCommandPalette(); }

  // Code
  bool isWrapEnabled() const override { return window_.editorView_->isWrapEnabled(); }
  bool hasFoldableRegions() const override { return text().hasFoldableRegions(); }
  void toggleFoldAtCaret() override { text().toggleFoldAtCaret(); }
  void foldAll() override { text().foldAll(); }
  void unfoldAll() override { text().unfoldAll(); }
  void promptAddHighlightRule() override { text().promptAddHighlightRule(); }
  void clearHighlightRules() override { text().clearHighlightRules(); }
  void promptReopenWithEncoding() override { window_.promptReopenWithEncoding(); }
  bool canConvertToUTF8() const override { return window_.canConvertToUTF8(); }
  void convertToUTF8() override { window_.convertToUTF8(); }
  bool canFormat() const override { return window_.canFormat(); }
  void formatDocument() override { window_.formatDocument(); }
  bool canMinify() const override { return FormattingFlow::minifier(window_.session.fileURL) != nullptr; }
  void minifyDocument() override { window_.minifyDocument(); }
  void applyTextTransform(TextTransform transform) override { window_.applyTextTransform(transform); }
  void sortSelectedLines() override { window_.sortSelectedLines(); }
  void removeDuplicateSelectedLines() override { window_.removeDuplicateSelectedLines(); }
  void filterThroughCommand() override { window_.filterThroughCommand(); }
  void validateAgainstSchema() override { window_.validateAgainstSchema(); }

  // Lenses
  bool canSwitch(DocumentViewMode mode) const override { return window_.lenses().canSwitch(mode); }
  void setViewMode(DocumentViewMode mode) override { window_.setViewMode(mode); }
  void promptTableFilter() override { window_.promptTableFilter(); }
  bool isFollowingLog() const override { return window_.lenses().logLens().logView()->following; }
  void setFollowingLog(bool following) override { window_.lenses().logLens().setFollowing(following); }
  void promptLogFilter() override { window_.promptLogFilter(); }
  void clearLogFilter() override { window_.logFilter(std::nullopt); }
  std::optional<ByteRadix> byteRadix() const override { return window_.lenses().byteLens().radix(); }
  void setByteRadix(ByteRadix radix) override { window_.lenses().byteLens().setRadix(radix); }
  bool isByteInsertMode() const override { return window_.lenses().byteLens().byteView()->insertMode; }
  void toggleByteInsertMode() override { window_.lenses().byteLens().toggleInsertMode(); }
  std::optional<ByteUnit> byteUnit() const override { return window_.lenses().byteLens().unit(); }
  void setByteUnit(ByteUnit unit) override { window_.setByteUnit(unit); }
  std::optional<ByteEndianness> byteEndianness() const override { return window_.lenses().byteLens().endianness(); }
  void setByteEndianness(ByteEndianness endianness) override {
    window_.lenses().byteLens().setEndianness(endianness);
  }

  // View
  void toggleWrap() override { window_.toggleWrap(); }
  bool valueDecorationsEnabled() const override { return window_.valueDecorationsEnabled(); }
  void toggleValueDecorations() override { text().toggleValueDecorations(); }
  bool allowsOutlineMode() const override { return text().allowsOutlineMode(); }
  bool isOutlineModeOn() const override { return text().isOutlineModeOn(); }
  void toggleOutlineMode() override { text().toggleOutlineMode(); }
  bool rainbowEnabled() const override { return window_.viewPreferences().rainbowEnabled(); }
  void toggleRainbow() override { window_.toggleRainbow(); }
  bool stickyScrollEnabled() const override { return window_.stickyScrollEnabled(); }
  void toggleStickyScroll() override { window_.toggleStickyScroll(); }
  bool isMinimapEnabled() const override { return window_.editorView_->isMinimapEnabled(); }
  void toggleMinimap() override {
    EditorView& editor = *window_.editorView_;
    if (!editor.viewPreferences) return;
    editor.viewPreferences->setMinimapEnabled(!editor.viewPreferences->minimapEnabled());
    // The editor lays the strip out afresh when it differs from the setting: off only hides it, on
    // rebuilds it and its overlays.
    editor.refresh();
    window_.refreshRibbon();
  }
  bool ribbonEnabled() const override { return window_.viewPreferences().ribbonEnabled(); }
  void toggleRibbon() override { window_.viewPreferences().toggleRibbon(); }
  bool changeBarsEnabled() const override { return window_.viewPreferences().changeBarsEnabled(); }
  void toggleChangeBars() override { text().toggleChangeBars(); }
  bool hasChangesAgainstSavedFile() const override {
    const std::shared_ptr<PieceTableBuffer>& buffer = window_.session.documentBuffer;
    if (!buffer || !buffer->isEdited()) return false;
    // Menus and every palette keystroke ask; the walk over the pieces runs once per document state.
    std::shared_ptr<EditController> controller = window_.editController();
    const ChangesAsked asked{buffer, controller ? controller->undo->revision() : -1, buffer->byteCount(),
                             buffer->pieceTree().pieceCount()};
    if (!changes_ || !changes_->first.sameState(asked))
      changes_.emplace(asked, PieceTableSelfDiff(*buffer).hasChanges());
    return changes_->second;
  }
  void showChangesWindow() override { text().showChangesWindow(); }

 private:
  // The text lens's own operations (folds, outline mode, change bars, highlight rules).
  TextLensBinding& text() const { return window_.textBinding(); }

  // New carets take the typing that follows, wherever the command came from (menu, palette).
  void withEditController(const std::function<void(EditController&)>& change) {
    std::shared_ptr<EditController> controller = window_.editController();
    if (!controller) return;
    change(*controller);
    window_.editorView_->setFocus();
  }

  // The document state the answer about changes against the saved file was for.
  struct ChangesAsked {
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t revision;
    int64_t byteCount;
    int64_t pieceCount;
    bool sameState(const ChangesAsked& other) const {
      return !buffer.owner_before(other.buffer) && !other.buffer.owner_before(buffer) && !buffer.expired() &&
             revision == other.revision && byteCount == other.byteCount && pieceCount == other.pieceCount;
    }
  };

  MainWindowController& window_;
  mutable std::optional<std::pair<ChangesAsked, bool>> changes_;
};

MainWindowController::CommandActions& MainWindowController::commandActions() {
  if (!commandActions_) commandActions_ = std::make_shared<CommandActions>(*this);
  return *commandActions_;
}

FileCommandActions* MainWindowController::fileActions() { return &commandActions(); }
FindCommandActions* MainWindowController::findActions() { return &commandActions(); }
NavigationCommandActions* MainWindowController::navigationActions() { return &commandActions(); }
CodeCommandActions* MainWindowController::codeActions() { return &commandActions(); }
LensCommandActions* MainWindowController::lensActions() { return &commandActions(); }
ViewCommandActions* MainWindowController::viewActions() { return &commandActions(); }

}  // namespace quarn
