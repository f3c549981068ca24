#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"

#include <QApplication>
#include <QPointer>

#include "App/FormattingFlow.h"
#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "ui/App/WindowServices.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

// MARK: The document

const DocumentSession& WindowDiskHost::session() const { return context_.session(); }

std::optional<int64_t> WindowDiskHost::editRevision() const {
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return std::nullopt;
  return controller->undo->revision();
}

bool WindowDiskHost::canRevert() const { return flow.canReload() && saving_.isDirty(); }

bool WindowDiskHost::isDirty() const { return saving_.isDirty(); }

bool WindowDiskHost::isLockedByUser() const { return saving_.isLockedByUser(); }

bool WindowDiskHost::originalBytesUnavailable() const { return saving_.originalBytesUnavailable(); }

bool WindowDiskHost::isSaveInProgress() const { return saving_.isSaveInProgress(); }

DefaultsStore* WindowDiskHost::settings() const { return services_.defaults.get(); }

DiskChangeStatus::Date WindowDiskHost::now() const { return wallClock(); }

void WindowDiskHost::suspendJournal() { saving_.journal().journal()->suspendForExternalChange(); }

void WindowDiskHost::removeJournal() { saving_.journal().removeJournal(); }

// MARK: Reading the file again

bool WindowDiskHost::loadFile(const std::filesystem::path& url) { return opening_.loadFile(url, std::nullopt); }

void WindowDiskHost::installGrownDocument(const std::shared_ptr<ContentProvider>& provider,
                                          const std::filesystem::path& url, std::shared_ptr<PieceTableBuffer> buffer) {
  context_.openMetrics().beginOpen();
  opening_.installDocument(provider, url, DocumentIdentity::derived(url), std::nullopt, std::move(buffer));
  context_.openMetrics().markReady();
}

void WindowDiskHost::openDecompressed(const std::filesystem::path& archiveURL,
                                      std::function<void(bool opened)> completion) {
  opening_.openDecompressed(archiveURL, std::nullopt, std::move(completion));
}

// MARK: The user's place

ReloadKeeps WindowDiskHost::keepPlace() const {
  ReloadKeeps keeps;
  const LogView* log = context_.lensPresenter().logLens().logView();
  keeps.following = log && log->following;
  keeps.filter = context_.lensPresenter().activeFilter();
  keeps.topLine = context_.editorView().currentTopLine();
  if (log) keeps.logTopRow = log->lens().scroll().model.topPosition;
  QWidget* focused = QApplication::focusWidget();
  QWidget& shown = context_.widget();
  if (focused && (focused == &shown || shown.isAncestorOf(focused))) {
    QPointer<QWidget> window(&shown);
    QPointer<QWidget> view(focused);
    // Installing the document focuses the editor; the control the user was in takes it back.
    keeps.restoreFocus = [window, view] {
      if (!window || !view || (view.data() != window.data() && !window->isAncestorOf(view))) return;
      if (QApplication::focusWidget() != view) view->setFocus(Qt::OtherFocusReason);
    };
  }
  return keeps;
}

int64_t WindowDiskHost::editorTopLine() const { return context_.editorView().currentTopLine(); }

void WindowDiskHost::showEditorLine(int64_t line) { context_.editorView().goToLine(line); }

bool WindowDiskHost::followLogEnd() {
  LogLensMode& lens = context_.lensPresenter().logLens();
  if (!lens.logView()) return false;
  lens.setFollowing(true);
  return true;
}

void WindowDiskHost::setLogTopRow(double row) {
  if (LogView* log = context_.lensPresenter().logLens().logView()) log->lens().setTopRow(row);
}

void WindowDiskHost::restoreFilter(const std::string& filter) { context_.lensPresenter().restoreFilter(filter); }

// MARK: The banner and the header

bool WindowDiskHost::isBannerShowing() const { return layout_.bannerHeight() != 0; }

namespace {

std::optional<BannerButton> bannerButton(std::optional<DiskBannerButton> button) {
  if (!button) return std::nullopt;
  return BannerButton{std::move(button->title), std::move(button->action)};
}

}  // namespace

void WindowDiskHost::showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                                std::optional<DiskBannerButton> secondary) {
  layout_.showBanner(message, bannerButton(std::move(primary)), bannerButton(std::move(secondary)));
}

void WindowDiskHost::hideBanner() { layout_.hideBanner(); }

void WindowDiskHost::refreshHeaderState() { chrome_.refreshHeader(); }

HeaderState::Inputs WindowDiskHost::headerInputs() const {
  const DocumentSession& session = context_.session();
  HeaderState::Inputs inputs;
  inputs.hasEditController = context_.editorView().editController() != nullptr;
  inputs.isDirty = saving_.isDirty();
  inputs.hasExternalConflict = flow.hasExternalConflict();
  inputs.hasFile = session.fileURL.has_value();
  inputs.isRemote = context_.remote().has_value();
  inputs.canSave = saving_.canSave();
  inputs.isLockedByUser = saving_.isLockedByUser();
  inputs.writability = saving_.isWritable() ? FileWritability::writable : FileWritability::noWriteAccess;
  inputs.diskChangeStatus = flow.status();
  return inputs;
}

WindowPrompter& WindowDiskHost::prompter() { return context_.prompter(); }

bool WindowDiskHost::canFormat() const {
  return context_.session().documentBuffer && FormattingFlow::canFormat(context_.session().fileURL);
}

void WindowDiskHost::formatDocument() { formatting_().formatDocument(); }

}  // namespace quarn
