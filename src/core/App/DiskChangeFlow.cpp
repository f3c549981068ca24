#include "App/DiskChangeFlow.h"

#include <utility>

#include "App/DocumentSession.h"
#include "External/ExternalChangeHandling.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/DefaultsStore.h"
#include "platform/WindowPrompter.h"

namespace quarn {

// MARK: Watching

void DiskChangeFlow::startWatching(const std::optional<std::filesystem::path>& url) {
  externalChanges_->stop();
  if (!url) return;
  auto provider = std::dynamic_pointer_cast<CrashSafeFallbackStorage>(host_.session().provider);
  std::weak_ptr<const int> alive = lifetime_;
  externalChanges_->onExternalChange = [this, alive](FileWatcher::Change change) {
    if (alive.expired()) return;
    auto decided = std::make_shared<bool>(false);
    host_.afterWaitingInput([this, alive, change, decided] {
      *decided = true;
      if (!alive.expired()) handleExternalChange(change);
    });
    // What the change does waits for the input before it; the pill says it at once.
    if (*decided || !host_.session().fileURL) return;
    status_ = change == FileWatcher::Change::deleted ? DiskChangeStatus::deleted() : DiskChangeStatus::changed();
    host_.refreshHeaderState();
  };
  externalChanges_->watch(*url, provider, kWatchPollInterval);
}

std::optional<bool> DiskChangeFlow::autoReloadSetting(const DefaultsStore* settings) {
  if (!settings) return std::nullopt;
  std::optional<nlohmann::json> stored = settings->value(kAutoReloadKey);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

void DiskChangeFlow::handleExternalChange(FileWatcher::Change change) {
  ExternalChangeFacts facts;
  facts.change = change;
  facts.hasFileLocation = host_.session().fileURL.has_value();
  facts.originalBytesUnavailable = host_.originalBytesUnavailable();
  facts.lockedByUser = host_.isLockedByUser();
  facts.hasUnsavedEdits = host_.isDirty();
  facts.autoReloadCleanDocuments = autoReloadSetting(host_.settings());
  facts.logLensFollowsEnd = host_.keepPlace().following;
  facts.now = host_.now();
  const ExternalChangeDecision decision = quarn::handleExternalChange(facts);
  if (decision.ignored) return;
  if (decision.suspendJournal) host_.suspendJournal();
  // The reload sets the status and refreshes the header itself.
  if (decision.reloadNow) return reloadFromDisk("Reload");

  // A clean document has nothing to be in conflict with the file's change.
  if (decision.markConflict && host_.isDirty()) hasExternalConflict_ = true;
  if (decision.status) status_ = *decision.status;
  if (decision.banner) {
    std::weak_ptr<const int> alive = lifetime_;
    auto button = [this, alive](ExternalChangeButton kind) {
      std::function<void()> action;
      if (kind == ExternalChangeButton::reload) {
        action = [this, alive] {
          if (alive.expired()) return;
          host_.afterWaitingInput([this, alive] {
            if (!alive.expired()) reloadFromDisk("Reload");
          });
        };
      } else {
        // Hiding leaves the conflict mark and the disk status as they are.
        action = [this, alive] {
          if (!alive.expired()) host_.hideBanner();
        };
      }
      return DiskBannerButton{std::string(title(kind)), std::move(action)};
    };
    const std::vector<ExternalChangeButton>& buttons = decision.banner->buttons;
    std::optional<DiskBannerButton> primary, secondary;
    if (buttons.size() >= 2) primary = button(buttons[0]);
    if (!buttons.empty()) secondary = button(buttons.back());
    host_.showBanner(decision.banner->message, std::move(primary), std::move(secondary));
  }
  host_.refreshHeaderState();
}

// MARK: Reloading

bool DiskChangeFlow::canReload() const { return host_.session().fileURL && !host_.isLockedByUser(); }

bool DiskChangeFlow::confirmDiscard(const std::string& action, const std::filesystem::path& url) {
  AlertRequest question{AlertRequest::Style::warning,
                        action + " \u201C" + url.filename().string() + "\u201D and discard unsaved changes?",
                        "Your current edits will be replaced by the file\u2019s contents on disk.",
                        {action, "Cancel"}};
  return host_.prompter().runAlert(question) == 0;
}

void DiskChangeFlow::reloadFromDisk(const std::string& discardAction) {
  const DocumentSession& session = host_.session();
  // A running write still reads the document that a reload would replace.
  if (!canReload() || !session.documentBuffer || host_.isSaveInProgress()) return;
  const std::filesystem::path url = *session.fileURL;
  const std::weak_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  const std::optional<int64_t> revision = host_.editRevision();
  const bool dirty = host_.isDirty();

  if (dirty) {
    if (!confirmDiscard(discardAction, url)) return;
    if (session.documentBuffer != buffer.lock()) return;
  }
  // The question lets the interface run: the document may have been edited or replaced.
  if (session.fileURL != url || host_.editRevision() != revision) return;
  if (!canReload()) return;

  const ReloadKeeps keeps = host_.keepPlace();
  // A decompressed copy is inflated again from its archive, off the interface thread.
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(session.provider.get())) {
    std::weak_ptr<const int> alive = lifetime_;
    host_.openDecompressed(archive->sourceURL(), [this, alive, keeps, dirty](bool opened) {
      if (!alive.expired() && opened) finishReload(keeps, dirty);
    });
    return;
  }
  // A file that only grew is not read again: its new document indexes the added bytes alone.
  if (loadGrown(url)) return finishReload(keeps, dirty);
  // A failed load has told the user and left status and journal alone.
  if (!host_.loadFile(url)) return;
  finishReload(keeps, dirty);
}

bool DiskChangeFlow::loadGrown(const std::filesystem::path& url) {
  const DocumentSession& session = host_.session();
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
  host_.installGrownDocument(provider, url, std::move(buffer));
  return true;
}

void DiskChangeFlow::finishReload(const ReloadKeeps& keeps, bool wasDirty) {
  if (wasDirty) host_.removeJournal();
  showPlace(keeps);
  status_ = keeps.following ? DiskChangeStatus::inSync() : DiskChangeStatus::reloaded(host_.now());
  host_.refreshHeaderState();
}

void DiskChangeFlow::showPlace(const ReloadKeeps& keeps) {
  // The document opened in the lens its kind suggests; the user's choice stands.
  if (keeps.lens) host_.showLens(*keeps.lens);
  // Before the place: a filter run again shows its rows from the top.
  if (keeps.filter) host_.restoreFilter(*keeps.filter);
  if (!keeps.following || !host_.followLogEnd()) {
    host_.showLensPlace(keeps);
    host_.showEditorLine(keeps.topLine);
    // The editor learns the new document's line count from the index's report; until then the
    // line may lie beyond what it knows, so it is shown again when the report arrives.
    const std::shared_ptr<PieceTableBuffer>& document = host_.session().documentBuffer;
    if (const int64_t shown = host_.editorTopLine(); document && shown != keeps.topLine)
      pendingTopLine_ = PendingTopLine{document, keeps.topLine, shown};
  }
  if (keeps.restoreFocus) keeps.restoreFocus();
}

void DiskChangeFlow::indexDidFinish() {
  std::optional<PendingTopLine> pending = std::exchange(pendingTopLine_, std::nullopt);
  if (!pending || pending->buffer.lock() != host_.session().documentBuffer) return;
  if (host_.editorTopLine() != pending->shownTop) return;
  host_.showEditorLine(pending->line);
}

void DiskChangeFlow::lensChanged() {
  // The text shown now is where the switch put it.
  pendingTopLine_.reset();
}

// MARK: The document's state

void DiskChangeFlow::documentInstalled() {
  hasExternalConflict_ = false;
  giantNudge_ = {};
  status_ = DiskChangeStatus::inSync();
}

void DiskChangeFlow::documentWritten() {
  // The banner about the file's change goes with it.
  if (status_.kind() == DiskChangeStatus::Kind::changed || status_.kind() == DiskChangeStatus::Kind::deleted) {
    host_.hideBanner();
  }
  hasExternalConflict_ = false;
  status_ = DiskChangeStatus::inSync();
}

void DiskChangeFlow::documentEdited() {
  if (!host_.isDirty()) hasExternalConflict_ = false;
}

// MARK: The long-line nudge

void DiskChangeFlow::hideGiantNudge() {
  if (!giantNudge_.isShowing) return;
  host_.hideBanner();
  giantNudge_.isShowing = false;
}

void DiskChangeFlow::giantLineVisibilityChanged(bool visible) {
  if (!visible) return hideGiantNudge();
  // Never over another banner, and never again once dismissed for this document.
  if (giantNudge_.isShowing || giantNudge_.isDismissed || host_.isBannerShowing()) return;
  const bool formats = host_.canFormat();
  std::string message = "This line is too long to wrap.";
  if (formats) message += " Pretty-Print to reflow it.";
  std::weak_ptr<const int> alive = lifetime_;
  std::optional<DiskBannerButton> format;
  if (formats) {
    format = DiskBannerButton{"Format Document", [this, alive] {
                                if (alive.expired()) return;
                                host_.formatDocument();
                                hideGiantNudge();
                              }};
  }
  host_.showBanner(message, std::move(format), DiskBannerButton{"Dismiss", [this, alive] {
                                                                  if (alive.expired()) return;
                                                                  giantNudge_.isDismissed = true;
                                                                  hideGiantNudge();
                                                                }});
  giantNudge_.isShowing = true;
}

}  // namespace quarn
