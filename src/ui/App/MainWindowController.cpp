#include "ui/App/MainWindowController.h"

#include "App/DocumentInspectorAssembler.h"
#include "App/DocumentPerfReporter.h"
#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Language/LanguageDetector.h"
#include "Model/CallbackScheduler.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/QuarnError.h"
#include "ui/App/InterimDocumentView.h"
#include "ui/App/QtWindowPrompter.h"
#include "ui/App/SystemRecentDocuments.h"

#include "App/ArchiveDocument.h"
#include "App/WindowJournal.h"
#include "ui/App/DocumentController.h"
#include "ui/App/TabGroupWindow.h"

namespace quarn {

MainWindowController::Services MainWindowController::Services::shared() {
  return {RecentFiles::shared(),
          std::make_shared<SystemRecentDocuments>(SystemRecentDocuments::standardLocation()),
          GrammarLoadMetrics::shared(),
          {}};
}

MainWindowController::MainWindowController(Services services)
    : perf(services.clock),
      services_(std::move(services)),
      editorView_(new InterimDocumentView(this)),
      prompter_(std::make_unique<QtWindowPrompter>(this)) {
  setCentralWidget(editorView_);
  setWindowTitle(QString::fromStdString(identity_.name));
  resize(1000, 700);
  session.onIndexScanStarted = [this] { perf.beginIndexScan(); };
}

MainWindowController::~MainWindowController() { session.cancelIndexing(); }

bool MainWindowController::loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced) {
  perf.beginOpen();
  try {
    setUpDocument(DocumentSession::makeProvider(url), url, DocumentIdentity::derived(url), forced);
  } catch (const QuarnError& error) {
    perf.abandonOpen();
    AlertRequest alert{
        AlertRequest::Style::warning, "Could not open “" + url.filename().string() + "”", error.description(), {}};
    prompter_->presentAlert(alert, {});
    return false;
  }
  perf.markReady();
  if (services_.recentFiles) services_.recentFiles->add(url);
  if (services_.systemRecents) services_.systemRecents->add(url);
  return true;
}

void MainWindowController::setUpDocument(std::shared_ptr<ContentProvider> provider,
                                         const std::optional<std::filesystem::path>& url,
                                         const std::optional<DocumentIdentity>& identity,
                                         std::optional<DetectedEncoding> forced) {
  perf.beginOpen();
  std::shared_ptr<PieceTableBuffer> buffer;
  try {
    buffer = std::make_shared<PieceTableBuffer>(provider, kIndexChunkBytes, std::make_shared<MainQueueScheduler>());
  } catch (...) {
    perf.abandonOpen();
    throw;
  }
  // Held weakly: a scan can report after the window has gone.
  QPointer<MainWindowController> window(this);
  buffer->setOnIndexProgress([window](const LineIndex::Progress& progress) {
    if (window) window->indexProgressed(progress.finished);
  });
  session.cancelIndexing();
  session.open({provider, buffer}, url);

  identity_ = identity ? *identity : DocumentIdentity::derived(url);
  setWindowTitle(QString::fromStdString(identity_.name));
  editorView_->setBuffer(buffer);

  initialViewMode_ = session.decideViewMode(*provider, identity_.languageURL, forced);
  perf.markReady();
}

void MainWindowController::setUpUntitled() {
  setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt);
}

void MainWindowController::indexProgressed(bool finished) {
  if (finished) perf.markIndexScanComplete();
  editorView_->refreshLineCount();
}

KeyValueSections MainWindowController::inspectorState() const {
  if (!session.provider || !session.documentBuffer) return {};
  DocumentInspectorSnapshot snapshot;
  snapshot.provider = session.provider;
  snapshot.buffer = session.documentBuffer;
  snapshot.fileURL = session.fileURL;
  snapshot.encoding = session.encoding;
  snapshot.bomLength = session.bomLength;
  snapshot.languageName =
      session.fileURL ? LanguageDetector::displayName(*session.fileURL).value_or("Plain Text") : "Plain Text";
  snapshot.isDirty = session.documentBuffer->isDirty();
  return DocumentInspectorAssembler(std::move(snapshot)).assemble();
}

KeyValueSections MainWindowController::perfStats() const {
  DocumentPerfSnapshot snapshot;
  snapshot.provider = session.provider;
  snapshot.buffer = session.documentBuffer;
  snapshot.openToReadyMs = perf.openToReadyMs;
  snapshot.decompressMs = perf.decompressMs;
  snapshot.indexScanMs = perf.indexScanMs;
  if (services_.grammarMetrics) snapshot.grammarLoad = services_.grammarMetrics->last();
  snapshot.residentMemoryBytes = DocumentPerfReporter::residentMemoryBytes();
  return DocumentPerfReporter(std::move(snapshot)).report();
}

}  // namespace quarn

