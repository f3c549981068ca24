#include "ui/App/WindowOpening.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/BannerView.h"

#include <QPointer>
#include <QWidget>

#include "App/ArchiveDocument.h"
#include "Editing/EditController.h"
#include "Language/LanguageDetector.h"
#include "Model/CallbackScheduler.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/GzipDecompressor.h"
#include "Storage/InMemoryContentProvider.h"
#include "UI/DisplayText.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowServices.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowOpening::WindowOpening(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
                             WindowLenses& lenses, const WindowServices& services)
    : flow(*this),
      decompression(*this),
      remote(*this),
      context_(context),
      layout_(layout),
      chrome_(chrome),
      saving_(saving),
      lenses_(lenses),
      services_(services) {}

WindowOpening::~WindowOpening() = default;

void WindowOpening::openFile(const std::filesystem::path& url) {
  if (GzipDecompressor::isGzip(url)) {
    openDecompressed(url);
  } else if (loadFile(url, std::nullopt)) {
    saving_.journal().offerJournalRestore(url);
  }
}

void WindowOpening::openReplacingDocument(const std::filesystem::path& url) {
  if (saving_.confirmProceedDiscardingChanges()) openFile(url);
}

void WindowOpening::setUpUntitled() {
  setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt, std::nullopt, std::nullopt);
}

void WindowOpening::installDocument(const std::shared_ptr<ContentProvider>& provider,
                                    const std::optional<std::filesystem::path>& url, const DocumentIdentity& identity,
                                    std::optional<DetectedEncoding> forced,
                                    std::shared_ptr<PieceTableBuffer> prepared) {
  DocumentSession& session = context_.session();
  auto buffer =
      prepared ? std::move(prepared)
               : std::make_shared<PieceTableBuffer>(provider, kIndexChunkBytes, std::make_shared<MainQueueScheduler>());
  // Nothing below throws.
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) saving_.journal().removeJournal();
  session.cancelIndexing();
  context_.listeners().tell(&WindowDocumentListener::documentWillInstall);
  session.open({provider, buffer}, url);
  context_.listeners().tell(&WindowDocumentListener::documentInstalled);

  FindBarController& findBar = context_.findBar();
  findBar.setSearchProvider(provider, session.bomLength);
  findBar.close();

  context_.setIdentity(identity);
  QWidget& widget = context_.widget();
  widget.setWindowTitle(QString::fromStdString(identity.name));
  widget.setWindowIconText({});
  widget.setWindowFilePath(url ? QString::fromStdString(url->string()) : QString());
  widget.setWindowModified(false);
  EditorView& editor = context_.editorView();
  editor.setBuffer(buffer);
  TextLensBinding& binding = context_.textBinding();
  binding.installHighlightProvider(identity.languageURL);
  binding.applyChangeBarState();
  // A document installed after the setting changed in another window follows it too.
  binding.applyWrapPreference();
  editor.setFocus();

  context_.statusBar().setDocument(identity.name, DisplayText::fileSize(int64_t(provider->byteCount())));
  context_.headerBar().setDocument(identity.name, identity.directory,
                                   identity.languageURL ? LanguageDetector::languageName(*identity.languageURL) : "Plain Text");
  // The previous document's flags and waits go before the header is computed for this one.
  context_.listeners().tell(&WindowDocumentListener::documentWillChange);
  layout_.hideBanner();
  context_.listeners().tell(&WindowDocumentListener::documentDidChange);

  // Held weakly: a scan can report after the window (and its opening) has gone.
  QPointer<QWidget> held(&widget);
  buffer->setOnIndexProgress([this, held](const LineIndex::Progress& progress) {
    if (held) indexReported(progress);
  });
  initialViewMode_ = session.decideViewMode(*provider, identity.languageURL, forced);
  // A document that opens in the byte lens is binary: its line feeds are bytes like any other.
  context_.statusBar().setCountsLines(*initialViewMode_ != DocumentViewMode::bytes);
  context_.lensPresenter().viewMode = *initialViewMode_;
  lenses_.apply();
  chrome_.refreshHeaderStatus();
  context_.listeners().tell(&WindowDocumentListener::documentShown, url);
}

