#include "ui/App/MainWindowController.h"

#include "App/DocumentInspectorAssembler.h"
#include "App/DocumentPerfReporter.h"
#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "App/TerminalLoader.h"
#include "Language/LanguageDetector.h"
#include "Language/LanguageService.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/CallbackScheduler.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/HostFileSaving.h"
#include "Remote/SSHByteProvider.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/QuarnError.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDecompressionHost.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowSaveHosts.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/QtWindowPrompter.h"
// The window's frame, chrome, opening and saving.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>

#include "App/ArchiveDocument.h"
#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "Storage/BlockDevice.h"
#include "UI/CustomTheme.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Ribbon/RibbonController.h"

#include "App/ArchiveDocument.h"
#include "App/WindowJournal.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/TabGroupWindow.h"
// The window's lenses.
#include <QLineEdit>
#include <QPushButton>

#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"

namespace quarn {

namespace {

constexpr char kNotReopenedMessage[] =
    "The bytes were saved, but Quarn could not re-open the file. Editing is paused and the document stays marked as "
    "edited. Use Save to retry opening it; the bytes will not be written again.";

std::string quoted(const std::filesystem::path& url) { return "“" + url.filename().string() + "”"; }

}  // namespace

MainWindowController::MainWindowController(Services services)
    : perf(services.clock),
      services_(std::move(services)),
      editorView_(new EditorView(this)),
      prompter_(std::make_unique<QtWindowPrompter>(this)),
      decompression_(std::make_unique<WindowDecompressionHost>(*this)),
      disk_(std::make_unique<WindowDiskHost>(*this)),
      lock_(std::make_unique<DocumentLock>(
          DocumentLock::Sources{[this] { return session.fileURL; }, [this] { return session.documentBuffer; }})) {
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
  hosts_ = std::make_shared<WindowSaveHosts>(this);
  hosts_->prompter_ = windowPrompter_;
  windowJournal_ = std::make_unique<WindowJournal>(std::weak_ptr<JournalWindowHost>(hosts_));
  saveCoordinator_ = DocumentSaveCoordinator::make(sessionHandle, windowJournal_->journal(),
                                                   std::weak_ptr<DocumentSaveHost>(hosts_), services_.saveOpener);
  saveCoordinator_->aroundWriteForTesting = services_.aroundSaveWrite;
  saveCoordinator_->uploadWithoutAgent = SSHByteProvider::uploader();
  bindTextLens();
  makeContentView();
  lenses_ = std::make_unique<WindowLenses>(
      *this, services_.settings, services_.terminalLoader ? *services_.terminalLoader : TerminalLoader::shared());
  observeNotifications();
}

MainWindowController::~MainWindowController() {
  cancelDecompression();
  session.cancelIndexing();
}

bool MainWindowController::loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced) {
  // Loading the copy of an archive again (a reload) inflates the archive anew.
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(session.provider.get()); archive && session.fileURL == url) {
    openDecompressed(archive->sourceURL(), forced);
    return true;
  }
  perf.beginOpen();
  try {
    std::shared_ptr<ContentProvider> provider = DocumentSession::makeProvider(url);
    perf.beginOpen();
    try {
      installDocument(provider, url, DocumentIdentity::derived(url), forced);
    } catch (...) {
      perf.abandonOpen();
      throw;
    }
    perf.markReady();
  } catch (const QuarnError& error) {
    perf.abandonOpen();
    presentOpenFailure(url, error.description());
    return false;
  } catch (const std::exception& error) {
    perf.abandonOpen();
    presentOpenFailure(url, error.what());
    return false;
  }
  addToRecents(url);
  perf.markReady();
  return true;
}

bool MainWindowController::setUpDocument(std::shared_ptr<ContentProvider> provider,
                                         const std::optional<std::filesystem::path>& url,
                                         const std::optional<DocumentIdentity>& identity,
                                         std::optional<DetectedEncoding> forced) {
  perf.beginOpen();
  try {
    installDocument(provider, url, identity ? *identity : DocumentIdentity::derived(url), forced);
  } catch (const std::exception& error) {
    perf.abandonOpen();
    const auto* quarnError = dynamic_cast<const QuarnError*>(&error);
    presentOpenFailure(url.value_or("Untitled"), quarnError ? quarnError->description() : error.what());
    return false;
  }
  perf.markReady();
  return true;
}

void MainWindowController::setUpUntitled() {
  setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt);
}

