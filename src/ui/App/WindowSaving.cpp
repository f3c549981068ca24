/*
 * Saves the window's document and keeps its titles, header, lock and journal in step. save()
 * gathers facts, lets SaveRoute choose, and hands the work to the coordinator, the remote flow or
 * a Save As panel; the outcome comes back through a callback that updates the window and then
 * calls the caller's completion. Hosts is the way back in, through which the coordinator, flows
 * and journal ask about the window. tellSaveStateChanged() puts the lock on the buffer before
 * listeners hear of a change. The waiting methods run events in a nested loop, so the window can
 * vanish during them.
 */
#include "ui/App/WindowSaving.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "App/ArchiveDocument.h"
#include "App/SaveRoute.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Language/LanguageDetector.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/HostFileSaving.h"
#include "Remote/SSHByteProvider.h"
#include "UI/CustomTheme.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowServices.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

std::string quoted(const std::filesystem::path& url) { return "“" + url.filename().string() + "”"; }

// Runs the interface until the condition holds: a write off the interface thread ends on the main queue.
void pumpUntil(const std::function<bool()>& done) {
  // Takes turns between the main queue and Qt's events, up to about 50 ms each, so posted
  // completions and user input both get through. There is no time limit here: a caller that needs
  // one puts it in the condition. Handlers run inside this loop, so an object alive before the
  // call may be gone after it.
  while (!done()) {
    if (!MainQueue::runUntil(done, std::chrono::milliseconds(50))) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
}

}  // namespace