void WindowOpening::indexReported(const LineIndex::Progress& progress) {
  indexProgressed(progress.finished);
  const DocumentSession& session = context_.session();
  // The byte index takes every 0A byte for a line feed: the lines of a document in UTF-16 or UTF-32
  // are those its decoded-text lens counts (WindowLenses).
  // A finished count may be told after edits were made on it (keys typed while a save counted the
  // file written): the document's own count is the one to show then.
  const int64_t lines =
      progress.finished && session.documentBuffer ? session.documentBuffer->lineCount() : progress.lineCount;
  if (!session.encoding.isUTF16OrUTF32()) context_.statusBar().setLineCount(lines, progress.finished);
  if (progress.failed) context_.statusBar().setIndexStopped();
  if (progress.finished) context_.listeners().tell(&WindowDocumentListener::indexDidFinish);
  if (!session.documentBuffer) return;
  // A file replaced on the host stops the index too; its banner says more than "could not read".
  if (std::optional<std::string> failure = session.documentBuffer->index()->failureMessage();
      failure && !remote.isHostFileReplaced()) {
    layout_.showBanner(*failure, std::nullopt, std::nullopt);
  }
}

void WindowOpening::indexProgressed(bool finished) {
  if (finished) context_.openMetrics().markIndexScanComplete();
  EditorView& editor = context_.editorView();
  const DocumentSession& session = context_.session();
  if (session.documentBuffer) editor.indexDidProgress(session.documentBuffer->lineCount());
  context_.lensPresenter().contentDidChange(editor.editController().get());
  // After the views: the line asked for may be known now, and the editor take the caret.
  context_.listeners().tell(&WindowDocumentListener::indexDidProgress);
}

void WindowOpening::openArchive(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) {
  openDecompressed(archiveURL, forced);
}

void WindowOpening::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  context_.prompter().presentAlert(
      {AlertRequest::Style::warning, "Could not open \u201C" + url.filename().string() + "\u201D", message, {}}, {});
}

void WindowOpening::addToRecents(const std::filesystem::path& url) {
  services_.addToRecents(url);
}

DocumentPerfMetrics& WindowOpening::openMetrics() { return context_.openMetrics(); }

std::optional<std::filesystem::path> WindowOpening::temporaryDirectory() const { return services_.temporaryDirectory; }

void WindowOpening::showDecompressing(const std::string& message, std::function<void()> cancel) {
  layout_.showBanner(message, BannerButton{"Cancel", std::move(cancel)}, std::nullopt);
}

void WindowOpening::hideDecompressing() { layout_.hideBanner(); }

const DocumentSession& WindowOpening::shownSession() const { return context_.session(); }

void WindowOpening::installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                          const RemoteDocumentContext& context, const RemoteDocumentTitles& titles,
                                          std::shared_ptr<PieceTableBuffer> prepared) {
  // The context is in place before the header and pills are derived for the new document.
  std::optional<RemoteDocumentContext> previous = std::exchange(context_.remote(), context);
  try {
    installDocument(provider, std::nullopt, titles.identity, std::nullopt, std::move(prepared));
  } catch (...) {
    context_.remote() = std::move(previous);
    throw;
  }
  context_.widget().setWindowTitle(QString::fromStdString(titles.windowTitle));
  context_.widget().setWindowIconText(QString::fromStdString(titles.tabTitle));
}

std::optional<RemoteDocumentContext> WindowOpening::shownRemote() const { return context_.remote(); }

bool WindowOpening::isDirty() const { return saving_.isDirty(); }

std::optional<int64_t> WindowOpening::editRevision() const {
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return std::nullopt;
  return controller->undo->revision();
}

void WindowOpening::afterWaitingInput(std::function<void()> action) {
  context_.editorView().input().afterWaiting(std::move(action));
}

WindowPrompter& WindowOpening::prompter() { return context_.prompter(); }

DefaultsStore* WindowOpening::settings() const { return services_.defaults.get(); }

void WindowOpening::rereadKeepingPlace(const std::function<void()>& install) {
  const std::shared_ptr<PieceTableBuffer> before = context_.session().documentBuffer;
  context_.listeners().tell(&WindowDocumentListener::documentWillBeReread);
  install();
  // A failed read has said so and left the document as it was.
  if (context_.session().documentBuffer != before) context_.listeners().tell(&WindowDocumentListener::documentReread);
}

void WindowOpening::showHostFileChange(const std::string& message, std::function<void()> reload) {
  // Held weakly: a click can come after the window (and its opening) has gone.
  QPointer<QWidget> held(&context_.widget());
  layout_.showBanner(message, BannerButton{"Reload", [this, held, reload = std::move(reload)] {
                       if (!held) return;
                       layout_.hideBanner();
                       reload();
                     }},
                     BannerButton{"Dismiss", [this, held] {
                       if (held) layout_.hideBanner();
                     }});
  // The document takes no edits now: the header shows it.
  chrome_.refreshHeaderStatus();
}

}  // namespace quarn