void MainWindowController::indexProgressed(bool finished) {
  if (finished) perf.markIndexScanComplete();
  if (session.documentBuffer) editorView_->indexDidProgress(session.documentBuffer->lineCount());
  lenses_->presenter->contentDidChange(editController().get());
  // After the views: the line asked for may be known now, and the editor take the caret.
  if (goTo_) goTo_->flow.indexDidProgress();
  if (print_) print_->flow.indexDidProgress();
}

KeyValueSections MainWindowController::inspectorState() const {
  if (!session.provider || !session.documentBuffer) return {};
  DocumentInspectorSnapshot snapshot;
  snapshot.provider = session.provider;
  snapshot.buffer = session.documentBuffer;
  snapshot.fileURL = session.fileURL;
  if (remote) snapshot.remoteHostName = remote->host;
  snapshot.isRemote = remote.has_value();
  snapshot.encoding = session.encoding;
  snapshot.bomLength = session.bomLength;
  snapshot.languageName = session.fileURL ? languageName(*session.fileURL) : "Plain Text";
  if (LensMode* lens = lenses_->presenter->registry().lens(lenses_->presenter->viewMode))
    snapshot.lensName = lens->displayName();
  snapshot.textSelection = inspectableSelection();
  // Read once per provider off the interface thread; drawn as still loading until then.
  snapshot.lineEnding = session.lineEndingSample.lineEnding(session.provider).value_or("\u2026");
  snapshot.isDirty = isDirty();
  if (std::shared_ptr<EditController> controller = editController()) snapshot.revision = controller->undo->revision();
  snapshot.hasExternalConflict = hasExternalConflict();
  snapshot.canSaveInPlace = canSaveInPlace();
  if (auto* parsed = dynamic_cast<TreeSitterHighlighter*>(editorView_->canvas().highlightProvider.get()))
    snapshot.syntaxRefusal = parsed->refusal();
  return DocumentInspectorAssembler(std::move(snapshot)).assemble();
}

std::optional<ByteRange> MainWindowController::inspectableSelection() const {
  if (!isTextLens()) return std::nullopt;
  std::shared_ptr<EditController> controller = editController();
  if (!controller) return std::nullopt;
  const Selection& primary = controller->carets().primary;
  if (primary.anchor == primary.head) return std::nullopt;
  return primary.range();
}

KeyValueSections MainWindowController::perfStats() const {
  DocumentPerfSnapshot snapshot;
  snapshot.provider = session.provider;
  snapshot.buffer = session.documentBuffer;
  snapshot.openToReadyMs = perf.openToReadyMs;
  snapshot.decompressMs = perf.decompressMs;
  snapshot.indexScanMs = perf.indexScanMs;
  // The grammar of this document as the text lens shows it, not the last one any window loaded.
  if (services_.grammarMetrics && isTextLens() && identity_.languageURL) {
    if (std::optional<std::string> library =
            LanguageService::grammarLibrary(LanguageDetector::language(*identity_.languageURL)))
      snapshot.grammarLoad = services_.grammarMetrics->load(*library);
  }
  snapshot.numberLocale = DisplayText::numberLocale();
  snapshot.residentMemoryBytes = DocumentPerfReporter::residentMemoryBytes();
  return DocumentPerfReporter(std::move(snapshot)).report();
}

// MARK: Frame and notifications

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

void MainWindowController::showBanner(const std::string& message, std::optional<BannerButton> primary,
                                      std::optional<BannerButton> secondary) {
  layout_->showBanner(message, std::move(primary), std::move(secondary));
}