// The window as its save coordinator, in-place save flow, remote save flow and journal see it. The
// saving owns it and shares it with them, who hold it weakly (the remote save flow, which goes
// first, by reference); once the saving is gone (with the window) every answer is the cautious one.
class WindowSaving::Hosts final : public DocumentSaveHost,
                                  public InPlaceSavePresenting,
                                  public RemoteSaveHost,
                                  public JournalWindowHost {
 public:
  // Two progress objects share one banner: each remembers its own message, so ending the journal's
  // progress does not take down the remote save's while their texts differ.
  Hosts(WindowSaving& saving, WindowContext& context)
      : saving_(&saving), context_(&context), progress_(context.runBanner()), remoteProgress_(context.runBanner()) {}

  // The saving and its window are going.
  void windowGone() {
    saving_ = nullptr;
    context_ = nullptr;
  }

  // DocumentSaveHost
  bool isDocumentWriteLocked() const override {
    return !saving_ || saving_->isLockedByUser() || !saving_->isWritable();
  }
  bool hasUnsavedChanges() const override { return saving_ && saving_->isDirty(); }
  void stopWatching() override {
    if (context_) context_->listeners().tell(&WindowDocumentListener::fileWillBeWritten);
  }
  void startWatching(const std::optional<std::filesystem::path>& url) override {
    if (context_) context_->listeners().tell(&WindowDocumentListener::fileWriteEnded, url);
  }
  void markDocumentSaved() override {
    if (saving_) saving_->markDocumentSaved();
  }

  // InPlaceSavePresenting
  bool hasWindow() const override { return context_ != nullptr; }
  void setEdited(bool edited) override {
    if (context_) context_->widget().setWindowModified(edited);
  }
  bool confirmNonAtomicOverwrite() override { return saving_ && saving_->confirmNonAtomicOverwrite(); }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    if (saving_) saving_->presentSaveAlert(title, message);
  }
  void refreshHeaderState() override {
    if (saving_) saving_->tellSaveStateChanged();
  }

  // RemoteSaveHost
  std::optional<RemoteDocumentContext> remoteDocument() const override {
    return context_ ? context_->remote() : std::nullopt;
  }
  // No null test here: the remote save flow is destroyed before windowGone() clears saving_, so it
  // cannot ask too late.
  DocumentSaveCoordinator& saveCoordinator() override { return saving_->coordinator(); }
  void searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) override {
    if (!context_) return;
    const DocumentSession& session = context_->session();
    context_->findBar().setSearchProvider(provider, session.documentBuffer ? session.bomLength : 0);
  }
  void findBarDocumentDidEdit() override {
    if (context_) context_->findBar().documentDidEdit();
  }
  void refreshConnection() override {
    if (saving_) saving_->chrome_.refreshConnection();
  }
  void showRemoteSaveProgress(const std::string& message, std::function<void()> cancel) override {
    if (context_) remoteProgress_.show(message, std::move(cancel));
  }
  void hideRemoteSaveProgress() override {
    if (context_) remoteProgress_.hide();
  }

  // JournalWindowHost
  std::optional<std::filesystem::path> fileURL() const override {
    return context_ ? context_->sessionHandle()->fileURL : std::nullopt;
  }
  std::shared_ptr<ContentProvider> provider() const override {
    return context_ ? context_->sessionHandle()->provider : nullptr;
  }
  std::shared_ptr<PieceTableBuffer> buffer() const override {
    return context_ ? context_->sessionHandle()->documentBuffer : nullptr;
  }
  std::optional<FileIdentity> baselineIdentity() const override {
    return context_ ? context_->sessionHandle()->baselineIdentity : std::nullopt;
  }
  bool hasEditController() const override { return context_ && context_->editorView().editController(); }
  bool isDirty() const override { return saving_ && saving_->isDirty(); }
  int64_t revision() const override {
    auto controller = context_ ? context_->editorView().editController() : nullptr;
    return controller ? controller->undo->revision() : 0;
  }
  std::shared_ptr<Cancellable> replaceWholeDocument(Bytes bytes, const std::string& actionName,
                                                    ReplacedWhole done) override {
    auto controller = context_ ? context_->editorView().editController() : nullptr;
    if (!controller) {
      // Answers later through the main queue, so the caller holds the returned token before done
      // runs; false and null say that nothing was replaced.
      MainQueue::async([done] { done(false, nullptr); });
      return std::make_shared<CancellationToken>();
    }
    return replaceWholeOffThread(*controller, std::move(bytes), actionName, std::move(done));
  }
  WindowPrompter& prompter() override { return *prompter_; }
  // In the banner, as other flows' notices are; one of theirs is never covered.
  bool showUnprotectedNotice(const std::string& message) override {
    BannerView* banner = saving_ ? saving_->layout_.banner() : nullptr;
    if (!banner) return false;
    // A repeat of the same message passes this test and sets the banner up again; a different
    // visible text stays and gives false.
    if (banner->isShowing() && banner->messageLabel()->text().toStdString() != message) return false;
    QPointer<BannerView> shown(banner);
    banner->configure(message, std::nullopt, BannerButton{"Dismiss", [shown] {
                                                            if (shown) shown->setShowing(false);
                                                          }});
    banner->setShowing(true);
    return true;
  }
  void hideUnprotectedNotice(const std::string& message) override {
    BannerView* banner = saving_ ? saving_->layout_.banner() : nullptr;
    if (banner && banner->isShowing() && banner->messageLabel()->text().toStdString() == message) {
      banner->setShowing(false);
    }
  }
  void showJournalProgress(const std::string& message, std::function<void()> cancel) override {
    if (context_) progress_.show(message, std::move(cancel));
  }
  void hideJournalProgress() override {
    if (context_) progress_.hide();
  }

  // Shared, because a holder of the hosts can still ask for it after windowGone(); prompter()
  // dereferences it, so it has to be set before the first such call.
  std::shared_ptr<WindowPrompter> prompter_;

 private:
  WindowSaving* saving_;
  WindowContext* context_;
  WindowRunProgress progress_;
  WindowRunProgress remoteProgress_;
};

