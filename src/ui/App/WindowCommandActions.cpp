#include "ui/App/WindowCommandActions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "App/FormattingFlow.h"
#include "App/InPlaceSaveFlow.h"
#include "Editing/EditController.h"
#include "Storage/GzipDecompressor.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/CommandKeyResponder.h"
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
  text().installCommands(registry_, keymap_);
  presenter_->install(registry_, keymap_ ? *keymap_ : Keymap());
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

}  // namespace quarn