void MainWindowController::refreshHeaderState() {
  if (!session.documentBuffer) return;
  const bool saving = saveCoordinator_->isSaveInProgress();
  HeaderState::Inputs inputs;
  inputs.hasEditController = editController() != nullptr;
  inputs.isDirty = isDirty();
  inputs.hasExternalConflict = hasExternalConflict();
  inputs.hasFile = session.fileURL.has_value();
  inputs.isRemote = remote.has_value();
  inputs.canSave = canSave();
  inputs.isLockedByUser = isLockedByUser();
  inputs.writability = isWritable() ? FileWritability::writable : FileWritability::noWriteAccess;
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
  setWindowModified(isDirty());
  refreshHeaderState();
  windowJournal_->documentDidChange();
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

bool MainWindowController::isDirty() const {
  auto controller = editController();
  return controller && controller->undo->isDirty();
}

bool MainWindowController::originalBytesUnavailable() const {
  auto* availability = dynamic_cast<OriginalByteAvailability*>(session.provider.get());
  return availability && availability->originalBytesUnavailable();
}

bool MainWindowController::canSave() const {
  if (!session.documentBuffer) return false;
  if (session.fileURL && !isDirty()) return false;
  if (isLockedByUser() || !isWritable()) return false;
  return saveCoordinator_->needsRebaseline() || !originalBytesUnavailable();
}

bool MainWindowController::canRevert() const { return canReloadFromDisk() && isDirty(); }

bool MainWindowController::confirmWholeDocumentRead(int64_t byteCount, const std::string& action) {
  return windowPrompter_->confirmWholeDocumentRead(byteCount, action);
}

void MainWindowController::setWritabilityForTesting(
    std::function<FileWritability(const std::optional<std::filesystem::path>&)> verdict) {
  lock_ = std::make_unique<DocumentLock>(DocumentLock::Sources{
      [this] { return session.fileURL; }, [this] { return session.documentBuffer; }, std::move(verdict)});
}

void MainWindowController::windowWillClose() {
  if (isDocumentClosed_) return;
  isDocumentClosed_ = true;
  waitForRunningSave();
  cancelDecompression();
  // A decompressed copy goes with its window; the journal of a file stays for crash recovery.
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) windowJournal_->removeJournal();
  session.cancelIndexing();
  stopWatching();
  keepFrame();
}

// MARK: Opening

void MainWindowController::installDocument(const std::shared_ptr<ContentProvider>& provider,
                                           const std::optional<std::filesystem::path>& url,
                                           const DocumentIdentity& identity, std::optional<DetectedEncoding> forced,
                                           std::shared_ptr<PieceTableBuffer> prepared) {
  auto buffer =
      prepared ? std::move(prepared)
               : std::make_shared<PieceTableBuffer>(provider, kIndexChunkBytes, std::make_shared<MainQueueScheduler>());
  // Nothing below throws.
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) windowJournal_->removeJournal();
  session.cancelIndexing();
  lenses_->documentWillInstall();
  structure_.binding->resetOutlineMode();
  session.open({provider, buffer}, url);
  windowJournal_->documentInstalled();

  findBar()->setSearchProvider(provider, session.bomLength);
  findBar()->close();

  identity_ = identity;
  setWindowTitle(QString::fromStdString(identity_.name));
  setWindowIconText({});
  setWindowFilePath(url ? QString::fromStdString(url->string()) : QString());
  setWindowModified(false);
  editorView_->setBuffer(buffer);
  structure_.binding->installHighlightProvider(identity.languageURL);
  structure_.binding->applyChangeBarState();
  scheduleAssistantContextRefresh();
  editorView_->setFocus();

  statusBar()->setDocument(identity_.name, DisplayText::fileSize(int64_t(provider->byteCount())));
  headerBar()->setDocument(identity_.name, identity_.directory,
                           identity.languageURL ? languageName(*identity.languageURL) : "Plain Text");
  // The previous document's flags and waits go before the header is computed for this one.
  if (print_) print_->flow.cancel();
  hideBanner();
  disk_->flow.documentInstalled();
  lock_->clearUserLock();
  refreshHeaderState();

  // Held weakly: a scan can report after the window has gone.
  QPointer<MainWindowController> window(this);
  buffer->setOnIndexProgress([window](const LineIndex::Progress& progress) {
    if (window) window->indexReported(progress);
  });
  initialViewMode_ = session.decideViewMode(*provider, identity_.languageURL, forced);
  // A document that opens in the byte lens is binary: its line feeds are bytes like any other.
  statusBar()->setCountsLines(*initialViewMode_ != DocumentViewMode::bytes);
  lenses_->presenter->viewMode = *initialViewMode_;
  applyViewMode();
  refreshHeaderStatus();
  startWatching(url);
}

void MainWindowController::indexReported(const LineIndex::Progress& progress) {
  indexProgressed(progress.finished);
  statusBar()->setLineCount(progress.lineCount, progress.finished);
  if (progress.finished) disk_->flow.indexDidFinish();
  if (!session.documentBuffer) return;
  if (std::optional<std::string> failure = session.documentBuffer->index()->failureMessage()) {
    showBanner(*failure, std::nullopt, std::nullopt);
  }
}

void MainWindowController::addToRecents(const std::filesystem::path& url) {
  if (services_.recentFiles) services_.recentFiles->add(url);
  if (services_.systemRecents) services_.systemRecents->addLater(url);
}

void MainWindowController::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  windowPrompter_->presentAlert({AlertRequest::Style::warning, "Could not open " + quoted(url), message, {}}, {});
}