// hosts_ is built before the journal, the coordinator and the remote flow because each is given
// it, and the coordinator also takes the journal's journal(). RemoteSaveFlow gets a plain
// reference, not a weak pointer, and so has to be destroyed before hosts_.
WindowSaving::WindowSaving(WindowContext& context, WindowLayout& layout, WindowChrome& chrome,
                           const WindowServices& services, std::shared_ptr<WindowPrompter> prompter)
    : context_(context),
      layout_(layout),
      chrome_(chrome),
      services_(services),
      hosts_(std::make_shared<Hosts>(*this, context_)),
      journal_(std::make_unique<WindowJournal>(std::weak_ptr<JournalWindowHost>(hosts_))),
      coordinator_(DocumentSaveCoordinator::make(context_.sessionHandle(), journal_->journal(),
                                                 std::weak_ptr<DocumentSaveHost>(hosts_), services.saveOpener)),
      lock_(std::make_unique<DocumentLock>(lockSources())),
      remoteSaveFlow_(std::make_unique<RemoteSaveFlow>(*hosts_)) {
  hosts_->prompter_ = std::move(prompter);
  coordinator_->aroundWriteForTesting = services.aroundSaveWrite;
  coordinator_->uploadWithoutAgent = SSHByteProvider::uploader();
}

// windowGone() comes last, so while the members are destroyed the hosts still answer from the real
// window; after it, whoever still holds the hosts finds both pointers null.
WindowSaving::~WindowSaving() {
  // In the members' order; what outlives the window through the hosts then gets the cautious answers.
  remoteSaveFlow_.reset();
  lock_.reset();
  inPlaceSaveFlow_.reset();
  coordinator_.reset();
  journal_.reset();
  hosts_->windowGone();
}

// Replaces the prompter for the hosts only; alerts raised by this class itself go through
// context_.prompter().
void WindowSaving::usePrompter(std::shared_ptr<WindowPrompter> prompter) { hosts_->prompter_ = std::move(prompter); }

// MARK: Saving

void WindowSaving::save(SaveCompletion completion) {
  // done refers to the completion parameter, so it serves only branches that answer on the spot.
  // The others move completion on, and whoever receives it has to answer: saveAndWait() waits for
  // that call without a limit.
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  SaveRoute::Facts facts{isDirty(), isLockedByUser() || !isWritable(), context_.remote().has_value(), std::nullopt};
  // A save can be on disk while the document has not been reopened from it. pendingSave() is
  // dereferenced, so it has to hold a value whenever needsRebaseline() is true; its url is taken
  // only when the pending save is a local one.
  if (coordinator_->needsRebaseline()) {
    if (const auto* pending = std::get_if<DocumentSaveCoordinator::PendingLocalSave>(&*coordinator_->pendingSave()))
      facts.pendingLocalSave = pending->url;
  }
  const SaveRoute route = SaveRoute::decide(*context_.sessionHandle(), facts);
  switch (route.kind) {
    case SaveRoute::Kind::refused: return done(false);
    case SaveRoute::Kind::clean: return done(true);
    case SaveRoute::Kind::saveAs: return saveAs(std::move(completion));
    case SaveRoute::Kind::remote: return saveRemote(std::move(completion));
    case SaveRoute::Kind::patchInPlace:
      return savePatchingInPlace(context_.sessionHandle()->provider, std::move(completion));
    // Both kinds go to the coordinator with the route's own url; retitle is false here and true
    // from saveAs(), where the user has just chosen the file.
    case SaveRoute::Kind::finishReopen:
    case SaveRoute::Kind::write: return writeDocument(route.url, false, std::move(completion));
  }
}

