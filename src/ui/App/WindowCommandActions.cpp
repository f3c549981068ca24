#include "ui/App/WindowCommandActions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "App/FormattingFlow.h"
#include "App/InPlaceSaveFlow.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/ViewPreferences.h"
#include "Storage/GzipDecompressor.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/EditorContextMenu.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/ByteView.h"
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

WindowCommandActions::WindowCommandActions(MainWindowController& window)
    : window_(window), presenter_(new WindowCommandPresenter(&window)) {}

// MARK: The command context

void WindowCommandActions::install(std::shared_ptr<const CommandRegistry> registry,
                                   std::shared_ptr<const Keymap> keymap) {
  registry_ = std::move(registry);
  keymap_ = std::move(keymap);
  EditorView& editor = *window_.editorView();
  editor.commandRegistry = registry_;
  editor.commandKeymap = keymap_;
  presenter_->install(registry_, keymap_ ? *keymap_ : Keymap());
  std::weak_ptr<const CommandRegistry> weakRegistry = registry_;
  editor.makeContextMenu = [weakRegistry](EditorView& view) {
    QPointer<EditorView> target(&view);
    auto editing = [target](void (EditorView::*perform)(), EditorView::MenuAction action) {
      return EditorContextMenu::EditingAction{
          [target, perform] {
            if (target) (target->*perform)();
          },
          [target, action] { return target && target->menuItemState(action).enabled; }};
    };
    return EditorContextMenu::make(weakRegistry,
                                   {editing(&EditorView::cut, EditorView::MenuAction::cut),
                                    editing(&EditorView::copy, EditorView::MenuAction::copy),
                                    editing(&EditorView::paste, EditorView::MenuAction::paste)},
                                   &view);
  };
}

const Keymap& WindowCommandActions::keymap() const {
  static const Keymap kEmpty;
  return keymap_ ? *keymap_ : kEmpty;
}

bool WindowCommandActions::claimsShortcut(const QKeyEvent& event) const {
  return registry_ && keymap_ && !terminalHasFocus() && CommandKeyResponder::claims(event, *registry_, *keymap_);
}

bool WindowCommandActions::handleKey(const QKeyEvent& event) const {
  return registry_ && keymap_ && CommandKeyResponder::handle(event, *registry_, *keymap_);
}

bool WindowCommandActions::terminalHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  QWidget* terminal = window_.lensPresenter().terminalLens().view();
  return window_.viewMode() == DocumentViewMode::terminal && focus && terminal && terminal->isAncestorOf(focus);
}

void WindowCommandActions::presentCommandPalette() { presenter_->presentPalette(&window_); }

bool WindowCommandActions::canQuickOpen() const {
  return window_.documentController && window_.documentController->workspaceRoot();
}

void WindowCommandActions::presentQuickOpen() {
  QPointer<DocumentController> controller = window_.documentController;
  std::optional<std::filesystem::path> root = controller ? controller->workspaceRoot() : std::nullopt;
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root) : nullptr;
  QPointer<MainWindowController> window(&window_);
  const bool shown =
      presenter_->presentQuickOpen(&window_, root, listing, [window, controller](const std::filesystem::path& url) {
        if (window && controller) controller->open(url);
      });
  if (!shown) window_.prompter().beep();
}

const std::vector<FlatSymbol>& WindowCommandActions::symbolOutline() const { return text().symbolOutline(); }

void WindowCommandActions::presentGoToSymbol() {
  // The picker lists the outline as it is now, whatever was kept for the enabling test.
  text().invalidateSymbolOutline();
  QPointer<MainWindowController> window(&window_);
  const bool shown = presenter_->presentGoToSymbol(&window_, symbolOutline(), [window](int64_t byteOffset) {
    if (window) window->jumpToOffset(byteOffset);
  });
  if (!shown) window_.prompter().beep();
}

bool WindowCommandActions::hasActiveFindQuery() const {
  const FindBarController& findBar = *window_.findBar();
  return findBar.model().isOpen() && !findBar.isHidden() && !findBar.searchField()->text().isEmpty();
}

void WindowCommandActions::findNext() { window_.findBar()->findNext(); }

void WindowCommandActions::findPrevious() { window_.findBar()->findPrevious(); }

void WindowCommandActions::performWindowClose() {
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, &window_, [this] { closingViaCommand_ = false; });
  window_.performClose();
}

void WindowCommandActions::openDocumentPanel() {
  QPointer<MainWindowController> window(&window_);
  window_.prompter().presentOpenPanel(FilePanelRequest{}, [window](std::optional<std::filesystem::path> url) {
    if (!window || !url) return;
    if (window->documentController) return window->documentController->open(*url);
    window->commandActions().openReplacingDocument(*url);
  });
}

