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