// Asks for a file with a panel and writes from the panel's callback. The document's state is noted
// before the panel opens and compared afterwards: with revision 7 noted, one edit that makes it 8
// ends the save with false and no alert.
void WindowSaving::saveAs(SaveCompletion completion) {
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  const DocumentSession& session = *context_.sessionHandle();
  if (!session.documentBuffer) return done(false);
  if (coordinator_->needsRebaseline()) {
    presentSaveAlert("Finish reopening the saved file first", InPlaceSaveFlow::kNotReopenedMessage);
    return done(false);
  }
  // Weak, so an open panel does not keep a closed document's buffer alive.
  std::weak_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  const bool hadController = controller != nullptr;
  const int64_t revision = controller ? controller->undo->revision() : 0;

  const ArchiveDocument::SaveAsProposal proposal =
      ArchiveDocument::saveAsProposal(session.provider.get(), session.fileURL);
  FilePanelRequest panel;
  panel.proposedName = proposal.name;
  panel.message = proposal.message;
  // A provider of this kind names the folder of its source, and goes before fileURL, which is used
  // only for other providers.
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(session.provider.get())) {
    panel.directory = archive->sourceURL().parent_path();
  } else if (session.fileURL) {
    panel.directory = session.fileURL->parent_path();
  }
  // The saving lives as long as the window.
  QPointer<QWidget> window(&context_.widget());
  context_.prompter().presentSavePanel(
      panel, [this, window, buffer, hadController, revision,
              completion = std::move(completion)](std::optional<std::filesystem::path> chosen) mutable {
        auto done = [&completion](bool saved) {
          if (completion) completion(saved);
        };
        // Tests window before anything else, because this and context_ are valid only while the
        // window lives; an empty choice means that no file was picked.
        if (!window || !chosen) return done(false);
        // A new document or an edit while the panel was open cancels the save silently.
        std::shared_ptr<EditController> now = context_.editorView().editController();
        const DocumentSession& session = *context_.sessionHandle();
        // Two nulls cannot pass as the same buffer: an expired weak pointer locks to null, and the
        // session's buffer is required to be non-null. The controller has to be present or absent
        // as before, and revisions are compared only when there is one.
        const bool unchanged = session.documentBuffer && session.documentBuffer == buffer.lock() &&
                               (now != nullptr) == hadController && (!now || now->undo->revision() == revision) &&
                               !context_.isDocumentClosed();
        if (!unchanged) return done(false);
        writeDocument(*chosen, true, std::move(completion));
        window->raise();
        window->activateWindow();
      });
}

// Starts an atomic write whose callback first settles the break from a remote host, then the
// window's display, then answers the caller. The order matters because saveOutcome() tells
// listeners, who then find context_.remote() already cleared.
void WindowSaving::writeDocument(const std::filesystem::path& url, bool retitle, SaveCompletion completion) {
  QPointer<QWidget> window(&context_.widget());
  // A remote document saved as a local file leaves its host, and the host closes its file.
  auto hostFile = context_.remote().has_value()
                      ? std::dynamic_pointer_cast<HostFileSaving>(context_.sessionHandle()->provider)
                      : nullptr;
  // hostFile was read before this call, so the callback closes the file the document came from
  // even if the session has a new provider by then.
  coordinator_->saveAtomically(
      url, retitle,
      [this, window, url, hostFile, completion = std::move(completion)](const DocumentSaveOutcome& outcome) {
        // Only a saved outcome with a url cuts the tie to the host; after a failure, or a write
        // whose file could not be reopened, the document stays remote.
        if (window && outcome.kind == DocumentSaveOutcome::Kind::saved && outcome.url &&
            context_.remote().has_value()) {
          // Saved as a local file, the document leaves its host.
          context_.remote().reset();
          context_.widget().setWindowIconText({});
          if (hostFile) hostFile->closeOnHost();
          chrome_.refreshHeaderStatus();
        }
        if (window) saveOutcome(outcome, url);
        // Runs even when the window is gone, as a waiting caller still needs its answer.
        if (completion) completion(outcome.kind == DocumentSaveOutcome::Kind::saved);
      });
  // The header shows the save while it is written.
  tellSaveStateChanged();
}

void WindowSaving::saveOutcome(const DocumentSaveOutcome& outcome, const std::filesystem::path& url) {
  using Kind = DocumentSaveOutcome::Kind;
  switch (outcome.kind) {
    case Kind::saved:
      reloadThemeIfSaved(url);
      if (outcome.url) showDocumentIdentity(*outcome.url);
      context_.widget().setWindowModified(isDirty());
      presentSaveWarning(outcome, url);
      break;
    case Kind::failed: presentSaveAlert("Could not save " + quoted(url), outcome.message); break;
    case Kind::savedButNotRebaselined:
      presentSaveAlert("Saved, but could not re-open " + quoted(url), InPlaceSaveFlow::kNotReopenedMessage);
      break;
    // No alert from here for these two; savePatchingInPlace() words the refused length change in
    // its own callback.
    case Kind::refusedLengthChange:
    case Kind::nothingToSave: break;
  }
  // Reached for failures too, since the lock that held during the write has to be worked out
  // again.
  tellSaveStateChanged();
}

