#include "ui/App/MainWindowController.h"

#include <QKeyEvent>

#include "App/HeaderState.h"
#include "App/InPlaceSaveFlow.h"
#include "App/TerminalLoader.h"
#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "UI/Theme.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowCommandActions.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Toolkit/QtWindowPrompter.h"

namespace quarn {

MainWindowController::MainWindowController(Services services)
    : perf(services.clock),
      services_(std::move(services)),
      editorView_(new EditorView(this)),
      prompter_(std::make_unique<QtWindowPrompter>(this)),
      layout_(std::make_unique<WindowLayout>(*this, services_)),
      opening_(std::make_unique<WindowOpening>(*this)),
      tab_(std::make_unique<WindowTab>(*this)),
      disk_(std::make_unique<WindowDiskHost>(*this)),
      commandActions_(std::make_unique<WindowCommandActions>(*this)) {
  setCentralWidget(editorView_);
  setWindowTitle(QString::fromStdString(identity_.name));
  resize(1000, 700);
  session.onIndexScanStarted = [this] { perf.beginIndexScan(); };
  layout_->restoreFrame();
  if (services_.prompter) {
    windowPrompter_ = services_.prompter;
  } else {
    // The Qt prompter lives as long as the window; the shared handle only borrows it.
    windowPrompter_ = std::shared_ptr<WindowPrompter>(prompter_.get(), [](WindowPrompter*) {});
  }
  saving_ = std::make_unique<WindowSaving>(*this, services_, windowPrompter_);
  bindTextLens();
  makeContentView();
  lenses_ = std::make_unique<WindowLenses>(
      *this, services_.settings, services_.terminalLoader ? *services_.terminalLoader : TerminalLoader::shared());
  observeNotifications();
}

MainWindowController::~MainWindowController() {
  opening_->cancelDecompression();
  session.cancelIndexing();
}

bool MainWindowController::loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced) {
  return opening_->loadFile(url, forced);
}

bool MainWindowController::setUpDocument(std::shared_ptr<ContentProvider> provider,
                                         const std::optional<std::filesystem::path>& url,
                                         const std::optional<DocumentIdentity>& identity,
                                         std::optional<DetectedEncoding> forced) {
  return opening_->setUpDocument(provider, url, identity, forced);
}

KeyValueSections MainWindowController::inspectorState() const { return WindowInspector(*this).inspectorState(); }

std::optional<ByteRange> MainWindowController::inspectableSelection() const {
  return WindowInspector(*this).inspectableSelection();
}

KeyValueSections MainWindowController::perfStats() const { return WindowInspector(*this).perfStats(); }

// MARK: Frame and notifications

void MainWindowController::hideEvent(QHideEvent* event) {
  layout_->keepFrame();
  QMainWindow::hideEvent(event);
}

void MainWindowController::observeNotifications() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // The tokens end with the window, so no handler runs on a window that is gone.
  observers_.push_back(
      center.addObserver(std::string(kThemeChangedNotification), [this](const Notification&) { settingsDidChange(); }));
  observers_.push_back(center.addObserver(std::string(kViewPreferencesChangedNotification),
                                          [this](const Notification&) { viewPreferencesDidChange(); }));
  observers_.push_back(center.addObserver(std::string(kDockVisibilityChangedNotification),
                                          [this](const Notification&) { dockVisibilityDidChange(); }));
  observers_.push_back(center.addObserver(std::string(kUpdateAvailableNotification),
                                          [this](const Notification& note) { updateAvailable(note); }));
}

void MainWindowController::settingsDidChange() {
  structure_.binding->outlineSettingsDidChange();
  refreshRibbon();
}

void MainWindowController::viewPreferencesDidChange() { applyViewPreferences(); }

void MainWindowController::dockVisibilityDidChange() { refreshRibbon(); }

// MARK: Layout

void MainWindowController::makeContentView() { layout_->makeContentView(windowPrompter_); }
HeaderBarView* MainWindowController::headerBar() const { return layout_->headerBar(); }
BannerView* MainWindowController::banner() const { return layout_->banner(); }
FindBarController* MainWindowController::findBar() const { return layout_->findBar(); }
StatusBarView* MainWindowController::statusBar() const { return layout_->statusBar(); }
QSplitter* MainWindowController::dockLayout() const { return layout_->dockLayout(); }
int MainWindowController::bannerHeight() const { return layout_->bannerHeight(); }
int MainWindowController::findBarHeight() const { return layout_->findBarHeight(); }
void MainWindowController::refreshRibbon() { layout_->refreshRibbon(); }

