// The document window and its file on disk: watching it, what a change on disk does, reloading,
// and the nudge about a line too long to wrap.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "App/ArchiveDocument.h"
#include "Editing/EditController.h"
#include "External/ExternalChangeHandling.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

namespace {

constexpr double kWatchPollInterval = 1.0;
constexpr char kAutoReloadKey[] = "autoReloadCleanDocuments";

}  // namespace

struct MainWindowController::ReloadKeeps {
  bool following = false;
  std::optional<std::string> filter;
  QPointer<QWidget> focus;
  int64_t topLine = 0;
  // The log lens's top row, kept when it does not follow the end.
  double logTopRow = 0;
};

// MARK: Watching

void MainWindowController::startWatching(const std::optional<std::filesystem::path>& url) {
  disk_.externalChanges->stop();
  if (!url) return;
  auto provider = std::dynamic_pointer_cast<CrashSafeFallbackStorage>(session.provider);
  QPointer<MainWindowController> window(this);
  disk_.externalChanges->onExternalChange = [window](FileWatcher::Change change) {
    if (window) window->handleExternalChange(change);
  };
  disk_.externalChanges->watch(*url, provider, kWatchPollInterval);
}

void MainWindowController::stopWatching() { disk_.externalChanges->stop(); }

bool MainWindowController::isWatching() const { return disk_.externalChanges->isWatching(); }

std::optional<bool> MainWindowController::autoReloadCleanDocuments() const {
  if (!services_.defaults) return std::nullopt;
  std::optional<nlohmann::json> stored = services_.defaults->value(kAutoReloadKey);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

void MainWindowController::handleExternalChange(FileWatcher::Change change) {
  ExternalChangeFacts facts;
  facts.change = change;
  facts.hasFileLocation = session.fileURL.has_value();
  facts.originalBytesUnavailable = originalBytesUnavailable();
  facts.lockedByUser = isLockedByUser();
  facts.hasUnsavedEdits = isDirty();
  facts.autoReloadCleanDocuments = autoReloadCleanDocuments();
  facts.logLensFollowsEnd = reloadKeeps().following;
  facts.now = wallClock();
  const ExternalChangeDecision decision = quarn::handleExternalChange(facts);
  if (decision.ignored) return;
  if (decision.suspendJournal) windowJournal_->journal()->suspendForExternalChange();
  // The reload sets the status and refreshes the header itself.
  if (decision.reloadNow) return reloadFromDisk("Reload");

  if (decision.markConflict) disk_.hasExternalConflict = true;
  if (decision.status) disk_.status = *decision.status;
  if (decision.banner) {
    QPointer<MainWindowController> window(this);
    auto button = [window](ExternalChangeButton kind) {
      std::function<void()> action;
      if (kind == ExternalChangeButton::reload) {
        action = [window] {
          if (window) window->reloadFromDisk("Reload");
        };
      } else {
        // Hiding leaves the conflict mark and the disk status as they are.
        action = [window] {
          if (window) window->hideBanner();
        };
      }
      return BannerButton{std::string(title(kind)), std::move(action)};
    };
    const std::vector<ExternalChangeButton>& buttons = decision.banner->buttons;
    std::optional<BannerButton> primary, secondary;
    if (buttons.size() >= 2) primary = button(buttons[0]);
    if (!buttons.empty()) secondary = button(buttons.back());
    showBanner(decision.banner->message, std::move(primary), std::move(secondary));
  }
  refreshHeaderState();
}

// MARK: Reloading

MainWindowController::ReloadKeeps MainWindowController::reloadKeeps() const {
  ReloadKeeps keeps;
  const LogView* log = lenses_.presenter->logLens().logView();
  keeps.following = log && log->following;
  keeps.filter = lenses_.presenter->activeFilter();
  keeps.focus = focusedControl();
  keeps.topLine = editorView_->currentTopLine();
  if (log) keeps.logTopRow = log->lens().scroll().model.topPosition;
  return keeps;
}

bool MainWindowController::confirmDiscardForReload(const std::string& action, const std::filesystem::path& url) {
  AlertRequest question{AlertRequest::Style::warning,
                        action + " \u201C" + url.filename().string() + "\u201D and discard unsaved changes?",
                        "Your current edits will be replaced by the file\u2019s contents on disk.",
                        {action, "Cancel"}};
  return windowPrompter_->runAlert(question) == 0;
}

void MainWindowController::reloadFromDisk(const std::string& discardAction) {
  // A running write still reads the document that a reload would replace.
  if (!canReloadFromDisk() || !session.fileURL || !session.documentBuffer || isSaveInProgress()) return;
  const std::filesystem::path url = *session.fileURL;
  const std::weak_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  const std::shared_ptr<EditController> controller = editController();
  const bool hadController = controller != nullptr;
  const int64_t revision = controller ? controller->undo->revision() : 0;
  const bool dirty = isDirty();

  if (dirty) {
    if (!confirmDiscardForReload(discardAction, url)) return;
    if (session.documentBuffer != buffer.lock()) return;
  }
  // The question lets the interface run: the document may have been edited or replaced.
  const std::shared_ptr<EditController> now = editController();
  if (session.fileURL != url || (now != nullptr) != hadController || (now && now->undo->revision() != revision)) return;
  if (!canReloadFromDisk()) return;

  const ReloadKeeps keeps = reloadKeeps();
  // A decompressed copy is inflated again from its archive, off the interface thread.
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(session.provider.get())) {
    QPointer<MainWindowController> window(this);
    openDecompressed(archive->sourceURL(), std::nullopt, [window, keeps, dirty](bool opened) {
      if (window && opened) window->finishReload(keeps, dirty);
    });
    return;
  }
  // A file that only grew is not read again: its new document indexes the added bytes alone.
  if (loadGrown(url)) return finishReload(keeps, dirty);
  // A failed load has told the user and left status and journal alone.
  if (!loadFile(url)) return;
  finishReload(keeps, dirty);
}