void MainWindowController::openDecompressed(const std::filesystem::path& archiveURL,
                                            std::optional<DetectedEncoding> forced,
                                            std::function<void(bool)> completion) {
  decompression_->flow.open(archiveURL, forced, std::move(completion));
}

bool MainWindowController::isDecompressing() const { return decompression_->flow.isRunning(); }

void MainWindowController::cancelDecompression() { decompression_->flow.cancel(); }

// MARK: Saving

void MainWindowController::save(SaveCompletion completion) {
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  if (!session.documentBuffer) return done(false);
  if (isLockedByUser() || !isWritable()) return done(false);
  if (saveCoordinator_->needsRebaseline()) {
    if (const auto* pending =
            std::get_if<DocumentSaveCoordinator::PendingLocalSave>(&*saveCoordinator_->pendingSave())) {
      return writeDocument(pending->url, false, std::move(completion));
    }
  }
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) return saveAs(std::move(completion));
  if (remote) return saveRemote(std::move(completion));
  if (dynamic_cast<InPlaceOnlyStorage*>(session.provider.get())) {
    if (!isDirty()) return done(true);
    return savePatchingInPlace(session.provider, std::move(completion));
  }
  if (!session.fileURL) return saveAs(std::move(completion));
  if (!isDirty()) return done(true);
  writeDocument(*session.fileURL, false, std::move(completion));
}

void MainWindowController::saveAs(SaveCompletion completion) {
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  if (!session.documentBuffer) return done(false);
  if (saveCoordinator_->needsRebaseline()) {
    presentSaveAlert("Finish reopening the saved file first", kNotReopenedMessage);
    return done(false);
  }
  std::weak_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<EditController> controller = editController();
  const bool hadController = controller != nullptr;
  const int64_t revision = controller ? controller->undo->revision() : 0;

  const ArchiveDocument::SaveAsProposal proposal =
      ArchiveDocument::saveAsProposal(session.provider.get(), session.fileURL);
  FilePanelRequest panel;
  panel.proposedName = proposal.name;
  panel.message = proposal.message;
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(session.provider.get())) {
    panel.directory = archive->sourceURL().parent_path();
  } else if (session.fileURL) {
    panel.directory = session.fileURL->parent_path();
  }
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentSavePanel(
      panel, [window, buffer, hadController, revision,
              completion = std::move(completion)](std::optional<std::filesystem::path> chosen) mutable {
        auto done = [&completion](bool saved) {
          if (completion) completion(saved);
        };
        if (!window || !chosen) return done(false);
        // A new document or an edit while the panel was open cancels the save silently.
        std::shared_ptr<EditController> now = window->editController();
        const bool unchanged = window->session.documentBuffer && window->session.documentBuffer == buffer.lock() &&
                               (now != nullptr) == hadController && (!now || now->undo->revision() == revision) &&
                               !window->isDocumentClosed_;
        if (!unchanged) return done(false);
        window->writeDocument(*chosen, true, std::move(completion));
        window->raise();
        window->activateWindow();
      });
}

void MainWindowController::writeDocument(const std::filesystem::path& url, bool retitle, SaveCompletion completion) {
  QPointer<MainWindowController> window(this);
  // A remote document saved as a local file leaves its host, and the host closes its file.
  auto hostFile = remote ? std::dynamic_pointer_cast<HostFileSaving>(session.provider) : nullptr;
  saveCoordinator_->saveAtomically(
      url, retitle, [window, url, hostFile, completion = std::move(completion)](const DocumentSaveOutcome& outcome) {
        if (window && outcome.kind == DocumentSaveOutcome::Kind::saved && outcome.url && window->remote) {
          window->remote.reset();
          window->setWindowIconText({});
          if (hostFile) hostFile->closeOnHost();
          window->refreshHeaderStatus();
        }
        if (window) window->saveOutcome(outcome, url);
        if (completion) completion(outcome.kind == DocumentSaveOutcome::Kind::saved);
      });
  // The header shows the save while it is written.
  refreshHeaderState();
}

void MainWindowController::saveOutcome(const DocumentSaveOutcome& outcome, const std::filesystem::path& url) {
  using Kind = DocumentSaveOutcome::Kind;
  switch (outcome.kind) {
    case Kind::saved:
      reloadThemeIfSaved(url);
      if (outcome.url) {
        findBar()->documentDidEdit();
        showDocumentIdentity(*outcome.url);
      }
      setWindowModified(isDirty());
      presentSaveWarning(outcome, url);
      break;
    case Kind::failed: presentSaveAlert("Could not save " + quoted(url), outcome.message); break;
    case Kind::savedButNotRebaselined:
      presentSaveAlert("Saved, but could not re-open " + quoted(url), kNotReopenedMessage);
      break;
    case Kind::refusedLengthChange:
    case Kind::nothingToSave: break;
  }
  refreshHeaderState();
}

