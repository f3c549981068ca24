#include "ui/App/WindowDiskHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>

#include "Editing/EditController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

namespace {

std::optional<BannerButton> bannerButton(std::optional<DiskBannerButton> button) {
  if (!button) return std::nullopt;
  return BannerButton{std::move(button->title), std::move(button->action)};
}

}  // namespace

// MARK: The document

const DocumentSession& WindowDiskHost::session() const { return window_.session; }

std::optional<int64_t> WindowDiskHost::editRevision() const {
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  if (!controller) return std::nullopt;
  return controller->undo->revision();
}

bool WindowDiskHost::isDirty() const { return window_.saving().isDirty(); }

bool WindowDiskHost::isLockedByUser() const { return window_.isLockedByUser(); }

bool WindowDiskHost::originalBytesUnavailable() const { return window_.originalBytesUnavailable(); }

bool WindowDiskHost::isSaveInProgress() const { return window_.saving().isSaveInProgress(); }

DefaultsStore* WindowDiskHost::settings() const { return window_.services().defaults.get(); }

DiskChangeStatus::Date WindowDiskHost::now() const { return wallClock(); }

void WindowDiskHost::suspendJournal() { window_.saving().journal().journal()->suspendForExternalChange(); }

void WindowDiskHost::removeJournal() { window_.saving().journal().removeJournal(); }

// MARK: Reading the file again

bool WindowDiskHost::loadFile(const std::filesystem::path& url) { return window_.loadFile(url); }

void WindowDiskHost::installGrownDocument(const std::shared_ptr<ContentProvider>& provider,
                                          const std::filesystem::path& url, std::shared_ptr<PieceTableBuffer> buffer) {
  window_.perf.beginOpen();
  window_.opening().installDocument(provider, url, DocumentIdentity::derived(url), std::nullopt, std::move(buffer));
  window_.perf.markReady();
}

void WindowDiskHost::openDecompressed(const std::filesystem::path& archiveURL,
                                      std::function<void(bool opened)> completion) {
  window_.openDecompressed(archiveURL, std::nullopt, std::move(completion));
}

// MARK: The user's place

ReloadKeeps WindowDiskHost::keepPlace() const {
  ReloadKeeps keeps;
  const LogView* log = window_.lensPresenter().logLens().logView();
  keeps.following = log && log->following;
  keeps.filter = window_.lensPresenter().activeFilter();
  keeps.topLine = window_.editorView()->currentTopLine();
  if (log) keeps.logTopRow = log->lens().scroll().model.topPosition;
  QWidget* focused = QApplication::focusWidget();
  if (focused && (focused == &window_ || window_.isAncestorOf(focused))) {
    QPointer<MainWindowController> window(&window_);
    QPointer<QWidget> view(focused);
    // Installing the document focuses the editor; the control the user was in takes it back.
    keeps.restoreFocus = [window, view] {
      if (!window || !view || (view.data() != window.data() && !window->isAncestorOf(view))) return;
      if (QApplication::focusWidget() != view) view->setFocus(Qt::OtherFocusReason);
    };
  }
  return keeps;
}

int64_t WindowDiskHost::editorTopLine() const { return window_.editorView()->currentTopLine(); }

void WindowDiskHost::showEditorLine(int64_t line) { window_.editorView()->goToLine(line); }

bool WindowDiskHost::followLogEnd() {
  LogLensMode& lens = window_.lensPresenter().logLens();
  LogView* log = lens.logView();
  if (!log) return false;
  log->following = true;
  log->lens().rowCountDidChange(true);
  if (QCheckBox* follow = lens.followCheckbox()) follow->setChecked(true);
  return true;
}

void WindowDiskHost::setLogTopRow(double row) {
  if (LogView* log = window_.lensPresenter().logLens().logView()) log->lens().setTopRow(row);
}

void WindowDiskHost::restoreFilter(const std::string& filter) { window_.lensPresenter().restoreFilter(filter); }

// MARK: The banner and the header

bool WindowDiskHost::isBannerShowing() const { return window_.bannerHeight() != 0; }

void WindowDiskHost::showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                                std::optional<DiskBannerButton> secondary) {
  window_.layout().showBanner(message, bannerButton(std::move(primary)), bannerButton(std::move(secondary)));
}

void WindowDiskHost::hideBanner() { window_.layout().hideBanner(); }

void WindowDiskHost::refreshHeaderState() { window_.refreshHeaderState(); }

WindowPrompter& WindowDiskHost::prompter() { return window_.prompter(); }

bool WindowDiskHost::canFormat() const { return window_.codeActions()->canFormat(); }

void WindowDiskHost::formatDocument() { window_.codeActions()->formatDocument(); }

}  // namespace quarn