void WindowCommandActions::openReplacingDocument(const std::filesystem::path& url) {
  if (window_.confirmProceedDiscardingChanges()) openInWindow(url);
}

void WindowCommandActions::openInWindow(const std::filesystem::path& url) {
  if (GzipDecompressor::isGzip(url)) {
    window_.openDecompressed(url);
  } else if (window_.loadFile(url)) {
    window_.offerJournalRestore(url);
  }
}

void WindowCommandActions::toggleWrap() { window_.viewPreferences().toggleWrap(); }

// MARK: File

bool WindowCommandActions::isRemote() const { return window_.remote.has_value(); }
bool WindowCommandActions::canSave() const { return window_.canSave(); }
void WindowCommandActions::save() { window_.save(); }
void WindowCommandActions::saveAs() { window_.saveAs(); }
bool WindowCommandActions::isLockedByUser() const { return window_.isLockedByUser(); }
bool WindowCommandActions::isWritable() const { return window_.saving().isWritable(); }
void WindowCommandActions::toggleLock() { window_.toggleLock(); }
bool WindowCommandActions::canSaveInPlace() const { return window_.canSaveInPlace(); }
void WindowCommandActions::saveInPlace() {
  window_.inPlaceSaveFlow().run(window_.session.baselineIdentity, [](InPlaceSaveFlow::Step) {});
}
bool WindowCommandActions::canReloadFromDisk() const { return window_.canReloadFromDisk(); }
bool WindowCommandActions::canRevert() const { return window_.canRevert(); }
void WindowCommandActions::reloadFromDisk(const std::string& discardAction) { window_.reloadFromDisk(discardAction); }
void WindowCommandActions::printDocument() { window_.printDocument(); }
void WindowCommandActions::exportSelectionToFile() { window_.exportSelectionToFile(); }

// MARK: Find

bool WindowCommandActions::isFindBarVisible() const { return !window_.findBar()->isHidden(); }
bool WindowCommandActions::isReplaceShown() const { return window_.findBar()->isReplaceShown(); }
void WindowCommandActions::setFindBarHeight(int height) { window_.layout().setFindBarHeight(height); }
void WindowCommandActions::openFindBar() { window_.findBar()->open(false); }
void WindowCommandActions::toggleReplace() { window_.findBar()->toggleReplace(); }
void WindowCommandActions::closeFindBar() { window_.findBar()->close(); }

// MARK: Navigation

void WindowCommandActions::promptGoToInLens() { window_.goToHost().promptInLens(); }
void WindowCommandActions::promptGoToByte() { window_.promptGoToByte(); }
bool WindowCommandActions::hasEditController() const { return window_.editorView()->editController() != nullptr; }
void WindowCommandActions::addNextOccurrence() {
  withEditController([](EditController& controller) { controller.addNextOccurrence(); });
}
void WindowCommandActions::addCaretVertical(int64_t delta) {
  withEditController([delta](EditController& controller) { controller.addCaretVertical(delta); });
}

void WindowCommandActions::withEditController(const std::function<void(EditController&)>& change) {
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  if (!controller) return;
  change(*controller);
  window_.editorView()->setFocus();
}

// MARK: Code

TextLensBinding& WindowCommandActions::text() const { return window_.textBinding(); }
bool WindowCommandActions::isWrapEnabled() const { return window_.editorView()->isWrapEnabled(); }
bool WindowCommandActions::hasFoldableRegions() const { return text().hasFoldableRegions(); }
void WindowCommandActions::toggleFoldAtCaret() { text().toggleFoldAtCaret(); }
void WindowCommandActions::foldAll() { text().foldAll(); }
void WindowCommandActions::unfoldAll() { text().unfoldAll(); }
void WindowCommandActions::promptAddHighlightRule() { text().promptAddHighlightRule(); }
void WindowCommandActions::clearHighlightRules() { text().clearHighlightRules(); }
void WindowCommandActions::promptReopenWithEncoding() { window_.promptReopenWithEncoding(); }
bool WindowCommandActions::canConvertToUTF8() const { return window_.canConvertToUTF8(); }
void WindowCommandActions::convertToUTF8() { window_.convertToUTF8(); }
bool WindowCommandActions::canFormat() const { return window_.canFormat(); }
void WindowCommandActions::formatDocument() { window_.formatDocument(); }
bool WindowCommandActions::canMinify() const { return FormattingFlow::minifier(window_.session.fileURL) != nullptr; }
void WindowCommandActions::minifyDocument() { window_.minifyDocument(); }
void WindowCommandActions::applyTextTransform(TextTransform transform) { window_.applyTextTransform(transform); }
void WindowCommandActions::sortSelectedLines() { window_.sortSelectedLines(); }
void WindowCommandActions::removeDuplicateSelectedLines() { window_.removeDuplicateSelectedLines(); }
void WindowCommandActions::filterThroughCommand() { window_.filterThroughCommand(); }
void WindowCommandActions::validateAgainstSchema() { window_.validateAgainstSchema(); }