bool MainWindowController::loadGrown(const std::filesystem::path& url) {
  const auto* before = dynamic_cast<LocalFileProvider*>(session.provider.get());
  if (!before || !session.documentBuffer) return false;
  std::shared_ptr<ContentProvider> provider;
  try {
    provider = DocumentSession::makeProvider(url);
  } catch (const std::exception&) {
    return false;
  }
  // The same file, not another one renamed over it.
  const auto* after = dynamic_cast<LocalFileProvider*>(provider.get());
  if (!after || after->openedFileIdentity().inode != before->openedFileIdentity().inode ||
      after->openedFileIdentity().device != before->openedFileIdentity().device) {
    return false;
  }
  std::shared_ptr<PieceTableBuffer> buffer = PieceTableBuffer::grown(*session.documentBuffer, provider);
  if (!buffer) return false;
  perf.beginOpen();
  installDocument(provider, url, DocumentIdentity::derived(url), std::nullopt, std::move(buffer));
  perf.markReady();
  return true;
}

void MainWindowController::finishReload(const ReloadKeeps& keeps, bool wasDirty) {
  if (wasDirty) windowJournal_->removeJournal();
  LogView* log = lenses_.presenter->logLens().logView();
  if (keeps.following && log) {
    log->following = true;
    log->lens().rowCountDidChange(true);
    if (QCheckBox* follow = lenses_.presenter->logLens().followCheckbox()) follow->setChecked(true);
  } else {
    if (log) log->lens().setTopRow(keeps.logTopRow);
    editorView_->goToLine(keeps.topLine);
    // The editor learns the new document's line count from the index's report; until then the
    // line may lie beyond what it knows, so it is shown again when the report arrives.
    if (session.documentBuffer && editorView_->currentTopLine() != keeps.topLine) {
      disk_.pendingTopLine = PendingTopLine{session.documentBuffer, keeps.topLine};
    }
  }
  if (keeps.filter) lenses_.presenter->restoreFilter(keeps.filter);
  restoreFocus(keeps.focus);
  disk_.status = keeps.following ? DiskChangeStatus::inSync() : DiskChangeStatus::reloaded(wallClock());
  refreshHeaderState();
}

void MainWindowController::indexFinishedForReload() {
  std::optional<PendingTopLine> pending = std::move(disk_.pendingTopLine);
  disk_.pendingTopLine.reset();
  if (!pending || pending->buffer.lock() != session.documentBuffer) return;
  editorView_->goToLine(pending->line);
}

QWidget* MainWindowController::focusedControl() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || (focused != this && !isAncestorOf(focused))) return nullptr;
  return focused;
}

void MainWindowController::restoreFocus(QWidget* view) {
  if (!view || (view != this && !isAncestorOf(view))) return;
  if (QApplication::focusWidget() == view) return;
  view->setFocus(Qt::OtherFocusReason);
}

// MARK: The long-line nudge

void MainWindowController::hideGiantNudge() {
  if (!disk_.giantNudge.isShowing) return;
  hideBanner();
  disk_.giantNudge.isShowing = false;
}

void MainWindowController::handleGiantLineVisible(bool visible) {
  if (!visible) return hideGiantNudge();
  // Never over another banner, and never again once dismissed for this document.
  if (disk_.giantNudge.isShowing || disk_.giantNudge.isDismissed || bannerHeight() != 0) return;
  const bool formats = canFormat();
  std::string message = "This line is too long to wrap.";
  if (formats) message += " Pretty-Print to reflow it.";
  QPointer<MainWindowController> window(this);
  std::optional<BannerButton> format;
  if (formats) {
    format = BannerButton{"Format Document", [window] {
                            if (!window) return;
                            window->formatDocument();
                            window->hideGiantNudge();
                          }};
  }
  showBanner(message, std::move(format), BannerButton{"Dismiss", [window] {
                                                        if (!window) return;
                                                        window->disk_.giantNudge.isDismissed = true;
                                                        window->hideGiantNudge();
                                                      }});
  disk_.giantNudge.isShowing = true;
}

}  // namespace quarn