void MainWindowController::reloadThemeIfSaved(const std::filesystem::path& url) {
  if (Theme::currentPreset() != ThemePreset::custom) return;
  auto store = std::dynamic_pointer_cast<CustomThemeStore>(Theme::customThemeLoader());
  if (!store) return;
  std::error_code error;
  const auto saved = std::filesystem::weakly_canonical(url, error);
  const auto themeFile = std::filesystem::weakly_canonical(store->fileURL, error);
  if (saved == themeFile) Theme::reload();
}

void MainWindowController::showDocumentIdentity(const std::filesystem::path& url) {
  if (!session.documentBuffer) return;
  disk_->flow.documentWritten();
  identity_ = DocumentIdentity::derived(url);
  setWindowTitle(QString::fromStdString(identity_.name));
  setWindowFilePath(QString::fromStdString(url.string()));
  structure_.binding->installHighlightProvider(url);
  headerBar()->setDocument(identity_.name, identity_.directory, languageName(url));
  statusBar()->setDocument(identity_.name, savedFileSizeText());
  statusBar()->setLineCount(session.documentBuffer->lineCount(), session.documentBuffer->isFullyIndexed());
  addToRecents(url);
}

void MainWindowController::markDocumentSaved() {
  if (auto controller = editController()) controller->undo->markSaved();
  statusBar()->setFileSizeText(savedFileSizeText());
}

std::string MainWindowController::savedFileSizeText() const {
  if (!session.provider) return {};
  const uint64_t bytes = session.provider->byteCount();
  if (bytes > uint64_t(INT64_MAX)) return std::to_string(bytes) + " bytes";
  return DisplayText::fileSize(int64_t(bytes));
}

void MainWindowController::savePatchingInPlace(const std::shared_ptr<ContentProvider>& storage,
                                               SaveCompletion completion) {
  QPointer<MainWindowController> window(this);
  saveCoordinator_->savePatchingInPlace(
      storage, [window, completion = std::move(completion)](const DocumentSaveOutcome& outcome) {
        using Kind = DocumentSaveOutcome::Kind;
        if (window) {
          if (outcome.kind == Kind::failed) window->presentSaveAlert("Could not save", outcome.message);
          if (outcome.kind == Kind::refusedLengthChange) {
            window->presentSaveAlert("Can’t save in place",
                                     "This edit changes the file’s length, which a disk image / device can’t do in "
                                     "place. Use “Save As…” to export to a regular file.");
          }
          if (outcome.kind == Kind::saved) window->presentSaveWarning(outcome, window->session.fileURL);
          window->setWindowModified(window->isDirty());
          window->refreshHeaderState();
        }
        if (completion) completion(outcome.kind == Kind::saved);
      });
  refreshHeaderState();
}