// ---- The window among the application's tabs: closing, reuse, the question before discarding ----

namespace quarn {

// The journal's view of this window. Until the editor makes an edit controller, the document
// accepts no restored text, so a restore the user accepts waits and the journal stays.
class MainWindowController::JournalHost final : public JournalWindowHost {
 public:
  explicit JournalHost(MainWindowController* window) : window_(window) {}
  std::optional<std::filesystem::path> fileURL() const override {
    return window_ ? window_->session.fileURL : std::nullopt;
  }
  std::shared_ptr<ContentProvider> provider() const override { return window_ ? window_->session.provider : nullptr; }
  std::shared_ptr<PieceTableBuffer> buffer() const override {
    return window_ ? window_->session.documentBuffer : nullptr;
  }
  std::optional<FileIdentity> baselineIdentity() const override {
    return window_ ? window_->session.baselineIdentity : std::nullopt;
  }
  bool hasEditController() const override { return false; }
  bool isDirty() const override { return window_ && window_->hasUnsavedChanges(); }
  int64_t revision() const override { return 0; }
  void setEdited(bool edited) override {
    if (window_) window_->setWindowModified(edited);
  }
  bool replaceWholeDocument(const ByteContent&, const std::string&) override { return false; }
  WindowPrompter& prompter() override { return *window_->prompter_; }

 private:
  QPointer<MainWindowController> window_;
};

// A decompressed copy opens under the archive's name and folder; its language comes from the
// archive's name without ".gz".
class MainWindowController::ArchiveHost final : public ArchiveOpenHost {
 public:
  ArchiveHost(MainWindowController& window, std::optional<DetectedEncoding> forced)
      : window_(window), forced_(forced) {}
  void installDocument(std::shared_ptr<ContentProvider> provider, const std::filesystem::path& documentURL,
                       const std::filesystem::path& archiveURL) override {
    DocumentIdentity identity = DocumentIdentity::derived(archiveURL);
    identity.languageURL = std::filesystem::path(archiveURL).replace_extension();
    window_.setUpDocument(std::move(provider), documentURL, identity, forced_);
  }
  void presentOpenFailure(const std::filesystem::path& url, const std::string& description) override {
    window_.prompter_->presentAlert(
        {AlertRequest::Style::warning, "Could not open “" + url.filename().string() + "”", description, {}}, {});
  }

 private:
  MainWindowController& window_;
  std::optional<DetectedEncoding> forced_;
};

WindowJournal& MainWindowController::windowJournal() {
  if (!journal_) {
    journalHost_ = std::make_shared<JournalHost>(this);
    journal_ = std::make_unique<WindowJournal>(journalHost_);
  }
  return *journal_;
}

bool MainWindowController::hasUnsavedChanges() const {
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
  switch (prompter_->runAlert(alert)) {
    case 0:
      // Saving comes with the editor's save commands; until then the document stays unsaved and
      // the window open.
      return !hasUnsavedChanges();
    case 1: windowJournal().removeJournal(); return true;
    default: return false;
  }
}

bool MainWindowController::isReusableEmptyUntitled() const {
  if (session.fileURL || hasUnsavedChanges()) return false;
  return !session.documentBuffer || session.documentBuffer->byteCount() == 0;
}

bool MainWindowController::openDecompressed(const std::filesystem::path& url, std::optional<DetectedEncoding> forced) {
  perf.beginOpen();
  ArchiveHost host(*this, forced);
  if (!ArchiveDocument::openDecompressed(url, host)) {
    perf.abandonOpen();
    return false;
  }
  perf.markReady();
  if (services_.recentFiles) services_.recentFiles->add(url);
  if (services_.systemRecents) services_.systemRecents->add(url);
  return true;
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
  if (!confirmProceedDiscardingChanges()) return false;
  if (journal_) journal_->removeJournal();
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
  commandRegistry_ = registry;
  keymap_ = keymap;
}

std::shared_ptr<TabularSource> MainWindowController::currentTableQuerySource() const { return nullptr; }

WindowPrompter& MainWindowController::prompter() const { return *prompter_; }

void MainWindowController::usePrompter(std::unique_ptr<WindowPrompter> prompter) { prompter_ = std::move(prompter); }

bool MainWindowController::hasDocument() const { return session.documentBuffer != nullptr; }

DocumentViewMode MainWindowController::viewMode() const {
  // The interim view shows text whatever lens the document would open in.
  return DocumentViewMode::text;
}

bool MainWindowController::hasNonEmptySelection() const { return false; }

}  // namespace quarn
