/*
 * Translates what the save coordinator, the in-place save flow and the journal ask into calls on a
 * WindowSaving and its window. Both are plain pointers that windowGone() clears together, and the
 * methods that use them test them first, so a caller that still holds this object afterwards is
 * told locked, not dirty, no window and no document. Besides them it holds the prompter and the
 * journal's progress on the window's banner.
 */
#pragma once
// The window as its save coordinator, in-place save flow and journal see it. WindowSaving owns it
// and shares it with them, who hold it weakly; once the saving is gone (with the window) every
// answer is the cautious one. Main thread.
#include <QPointer>

#include "App/DocumentSaveCoordinator.h"
#include "App/InPlaceSaveFlow.h"
#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "ui/App/WindowRunProgress.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

namespace quarn {

class WindowSaveHosts final : public DocumentSaveHost, public InPlaceSavePresenting, public JournalWindowHost {
 public:
  WindowSaveHosts(WindowSaving& saving, WindowSaving::Window& window)
      : saving_(&saving), window_(&window), progress_(window.runBanner()) {}

  // The saving and its window are going.
  void windowGone() {
    // Must run before either object is destroyed, since plain pointers cannot notice that by
    // themselves.
    saving_ = nullptr;
    window_ = nullptr;
  }

  // DocumentSaveHost
  bool isDocumentWriteLocked() const override {
    // A missing saving counts as locked, so a late write is refused instead of let through.
    return !saving_ || saving_->isLockedByUser() || !saving_->isWritable();
  }
  bool hasUnsavedChanges() const override { return saving_ && saving_->isDirty(); }
  void stopWatching() override {
    if (window_) window_->stopWatching();
  }
  void startWatching(const std::optional<std::filesystem::path>& url) override {
    if (window_) window_->startWatching(url);
  }
  void markDocumentSaved() override {
    if (saving_) saving_->markDocumentSaved();
  }

  // InPlaceSavePresenting
  bool hasWindow() const override { return window_ != nullptr; }
  void setEdited(bool edited) override {
    if (window_) window_->widget().setWindowModified(edited);
  }
  bool confirmNonAtomicOverwrite() override { return saving_ && saving_->confirmNonAtomicOverwrite(); }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    if (saving_) saving_->presentSaveAlert(title, message);
  }
  void refreshHeaderState() override {
    if (window_) window_->refreshHeaderState();
  }

  // JournalWindowHost
  std::optional<std::filesystem::path> fileURL() const override {
    return window_ ? window_->sessionHandle()->fileURL : std::nullopt;
  }
  std::shared_ptr<ContentProvider> provider() const override {
    return window_ ? window_->sessionHandle()->provider : nullptr;
  }
  std::shared_ptr<PieceTableBuffer> buffer() const override {
    return window_ ? window_->sessionHandle()->documentBuffer : nullptr;
  }
  std::optional<FileIdentity> baselineIdentity() const override {
    return window_ ? window_->sessionHandle()->baselineIdentity : std::nullopt;
  }
  bool hasEditController() const override { return window_ && window_->editController(); }
  bool isDirty() const override { return saving_ && saving_->isDirty(); }
  int64_t revision() const override {
    auto controller = window_ ? window_->editController() : nullptr;
    // 0 also stands for having no controller; hasEditController() tells the two apart.
    return controller ? controller->undo->revision() : 0;
  }
  std::shared_ptr<Cancellable> replaceWholeDocument(Bytes bytes, const std::string& actionName,
                                                    std::function<void(bool changed)> done) override {
    auto controller = window_ ? window_->editController() : nullptr;
    if (!controller) {
      // done is posted, not called here, so the caller has its handle before the answer arrives.
      // The token returned has no work to stop.
      MainQueue::async([done] { done(false); });
      return std::make_shared<CancellationToken>();
    }
    return replaceWholeOffThread(*controller, std::move(bytes), actionName, std::move(done));
  }
  WindowPrompter& prompter() override { return *prompter_; }
  // In the banner, as other flows' notices are; one of theirs is never covered.
  bool showUnprotectedNotice(const std::string& message) override {
    BannerView* banner = window_ ? window_->banner() : nullptr;
    if (!banner) return false;
    // The same message may be configured again; any other visible text belongs to another flow,
    // and false tells the caller that its notice is not up.
    if (banner->isShowing() && banner->messageLabel()->text().toStdString() != message) return false;
    // A guarded pointer, since the closure may be run after the banner is gone.
    QPointer<BannerView> shown(banner);
    banner->configure(message, std::nullopt, BannerButton{"Dismiss", [shown] {
                                                            if (shown) shown->setShowing(false);
                                                          }});
    banner->setShowing(true);
    return true;
  }
  void hideUnprotectedNotice(const std::string& message) override {
    BannerView* banner = window_ ? window_->banner() : nullptr;
    // Compares the text so that only this notice is taken down, not one put up since.
    if (banner && banner->isShowing() && banner->messageLabel()->text().toStdString() == message) {
      banner->setShowing(false);
    }
  }
  void showJournalProgress(const std::string& message, std::function<void()> cancel) override {
    // progress_ refers to the window's banner, so it is used only while the window is there.
    if (window_) progress_.show(message, std::move(cancel));
  }
  void hideJournalProgress() override {
    if (window_) progress_.hide();
  }

  std::shared_ptr<WindowPrompter> prompter_;

 private:
  WindowSaving* saving_;
  WindowSaving::Window* window_;
  WindowRunProgress progress_;
};

}  // namespace quarn