// Saving the custom theme's own file applies it at once. Both paths are made canonical, so two
// spellings of one file match, such as /a/b/../t and /a/t with b a plain folder; the error_code
// form reports a filesystem failure without throwing.
void WindowSaving::reloadThemeIfSaved(const std::filesystem::path& url) {
  if (Theme::currentPreset() != ThemePreset::custom) return;
  auto store = std::dynamic_pointer_cast<CustomThemeStore>(Theme::customThemeLoader());
  if (!store) return;
  std::error_code error;
  const auto saved = std::filesystem::weakly_canonical(url, error);
  const auto themeFile = std::filesystem::weakly_canonical(store->fileURL, error);
  if (saved == themeFile) Theme::reload();
}

// Makes the window show the file just written. The identity is set before the titles, header and
// status bar, which all take the name derived from url; listeners hear documentWritten before it
// changes.
void WindowSaving::showDocumentIdentity(const std::filesystem::path& url) {
  const DocumentSession& session = *context_.sessionHandle();
  if (!session.documentBuffer) return;
  context_.listeners().tell(&WindowDocumentListener::documentWritten);
  context_.setIdentity(DocumentIdentity::derived(url));
  const DocumentIdentity& identity = context_.identity();
  context_.widget().setWindowTitle(QString::fromStdString(identity.name));
  context_.widget().setWindowFilePath(QString::fromStdString(url.string()));
  context_.textBinding().installHighlightProvider(url);
  context_.headerBar().setDocument(identity.name, identity.directory, LanguageDetector::languageName(url));
  context_.statusBar().setDocument(identity.name, savedFileSizeText());
  // The count may still be growing while the document is indexed; the second argument says whether
  // it is final.
  context_.statusBar().setLineCount(session.documentBuffer->lineCount(), session.documentBuffer->isFullyIndexed());
  services_.addToRecents(url);
}

// Moves the undo history's saved point to the present state, which is what isDirty() reads;
// without a controller only the size text is refreshed.
void WindowSaving::markDocumentSaved() {
  if (auto controller = context_.editorView().editController()) controller->undo->markSaved();
  context_.statusBar().setFileSizeText(savedFileSizeText());
}

std::string WindowSaving::savedFileSizeText() const {
  const std::shared_ptr<ContentProvider>& provider = context_.sessionHandle()->provider;
  if (!provider) return {};
  const uint64_t bytes = provider->byteCount();
  // fileSize() gets a signed count, so a larger one is printed plainly: 9223372036854775807 still
  // goes to fileSize(), while 9223372036854775808, which the cast would turn negative, becomes
  // "9223372036854775808 bytes".
  if (bytes > uint64_t(INT64_MAX)) return std::to_string(bytes) + " bytes";
  return DisplayText::fileSize(int64_t(bytes));
}

// Writes into the existing storage, so the outcome can refuse an edit that changes the length. It
// does not go through saveOutcome(): identity and titles stay, and only the alerts, the edited
// mark and the save state are brought up to date.
void WindowSaving::savePatchingInPlace(const std::shared_ptr<ContentProvider>& storage, SaveCompletion completion) {
  QPointer<QWidget> window(&context_.widget());
  coordinator_->savePatchingInPlace(
      storage, [this, window, completion = std::move(completion)](const DocumentSaveOutcome& outcome) {
        using Kind = DocumentSaveOutcome::Kind;
        if (window) {
          if (outcome.kind == Kind::failed) presentSaveAlert("Could not save", outcome.message);
          if (outcome.kind == Kind::refusedLengthChange) {
            presentSaveAlert("Can’t save in place",
                             "This edit changes the file’s length, which a disk image / device can’t do in "
                             "place. Use “Save As…” to export to a regular file.");
          }
          if (outcome.kind == Kind::saved) presentSaveWarning(outcome, context_.sessionHandle()->fileURL);
          window->setWindowModified(isDirty());
          tellSaveStateChanged();
        }
        if (completion) completion(outcome.kind == Kind::saved);
      });
  // Told at once, while the write may still run, so that reapplyLockToBuffer() sees
  // isSaveInProgress() and holds off edits.
  tellSaveStateChanged();
}