// MARK: Lenses

bool WindowCommandActions::canSwitch(DocumentViewMode mode) const { return window_.lensPresenter().canSwitch(mode); }
void WindowCommandActions::setViewMode(DocumentViewMode mode) { window_.setViewMode(mode); }
void WindowCommandActions::promptTableFilter() { window_.promptTableFilter(); }
bool WindowCommandActions::isFollowingLog() const { return window_.lensPresenter().logLens().logView()->following; }
void WindowCommandActions::setFollowingLog(bool following) { window_.lensPresenter().logLens().setFollowing(following); }
void WindowCommandActions::promptLogFilter() { window_.promptLogFilter(); }
void WindowCommandActions::clearLogFilter() { window_.logFilter(std::nullopt); }
std::optional<ByteRadix> WindowCommandActions::byteRadix() const { return window_.lensPresenter().byteLens().radix(); }
void WindowCommandActions::setByteRadix(ByteRadix radix) { window_.lensPresenter().byteLens().setRadix(radix); }
bool WindowCommandActions::isByteInsertMode() const { return window_.lensPresenter().byteLens().byteView()->insertMode; }
void WindowCommandActions::toggleByteInsertMode() { window_.lensPresenter().byteLens().toggleInsertMode(); }
std::optional<ByteUnit> WindowCommandActions::byteUnit() const { return window_.lensPresenter().byteLens().unit(); }
void WindowCommandActions::setByteUnit(ByteUnit unit) { window_.setByteUnit(unit); }
std::optional<ByteEndianness> WindowCommandActions::byteEndianness() const {
  return window_.lensPresenter().byteLens().endianness();
}
void WindowCommandActions::setByteEndianness(ByteEndianness endianness) {
  window_.lensPresenter().byteLens().setEndianness(endianness);
}

// MARK: View

bool WindowCommandActions::valueDecorationsEnabled() const { return window_.valueDecorationsEnabled(); }
void WindowCommandActions::toggleValueDecorations() { text().toggleValueDecorations(); }
bool WindowCommandActions::allowsOutlineMode() const { return text().allowsOutlineMode(); }
bool WindowCommandActions::isOutlineModeOn() const { return text().isOutlineModeOn(); }
void WindowCommandActions::toggleOutlineMode() { text().toggleOutlineMode(); }
bool WindowCommandActions::rainbowEnabled() const { return window_.viewPreferences().rainbowEnabled(); }
void WindowCommandActions::toggleRainbow() { window_.toggleRainbow(); }
bool WindowCommandActions::stickyScrollEnabled() const { return window_.stickyScrollEnabled(); }
void WindowCommandActions::toggleStickyScroll() { window_.toggleStickyScroll(); }
bool WindowCommandActions::isMinimapEnabled() const { return window_.editorView()->isMinimapEnabled(); }
void WindowCommandActions::toggleMinimap() {
  EditorView& editor = *window_.editorView();
  if (!editor.viewPreferences) return;
  editor.viewPreferences->setMinimapEnabled(!editor.viewPreferences->minimapEnabled());
  // The editor lays the strip out afresh when it differs from the setting: off only hides it, on
  // rebuilds it and its overlays.
  editor.refresh();
  window_.refreshRibbon();
}
bool WindowCommandActions::ribbonEnabled() const { return window_.viewPreferences().ribbonEnabled(); }
void WindowCommandActions::toggleRibbon() { window_.viewPreferences().toggleRibbon(); }
bool WindowCommandActions::changeBarsEnabled() const { return window_.viewPreferences().changeBarsEnabled(); }
void WindowCommandActions::toggleChangeBars() { text().toggleChangeBars(); }
void WindowCommandActions::showChangesWindow() { text().showChangesWindow(); }

bool WindowCommandActions::hasChangesAgainstSavedFile() const {
  const std::shared_ptr<PieceTableBuffer>& buffer = window_.session.documentBuffer;
  if (!buffer || !buffer->isEdited()) return false;
  // Menus and every palette keystroke ask; the walk over the pieces runs once per document state.
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  const ChangesAsked asked{buffer, controller ? controller->undo->revision() : -1, buffer->byteCount(),
                           buffer->pieceTree().pieceCount()};
  if (!changes_ || !changes_->first.sameState(asked)) changes_.emplace(asked, PieceTableSelfDiff(*buffer).hasChanges());
  return changes_->second;
}

bool WindowCommandActions::ChangesAsked::sameState(const ChangesAsked& other) const {
  return !buffer.owner_before(other.buffer) && !other.buffer.owner_before(buffer) && !buffer.expired() &&
         revision == other.revision && byteCount == other.byteCount && pieceCount == other.pieceCount;
}

}  // namespace quarn