bool MainWindowController::saveAndWait() {
  std::optional<bool> saved;
  QPointer<MainWindowController> window(this);
  save([&saved](bool outcome) { saved = outcome; });
  // The interface keeps running while the write runs off the interface thread.
  while (!saved) {
    if (!MainQueue::runUntil([&] { return saved.has_value(); }, std::chrono::milliseconds(50))) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
  return *saved && window && !window->isDirty();
}

bool MainWindowController::isSaveInProgress() const { return saveCoordinator_->isSaveInProgress(); }

void MainWindowController::waitForRunningSave() {
  while (saveCoordinator_->isSaveInProgress()) {
    if (!MainQueue::runUntil([&] { return !saveCoordinator_->isSaveInProgress(); }, std::chrono::milliseconds(50))) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
}

bool MainWindowController::canSaveInPlace() const {
  if (originalBytesUnavailable() || saveCoordinator_->needsRebaseline()) return false;
  return saveCoordinator_->canSaveInPlace();
}

InPlaceSaveFlow& MainWindowController::inPlaceSaveFlow() {
  if (!inPlaceSaveFlow_)
    inPlaceSaveFlow_ =
        std::make_unique<InPlaceSaveFlow>(saveCoordinator_, std::weak_ptr<InPlaceSavePresenting>(hosts_));
  return *inPlaceSaveFlow_;
}

bool MainWindowController::confirmNonAtomicOverwrite() {
  return windowPrompter_->runAlert({AlertRequest::Style::warning,
                                    InPlaceSaveFlow::kConfirmationMessage,
                                    InPlaceSaveFlow::kConfirmationInformative,
                                    {"Save In Place", "Cancel"}}) == 0;
}

void MainWindowController::presentSaveAlert(const std::string& title, const std::string& message) {
  windowPrompter_->presentAlert({AlertRequest::Style::warning, title, message, {}}, {});
}

void MainWindowController::presentSaveWarning(const DocumentSaveOutcome& outcome,
                                              const std::optional<std::filesystem::path>& url) {
  if (!outcome.warning) return;
  const std::string name = url ? url->filename().string() : identity_.name;
  presentSaveAlert("Saved \u201c" + name + "\u201d, but it may not survive a crash", *outcome.warning);
}

}  // namespace quarn

// MARK: The window among the application's tabs: closing, reuse, the question before discarding

namespace quarn {

bool MainWindowController::hasUnsavedChanges() const {
  // The undo history decides, as it does for the header: undoing back to the saved text leaves
  // nothing unsaved, although the buffer has been edited since it was opened.
  if (editController()) return isDirty();
  return session.documentBuffer && session.documentBuffer->isDirty();
}

bool MainWindowController::confirmProceedDiscardingChanges() {
  if (!hasUnsavedChanges()) return true;
  std::string name = session.fileURL ? session.fileURL->filename().string() : windowTitle().toStdString();
  if (name.empty()) name = "Untitled";
  AlertRequest alert{AlertRequest::Style::warning,
                     "Save changes to “" + name + "” before closing?",
                     "Your changes will be lost if you don't save them.",
                     {"Save", "Don't Save", "Cancel"}};
  switch (prompter().runAlert(alert)) {
    case 0: return saveAndWait();
    case 1: windowJournal().removeJournal(); return true;
    default: return false;
  }
}

bool MainWindowController::isReusableEmptyUntitled() const {
  if (session.fileURL || remote || hasUnsavedChanges()) return false;
  if (lenses_->terminal.flow.holdsTab()) return false;
  return !session.documentBuffer || session.documentBuffer->byteCount() == 0;
}

void MainWindowController::offerJournalRestore(const std::filesystem::path& url) {
  windowJournal().offerJournalRestore(url);
}

void MainWindowController::closeButtonClicked() {
  if (documentController && documentController->liveSession && documentController->controllers().size() < 2) {
    if (documentController->onRequestQuit) documentController->onRequestQuit();
    return;
  }
  performClose();
}

bool MainWindowController::performClose() {
  // The quit flow has the windows until it ends.
  if (documentController && documentController->quitting) return false;
  if (!confirmProceedDiscardingChanges()) return false;
  windowWillClose();
  QPointer<DocumentController> controller = documentController;
  hide();
  if (auto* group = TabGroupWindow::of(this)) group->takeTab(this);
  if (controller) controller->didClose(this);
  deleteLater();
  return true;
}

void MainWindowController::bringToFront() {
  auto* group = TabGroupWindow::of(this);
  QWidget* top = group ? static_cast<QWidget*>(group) : this;
  if (group) group->setCurrent(this);
  top->show();
  top->raise();
  top->activateWindow();
  windowDidBecomeKey();
}

void MainWindowController::windowDidBecomeKey() {
  if (documentController) documentController->didBecomeActive(this);
}

void MainWindowController::installCommandContext(CommandRegistry* registry, const Keymap& keymap) {
  // The application owns the registry and outlives its windows.
  installCommandContext(std::shared_ptr<const CommandRegistry>(registry, [](const CommandRegistry*) {}),
                        std::make_shared<const Keymap>(keymap));
}

const Keymap& MainWindowController::keymap() const { return commandActions_->keymap(); }

std::shared_ptr<TabularSource> MainWindowController::currentTableQuerySource() const {
  return lenses_->presenter->viewMode == DocumentViewMode::table
             ? lenses_->presenter->tableLens().tableView()->lazyQuerySource()
             : nullptr;
}

void MainWindowController::usePrompter(std::unique_ptr<WindowPrompter> prompter) {
  ownedPrompter_ = std::move(prompter);
  windowPrompter_ = std::shared_ptr<WindowPrompter>(ownedPrompter_.get(), [](WindowPrompter*) {});
  hosts_->prompter_ = windowPrompter_;
}

}  // namespace quarn