void MainWindowController::refreshHeaderState() {
  if (!session.documentBuffer) return;
  const bool saving = saving_->isSaveInProgress();
  HeaderState::Inputs inputs;
  inputs.hasEditController = editController() != nullptr;
  inputs.isDirty = saving_->isDirty();
  inputs.hasExternalConflict = hasExternalConflict();
  inputs.hasFile = session.fileURL.has_value();
  inputs.isRemote = remote.has_value();
  inputs.canSave = canSave();
  inputs.isLockedByUser = isLockedByUser();
  inputs.writability = saving_->isWritable() ? FileWritability::writable : FileWritability::noWriteAccess;
  inputs.diskChangeStatus = diskChangeStatus();
  const HeaderState::Outcome outcome = HeaderState::derive(inputs);
  if (outcome.clearsExternalConflict) disk_->flow.clearExternalConflict();
  headerBar()->setState(saving ? SaveState::saving : outcome.state, !saving && outcome.stateActionable);
  headerBar()->setDiskChange(outcome.disk, outcome.diskActionable);
  headerBar()->setEncodingSuffix(HeaderState::encodingSuffix(session.encoding));
  reapplyLockToBuffer();
  if (documentController) documentController->dock().refresh(DockPanel::inspector);
  layout_->ribbon().refreshIfDirtyChanged();
}

void MainWindowController::contentEdited() {
  if (!session.documentBuffer) return;
  statusBar()->setLineCount(session.documentBuffer->lineCount(), session.documentBuffer->isFullyIndexed());
  setWindowModified(saving().isDirty());
  refreshHeaderState();
  saving().journal().documentDidChange();
  findBar()->documentDidEdit();
  lenses_->applyStatusReadout();
  structure_.binding->scheduleOutlineStructureRefresh();
}

// MARK: Commands

void MainWindowController::installCommandContext(std::shared_ptr<const CommandRegistry> registry,
                                                 std::shared_ptr<const Keymap> keymap) {
  commandActions_->install(std::move(registry), std::move(keymap));
}

bool MainWindowController::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && commandActions_->claimsShortcut(static_cast<QKeyEvent&>(*event))) {
    event->accept();
    return true;
  }
  return QMainWindow::event(event);
}

void MainWindowController::keyPressEvent(QKeyEvent* event) {
  // Keys the focused view left to the window.
  if (commandActions_->handleKey(*event)) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

FileCommandActions* MainWindowController::fileActions() { return commandActions_.get(); }
FindCommandActions* MainWindowController::findActions() { return commandActions_.get(); }
NavigationCommandActions* MainWindowController::navigationActions() { return commandActions_.get(); }
CodeCommandActions* MainWindowController::codeActions() { return commandActions_.get(); }
LensCommandActions* MainWindowController::lensActions() { return commandActions_.get(); }
ViewCommandActions* MainWindowController::viewActions() { return commandActions_.get(); }
WindowCommandPresenter& MainWindowController::commands() const { return commandActions_->presenter(); }
void MainWindowController::presentQuickOpen() { commandActions_->presentQuickOpen(); }
void MainWindowController::presentGoToSymbol() { commandActions_->presentGoToSymbol(); }
bool MainWindowController::hasActiveFindQuery() const { return commandActions_->hasActiveFindQuery(); }
void MainWindowController::findNext() { commandActions_->findNext(); }
void MainWindowController::findPrevious() { commandActions_->findPrevious(); }
bool MainWindowController::closingViaCommand() const { return commandActions_->closingViaCommand(); }
void MainWindowController::performWindowClose() { commandActions_->performWindowClose(); }
void MainWindowController::openDocumentPanel() { commandActions_->openDocumentPanel(); }
void MainWindowController::toggleWrap() { commandActions_->toggleWrap(); }

bool MainWindowController::hasDocument() const { return session.documentBuffer != nullptr; }

DocumentViewMode MainWindowController::viewMode() const { return lenses_->presenter->viewMode; }

bool MainWindowController::hasNonEmptySelection() const {
  auto controller = editController();
  return controller && !controller->carets().primary.isCaret();
}

HeaderMenuContext MainWindowController::headerMenuContext() const {
  HeaderMenuContext context;
  context.registry = commandActions_->registry();
  context.isRemote = remote.has_value();
  context.hasFile = session.fileURL.has_value();
  context.encoding = session.encoding;
  context.canSave = canSave();
  return context;
}

// MARK: Derived state

std::shared_ptr<EditController> MainWindowController::editController() const { return editorView_->editController(); }

bool MainWindowController::confirmWholeDocumentRead(int64_t byteCount, const std::string& action) {
  return windowPrompter_->confirmWholeDocumentRead(byteCount, action);
}

void MainWindowController::windowWillClose() { tab_->windowWillClose(); }

bool MainWindowController::isDocumentClosed() const { return tab_->isDocumentClosed(); }

// MARK: Opening

void MainWindowController::installDocument(const std::shared_ptr<ContentProvider>& provider,
                                           const std::optional<std::filesystem::path>& url,
                                           const DocumentIdentity& identity, std::optional<DetectedEncoding> forced,
                                           std::shared_ptr<PieceTableBuffer> prepared) {
  opening_->installDocument(provider, url, identity, forced, std::move(prepared));
}

void MainWindowController::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  opening_->presentOpenFailure(url, message);
}