void WindowSaving::saveRemote(SaveCompletion completion) { remoteSaveFlow_->saveRemote(std::move(completion)); }

// saved is captured by reference, which holds because this function does not return before the
// callback has set it. A true result also needs the window still there and nothing left unsaved,
// so an edit made meanwhile gives false.
bool WindowSaving::saveAndWait() {
  std::optional<bool> saved;
  QPointer<QWidget> window(&context_.widget());
  save([&saved](bool outcome) { saved = outcome; });
  // The interface keeps running while the write runs off the interface thread.
  pumpUntil([&] { return saved.has_value(); });
  return *saved && window && !isDirty();
}

bool WindowSaving::isSaveInProgress() const { return coordinator_->isSaveInProgress(); }

void WindowSaving::waitForRunningSave() {
  pumpUntil([&] { return !coordinator_->isSaveInProgress(); });
}

bool WindowSaving::hasPendingInput() const { return context_.editorView().input().hasToApply(); }

bool WindowSaving::waitForPendingInput(std::chrono::milliseconds limit) { return applyPendingInput(limit, true); }

bool WindowSaving::applyPendingInputWithin(std::chrono::milliseconds limit) { return applyPendingInput(limit, false); }

// True means that nothing is left to apply or the editor is gone; on a timeout the input stays
// waiting. With a limit of 200 ms and 5 inputs, a drop to 3 after 150 ms moves the deadline to 350
// ms if whileItGoesIn is set; otherwise the wait ends at 200 ms.
bool WindowSaving::applyPendingInput(std::chrono::milliseconds limit, bool whileItGoesIn) {
  // Keys typed meanwhile wait in the editor for the file written to be counted: they are the
  // user's edits too, applied once it is (or given up, with the beep).
  QPointer<EditorView> editor(&context_.editorView());
  auto until = std::chrono::steady_clock::now() + limit;
  size_t fewest = editor->input().count();
  pumpUntil([&] {
    if (!editor) return true;
    // Retried on every turn, because what kept the input waiting may have ended while the loop
    // ran.
    editor->input().resume();
    if (!editor->input().hasToApply()) return true;
    const auto now = std::chrono::steady_clock::now();
    // Only a new lowest count is progress: going from 5 to 3, up to 4 by typing and back to 3 does
    // not extend the wait again.
    if (whileItGoesIn && editor->input().count() < fewest) {
      fewest = editor->input().count();
      until = now + limit;
    }
    return now >= until;
  });
  return !editor || !editor->input().hasToApply();
}

void WindowSaving::dropPendingInput() { context_.editorView().input().drop(); }

bool WindowSaving::canSaveInPlace() const {
  if (originalBytesUnavailable() || coordinator_->needsRebaseline()) return false;
  return coordinator_->canSaveInPlace();
}

// Made on first use and kept until the destructor; it gets the hosts weakly, so it does not keep
// them alive.
InPlaceSaveFlow& WindowSaving::inPlaceSaveFlow() {
  if (!inPlaceSaveFlow_)
    inPlaceSaveFlow_ = std::make_unique<InPlaceSaveFlow>(coordinator_, std::weak_ptr<InPlaceSavePresenting>(hosts_));
  return *inPlaceSaveFlow_;
}

bool WindowSaving::confirmNonAtomicOverwrite() {
  // runAlert() gives the index of the button, so 0 is Save In Place; Cancel, at 1, and any other
  // result refuse the overwrite.
  return context_.prompter().runAlert({AlertRequest::Style::warning,
                                       InPlaceSaveFlow::kConfirmationMessage,
                                       InPlaceSaveFlow::kConfirmationInformative,
                                       {"Save In Place", "Cancel"}}) == 0;
}

void WindowSaving::tellSaveStateChanged() {
  // The lock follows the save first: a write or a reopen still pending keeps the text as it is.
  reapplyLockToBuffer();
  context_.listeners().tell(&WindowDocumentListener::saveStateDidChange);
}

