#include "ui/App/MainWindowController.h"

#include "App/TerminalLoader.h"
#include "Model/PieceTableBuffer.h"
#include "platform/QuarnError.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/QtWindowPrompter.h"
// The window's frame, chrome, opening and saving.
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

#include "App/ArchiveDocument.h"
#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "Settings/AppSettings.h"
#include "Storage/BlockDevice.h"
#include "Storage/GzipDecompressor.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/HeaderMenuPresenter.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Commands/CommandKeyResponder.h"

#include "App/ArchiveDocument.h"
#include "App/WindowJournal.h"
#include "UI/WindowFrame.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
// The window's lenses.
#include <QLineEdit>
#include <QPushButton>

#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TerminalLensMode.h"

namespace quarn {

MainWindowController::MainWindowController(Services services)
    : perf(services.clock),
      services_(std::move(services)),
      editorView_(new EditorView(this)),
      prompter_(std::make_unique<QtWindowPrompter>(this)),
      opening_(std::make_unique<WindowOpening>(*this)),
      tab_(std::make_unique<WindowTab>(*this)),
      disk_(std::make_unique<WindowDiskHost>(*this)) {
  setCentralWidget(editorView_);
  setWindowTitle(QString::fromStdString(identity_.name));
  resize(1000, 700);
  session.onIndexScanStarted = [this] { perf.beginIndexScan(); };
  // The window's frame, chrome, opening and saving.
  restoreFrame();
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

QRect MainWindowController::initialFrame(const std::optional<QRect>& available) {
  const QRect area = available.value_or(QRect(0, 0, 1440, 900));
  const int width = int(std::lround(area.width() * 0.7));
  const int height = int(std::lround(area.height() * 0.8));
  return {area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height};
}

std::optional<QRect> MainWindowController::savedFrame(const DefaultsStore& defaults) {
  std::optional<WindowFrame> frame = WindowFrame::saved(defaults, kFrameKey);
  if (!frame) return std::nullopt;
  return QRect(frame->x, frame->y, frame->width, frame->height);
}

void MainWindowController::restoreFrame() {
  std::optional<QRect> available;
  if (QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
  QRect frame = initialFrame(available);
  if (services_.defaults) frame = savedFrame(*services_.defaults).value_or(frame);
  setGeometry(frame);
}

void MainWindowController::keepFrame() {
  if (!services_.defaults) return;
  // A tab keeps the frame of the window holding it; one already taken out of it has none to keep.
  const QWidget* top = window();
  if (top == this && documentController) return;
  const QRect frame = top->geometry();
  WindowFrame{frame.x(), frame.y(), frame.width(), frame.height()}.keep(*services_.defaults, kFrameKey);
}

void MainWindowController::hideEvent(QHideEvent* event) {
  keepFrame();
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

void MainWindowController::makeContentView() {
  // The document's view moves into the centre container.
  takeCentralWidget();
  dropTarget_ = new DropTargetView(this);
  QPointer<MainWindowController> window(this);
  dropTarget_->onFileDropped = [window](const std::filesystem::path& url) {
    if (window) window->fileDropped(url);
  };
  headerBar_ = new HeaderBarView(dropTarget_);
  headerBar_->showPlaceholder();
  banner_ = new BannerView(dropTarget_);
  findBar_ = new FindBarController(dropTarget_);
  makeRibbon();
  installDockLayout();
  statusBar_ = new StatusBarView(dropTarget_);
  headerMenus_ = new HeaderMenuPresenter(HeaderMenus::reopenChoices(), *this, this);
  headerMenus_->attach(headerBar_);

  // The lens views lie on top of each other in the centre; the text lens's shows until a lens
  // is activated.
  auto* centre = new QVBoxLayout(centerContainer_);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  editorView_->setParent(centerContainer_);
  centre->addWidget(editorView_);

  auto* rows = new QVBoxLayout(dropTarget_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  headerBar_->setFixedHeight(HeaderBarView::kHeight);
  statusBar_->setFixedHeight(StatusBarView::kHeight);
  rows->addWidget(headerBar_);
  rows->addWidget(banner_);
  rows->addWidget(findBar_);
  rows->addWidget(ribbon_->strip());
  rows->addWidget(dockLayout(), 1);
  rows->addWidget(statusBar_);
  banner_->setShowing(false);
  setFindBarHeight(0);
  setCentralWidget(dropTarget_);

  findBar_->setEditor(editorView_->searchTarget());
  editorView_->windowPrompter = windowPrompter_;
  if (services_.settings) {
    editorView_->editingPreferences = services_.settings;
    editorView_->viewPreferences = services_.settings;
  }
  editorView_->onEditControllerReady = [window](const std::shared_ptr<EditController>&) {
    if (!window) return;
    window->saving().journal().documentBecameEditable();
    window->refreshHeaderState();
  };
  editorView_->onContentEdited = [window] {
    if (window) window->contentEdited();
  };
  editorView_->onTopLineChanged = [window](int64_t) {
    if (window) window->updateSticky();
  };
  editorView_->onCaretMoved = [window] {
    if (!window) return;
    window->updateBreadcrumb();
    window->scheduleAssistantContextRefresh();
  };
  editorView_->onWrapGiantLineVisibleChanged = [window](bool visible) {
    if (window) window->handleGiantLineVisible(visible);
  };
  findBar_->onClose = [window] {
    if (!window) return;
    window->setFindBarHeight(0);
    window->editorView_->setFocus();
  };
  findBar_->onRequestHeight = [window](int height) {
    if (window) window->setFindBarHeight(height);
  };
}

int MainWindowController::headerHeight() const { return headerBar_->maximumHeight(); }

int MainWindowController::bannerHeight() const { return banner_->isShowing() ? BannerView::kShownHeight : 0; }

int MainWindowController::statusBarHeight() const { return statusBar_->maximumHeight(); }

void MainWindowController::setFindBarHeight(int height) {
  findBarHeight_ = height;
  findBar_->setFixedHeight(height);
  findBar_->setVisible(height > 0);
}

void MainWindowController::showBanner(const std::string& message, std::optional<BannerButton> primary,
                                      std::optional<BannerButton> secondary) {
  banner_->configure(message, std::move(primary), std::move(secondary));
  banner_->setShowing(true);
}

void MainWindowController::hideBanner() { banner_->setShowing(false); }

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
  headerBar_->setState(saving ? SaveState::saving : outcome.state, !saving && outcome.stateActionable);
  headerBar_->setDiskChange(outcome.disk, outcome.diskActionable);
  headerBar_->setEncodingSuffix(HeaderState::encodingSuffix(session.encoding));
  reapplyLockToBuffer();
  if (documentController) documentController->dock().refresh(DockPanel::inspector);
  ribbon_->refreshIfDirtyChanged();
}

void MainWindowController::contentEdited() {
  if (!session.documentBuffer) return;
  statusBar_->setLineCount(session.documentBuffer->lineCount(), session.documentBuffer->isFullyIndexed());
  setWindowModified(saving().isDirty());
  refreshHeaderState();
  saving().journal().documentDidChange();
  findBar_->documentDidEdit();
  lenses_->applyStatusReadout();
  structure_.binding->scheduleOutlineStructureRefresh();
}

void MainWindowController::fileDropped(const std::filesystem::path& url) {
  // The document controller decides between a window of its own and a new tab; alone, the window
  // asks about unsaved changes before it replaces the document.
  if (onFileDropped) return onFileDropped(url);
  if (!confirmProceedDiscardingChanges()) return;
  if (GzipDecompressor::isGzip(url)) {
    openDecompressed(url);
  } else if (loadFile(url)) {
    offerJournalRestore(url);
  }
}

// MARK: Commands

void MainWindowController::installCommandContext(std::shared_ptr<const CommandRegistry> registry,
                                                 std::shared_ptr<const Keymap> keymap) {
  commandRegistry_ = std::move(registry);
  commandKeymap_ = std::move(keymap);
  editorView_->commandRegistry = commandRegistry_;
  editorView_->commandKeymap = commandKeymap_;
  commandContextInstalled();
}

bool MainWindowController::event(QEvent* event) {
  // A bound, enabled command wins over any application shortcut on the same key. Not while the
  // terminal has the focus: a claim here hands the press to the shell all the same, so the keys the
  // shell leaves are left to the menus' shortcuts.
  if (event->type() == QEvent::ShortcutOverride && commandRegistry_ && commandKeymap_ && !terminalHasFocus() &&
      CommandKeyResponder::claims(static_cast<QKeyEvent&>(*event), *commandRegistry_, *commandKeymap_)) {
    event->accept();
    return true;
  }
  return QMainWindow::event(event);
}

bool MainWindowController::terminalHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  QWidget* terminal = lenses_->presenter->terminalLens().view();
  return viewMode() == DocumentViewMode::terminal && focus && terminal && terminal->isAncestorOf(focus);
}

void MainWindowController::keyPressEvent(QKeyEvent* event) {
  // Keys the focused view left to the window.
  if (commandRegistry_ && commandKeymap_ && CommandKeyResponder::handle(*event, *commandRegistry_, *commandKeymap_)) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool MainWindowController::hasDocument() const { return session.documentBuffer != nullptr; }

DocumentViewMode MainWindowController::viewMode() const { return lenses_->presenter->viewMode; }

bool MainWindowController::hasNonEmptySelection() const {
  auto controller = editController();
  return controller && !controller->carets().primary.isCaret();
}

HeaderMenuContext MainWindowController::headerMenuContext() const {
  HeaderMenuContext context;
  context.registry = commandRegistry_.get();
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

void MainWindowController::presentSaveAlert(const std::string& title, const std::string& message) {
  saving_->presentSaveAlert(title, message);
}

void MainWindowController::writeDocument(const std::filesystem::path& url, bool retitle, SaveCompletion completion) {
  saving_->writeDocument(url, retitle, std::move(completion));
}

void MainWindowController::savePatchingInPlace(const std::shared_ptr<ContentProvider>& storage,
                                               SaveCompletion completion) {
  saving_->savePatchingInPlace(storage, std::move(completion));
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

const Keymap& MainWindowController::keymap() const {
  static const Keymap kEmpty;
  return commandKeymap_ ? *commandKeymap_ : kEmpty;
}

void MainWindowController::usePrompter(std::unique_ptr<WindowPrompter> prompter) {
  ownedPrompter_ = std::move(prompter);
  windowPrompter_ = std::shared_ptr<WindowPrompter>(ownedPrompter_.get(), [](WindowPrompter*) {});
  saving().usePrompter(windowPrompter_);
}

}  // namespace quarn