void MainWindowController::openDecompressed(const std::filesystem::path& archiveURL,
                                            std::optional<DetectedEncoding> forced,
                                            std::function<void(bool)> completion) {
  opening_->openDecompressed(archiveURL, forced, std::move(completion));
}

// MARK: Saving

bool MainWindowController::isLockedByUser() const { return saving_->isLockedByUser(); }
bool MainWindowController::originalBytesUnavailable() const { return saving_->originalBytesUnavailable(); }
bool MainWindowController::canSave() const { return saving_->canSave(); }
bool MainWindowController::canRevert() const { return saving_->canRevert(); }
bool MainWindowController::canSaveInPlace() const { return saving_->canSaveInPlace(); }
DocumentSaveCoordinator& MainWindowController::saveCoordinator() { return saving_->coordinator(); }
InPlaceSaveFlow& MainWindowController::inPlaceSaveFlow() { return saving_->inPlaceSaveFlow(); }
void MainWindowController::save(SaveCompletion completion) { saving_->save(std::move(completion)); }
void MainWindowController::saveAs(SaveCompletion completion) { saving_->saveAs(std::move(completion)); }
void MainWindowController::saveRemote(SaveCompletion completion) { saving_->saveRemote(std::move(completion)); }
void MainWindowController::markDocumentSaved() { saving_->markDocumentSaved(); }
bool MainWindowController::confirmNonAtomicOverwrite() { return saving_->confirmNonAtomicOverwrite(); }
void MainWindowController::toggleLock() { saving_->toggleLock(); }
void MainWindowController::reapplyLockToBuffer() { saving_->reapplyLockToBuffer(); }

void MainWindowController::presentSaveAlert(const std::string& title, const std::string& message) {
  saving_->presentSaveAlert(title, message);
}

}  // namespace quarn

// MARK: The window among the application's tabs: closing, reuse, the question before discarding

namespace quarn {

bool MainWindowController::confirmProceedDiscardingChanges() { return tab_->confirmProceedDiscardingChanges(); }

bool MainWindowController::isReusableEmptyUntitled() const { return tab_->isReusableEmptyUntitled(); }

void MainWindowController::offerJournalRestore(const std::filesystem::path& url) {
  saving().journal().offerJournalRestore(url);
}

bool MainWindowController::performClose() { return tab_->performClose(); }

void MainWindowController::windowDidBecomeKey() { tab_->windowDidBecomeKey(); }

void MainWindowController::installCommandContext(CommandRegistry* registry, const Keymap& keymap) {
  // The application owns the registry and outlives its windows.
  installCommandContext(std::shared_ptr<const CommandRegistry>(registry, [](const CommandRegistry*) {}),
                        std::make_shared<const Keymap>(keymap));
}

const Keymap& MainWindowController::keymap() const { return commandActions_->keymap(); }

void MainWindowController::usePrompter(std::unique_ptr<WindowPrompter> prompter) {
  ownedPrompter_ = std::move(prompter);
  windowPrompter_ = std::shared_ptr<WindowPrompter>(ownedPrompter_.get(), [](WindowPrompter*) {});
  saving().usePrompter(windowPrompter_);
}

}  // namespace quarn