void WindowSaving::presentSaveAlert(const std::string& title, const std::string& message) {
  context_.prompter().presentAlert({AlertRequest::Style::warning, title, message, {}}, {});
}

void WindowSaving::presentSaveWarning(const DocumentSaveOutcome& outcome,
                                      const std::optional<std::filesystem::path>& url) {
  if (!outcome.warning) return;
  const std::string name = url ? url->filename().string() : context_.identity().name;
  presentSaveAlert("Saved \u201c" + name + "\u201d, but it may not survive a crash", *outcome.warning);
}

// MARK: The saved state

bool WindowSaving::isDirty() const {
  auto controller = context_.editorView().editController();
  return controller && controller->undo->isDirty();
}

const DocumentSession& WindowSaving::shownSession() const { return context_.session(); }

// An empty answer tells a document with no undo history from one whose history is clean; isDirty()
// gives false for both.
std::optional<bool> WindowSaving::undoHistoryDirty() const {
  if (!context_.editorView().editController()) return std::nullopt;
  return isDirty();
}

std::string WindowSaving::title() const { return context_.widget().windowTitle().toStdString(); }

WindowPrompter& WindowSaving::prompter() { return context_.prompter(); }

void WindowSaving::removeJournal() { journal_->removeJournal(); }

bool WindowSaving::originalBytesUnavailable() const {
  // A provider without this interface, or no provider at all, casts to null and counts as having
  // its bytes.
  auto* availability = dynamic_cast<OriginalByteAvailability*>(context_.sessionHandle()->provider.get());
  return availability && availability->originalBytesUnavailable();
}

bool WindowSaving::canSave() const {
  const DocumentSession& session = *context_.sessionHandle();
  if (!session.documentBuffer) return false;
  // A document with no file can be saved even when unchanged, while one with a file needs an edit
  // first.
  if (session.fileURL && !isDirty()) return false;
  if (isLockedByUser() || !isWritable()) return false;
  // A pending reopen keeps saving available even if the original bytes are unavailable; without
  // one, missing bytes rule it out.
  return coordinator_->needsRebaseline() || !originalBytesUnavailable();
}

// MARK: The lock

DocumentLock::Sources WindowSaving::lockSources() const {
  const DocumentSession& session = *context_.sessionHandle();
  // Both closures read the session at call time, so they see each new document without a new lock.
  // They hold a reference, so the session object has to stay the same one for as long as the lock
  // lives.
  return {[&session] { return session.fileURL; }, [&session] { return session.documentBuffer; }};
}

void WindowSaving::toggleLock() {
  if (!lock_->toggle()) return;
  tellSaveStateChanged();
  layout_.refreshRibbon();
}

// The user's lock belonged to the former document, so it is cleared before the lock is worked out
// for the new buffer; the other way round, the new text would start with the old lock.
void WindowSaving::documentInstalled() {
  journal_->documentInstalled();
  lock_->clearUserLock();
  reapplyLockToBuffer();
}

void WindowSaving::documentEdited(const DocumentEdit&) { journal_->documentDidChange(); }

void WindowSaving::editableDidChange() { journal_->documentBecameEditable(); }

// Passes on two causes for a lock besides the user's own: original bytes that are unavailable, and
// a save not yet settled, which covers both a running write and a file still to be reopened.
void WindowSaving::reapplyLockToBuffer() {
  // A running write keeps the buffer locked against edits too.
  lock_->reapply(originalBytesUnavailable(), coordinator_->needsRebaseline() || isSaveInProgress());
}

// The sources are handed over when the lock is made, so a new verdict needs a new DocumentLock;
// nothing is carried over from the former one, and the buffer is brought in line at once.
void WindowSaving::setWritabilityForTesting(
    std::function<FileWritability(const std::optional<std::filesystem::path>&)> verdict) {
  DocumentLock::Sources sources = lockSources();
  sources.writability = std::move(verdict);
  lock_ = std::make_unique<DocumentLock>(std::move(sources));
  reapplyLockToBuffer();
}

}  // namespace quarn
