#include "ui/App/WindowOpening.h"

#include <QPointer>

#include "App/ArchiveDocument.h"
#include "App/RecentFiles.h"
#include "Model/CallbackScheduler.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/GzipDecompressor.h"
#include "Storage/InMemoryContentProvider.h"
#include "UI/DisplayText.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowOpening::WindowOpening(MainWindowController& window)
    : flow(*this), window_(window) {}

WindowOpening::~WindowOpening() = default;

void WindowOpening::openFile(const std::filesystem::path& url) {
  if (GzipDecompressor::isGzip(url)) {
    window_.openDecompressed(url, std::nullopt, {});
  } else if (loadFile(url, std::nullopt)) {
    window_.offerJournalRestore(url);
  }
}

void WindowOpening::openReplacingDocument(const std::filesystem::path& url) {
  if (window_.confirmProceedDiscardingChanges()) openFile(url);
}

void WindowOpening::setUpUntitled() {
  setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt, std::nullopt, std::nullopt);
}

void WindowOpening::installDocument(const std::shared_ptr<ContentProvider>& provider,
                                    const std::optional<std::filesystem::path>& url, const DocumentIdentity& identity,
                                    std::optional<DetectedEncoding> forced,
                                    std::shared_ptr<PieceTableBuffer> prepared) {
  MainWindowController& window = window_;
  DocumentSession& session = window.session;
  auto buffer =
      prepared ? std::move(prepared)
               : std::make_shared<PieceTableBuffer>(provider, kIndexChunkBytes, std::make_shared<MainQueueScheduler>());
  // Nothing below throws.
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) window.saving().journal().removeJournal();
  session.cancelIndexing();
  window.windowLenses().documentWillInstall();
  window.textBinding().resetOutlineMode();
  session.open({provider, buffer}, url);
  window.saving().journal().documentInstalled();

  FindBarController* findBar = window.findBar();
  findBar->setSearchProvider(provider, session.bomLength);
  findBar->close();

  window.setIdentity(identity);
  window.setWindowTitle(QString::fromStdString(identity.name));
  window.setWindowIconText({});
  window.setWindowFilePath(url ? QString::fromStdString(url->string()) : QString());
  window.setWindowModified(false);
  EditorView* editor = window.editorView();
  editor->setBuffer(buffer);
  window.textBinding().installHighlightProvider(identity.languageURL);
  window.textBinding().applyChangeBarState();
  window.scheduleAssistantContextRefresh();
  editor->setFocus();

  window.statusBar()->setDocument(identity.name, DisplayText::fileSize(int64_t(provider->byteCount())));
  window.headerBar()->setDocument(
      identity.name, identity.directory,
      identity.languageURL ? MainWindowController::languageName(*identity.languageURL) : "Plain Text");
  // The previous document's flags and waits go before the header is computed for this one.
  window_.listeners().tell(&WindowDocumentListener::documentWillChange);
  window.layout().hideBanner();
  window.diskHost().flow.documentInstalled();
  window.saving().clearUserLock();
  window.refreshHeaderState();

  // Held weakly: a scan can report after the window has gone.
  QPointer<MainWindowController> held(&window);
  buffer->setOnIndexProgress([held](const LineIndex::Progress& progress) {
    if (held) held->opening().indexReported(progress);
  });
  initialViewMode_ = session.decideViewMode(*provider, identity.languageURL, forced);
  // A document that opens in the byte lens is binary: its line feeds are bytes like any other.
  window.statusBar()->setCountsLines(*initialViewMode_ != DocumentViewMode::bytes);
  window.lensPresenter().viewMode = *initialViewMode_;
  window.applyViewMode();
  window.refreshHeaderStatus();
  window.startWatching(url);
}

void WindowOpening::indexReported(const LineIndex::Progress& progress) {
  indexProgressed(progress.finished);
  window_.statusBar()->setLineCount(progress.lineCount, progress.finished);
  if (progress.failed) window_.statusBar()->setIndexStopped();
  if (progress.finished) window_.diskHost().flow.indexDidFinish();
  const DocumentSession& session = window_.session;
  if (!session.documentBuffer) return;
  if (std::optional<std::string> failure = session.documentBuffer->index()->failureMessage()) {
    window_.layout().showBanner(*failure, std::nullopt, std::nullopt);
  }
}

void WindowOpening::indexProgressed(bool finished) {
  if (finished) window_.perf.markIndexScanComplete();
  EditorView* editor = window_.editorView();
  if (window_.session.documentBuffer) editor->indexDidProgress(window_.session.documentBuffer->lineCount());
  window_.lensPresenter().contentDidChange(editor->editController().get());
  // After the views: the line asked for may be known now, and the editor take the caret.
  window_.listeners().tell(&WindowDocumentListener::indexDidProgress);
}

void WindowOpening::openArchive(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) {
  window_.openDecompressed(archiveURL, forced, {});
}

void WindowOpening::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  window_.prompter().presentAlert(
      {AlertRequest::Style::warning, "Could not open \u201C" + url.filename().string() + "\u201D", message, {}}, {});
}

void WindowOpening::addToRecents(const std::filesystem::path& url) {
  if (window_.services().recentFiles) window_.services().recentFiles->add(url);
  if (window_.services().systemRecents) window_.services().systemRecents->addLater(url);
}

DocumentPerfMetrics& WindowOpening::openMetrics() { return window_.perf; }

const DocumentSession& WindowOpening::shownSession() const { return window_.session; }

}  // namespace quarn
