/*
 * Answers the disk-change flow's questions and carries out its steps through the window's saving,
 * opening, lens, layout and chrome areas. Reading a file again depends on order: keepPlace reads
 * the live views, so it has to run while the old document is still shown, and showLens,
 * restoreFilter, showEditorLine and showLensPlace put the place back once the new one is
 * installed. headerInputs gathers from the same areas what the header's pills are worked out from.
 */
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>

#include "App/FormattingFlow.h"
#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "ui/App/WindowServices.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

// MARK: The document

const DocumentSession& WindowDiskHost::session() const { return context_.session(); }

// No value means there is no edit controller, which a caller can tell apart from a revision of 0.
std::optional<int64_t> WindowDiskHost::editRevision() const {
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return std::nullopt;
  return controller->undo->revision();
}

// Reverting needs both a file that can be reloaded and unsaved edits to give up; a clean document
// can be reloaded but not reverted.
bool WindowDiskHost::canRevert() const { return flow.canReload() && saving_.isDirty(); }

bool WindowDiskHost::isDirty() const { return saving_.isDirty(); }

void WindowDiskHost::afterWaitingInput(std::function<void()> action) {
  context_.editorView().input().afterWaiting(std::move(action));
}

bool WindowDiskHost::isLockedByUser() const { return saving_.isLockedByUser(); }

bool WindowDiskHost::originalBytesUnavailable() const { return saving_.originalBytesUnavailable(); }

bool WindowDiskHost::isSaveInProgress() const { return saving_.isSaveInProgress(); }

// A borrowed pointer, null when the services carry no store.
DefaultsStore* WindowDiskHost::settings() const { return services_.defaults.get(); }

DiskChangeStatus::Date WindowDiskHost::now() const { return wallClock(); }

void WindowDiskHost::suspendJournal() { saving_.journal().journal()->suspendForExternalChange(); }

void WindowDiskHost::removeJournal() { saving_.journal().removeJournal(); }

// MARK: Reading the file again

bool WindowDiskHost::loadFile(const std::filesystem::path& url) { return opening_.loadFile(url, std::nullopt); }

void WindowDiskHost::installGrownDocument(const std::shared_ptr<ContentProvider>& provider,
                                          const std::filesystem::path& url, std::shared_ptr<PieceTableBuffer> buffer) {
  // beginOpen and markReady enclose the install, so the open metrics time a grown file as an open
  // of its own.
  context_.openMetrics().beginOpen();
  opening_.installDocument(provider, url, DocumentIdentity::derived(url), std::nullopt, std::move(buffer));
  context_.openMetrics().markReady();
}

void WindowDiskHost::openDecompressed(const std::filesystem::path& archiveURL,
                                      std::function<void(bool opened)> completion) {
  opening_.openDecompressed(archiveURL, std::nullopt, std::move(completion));
}

// MARK: The user's place

namespace {

// The rows of the lens shown, when it shows rows.
RowLensView* shownRows(const LensPresenter& lenses) {
  // Null both for a lens without rows and for a row lens whose view has not been made yet, so
  // callers test the result once.
  switch (lenses.viewMode) {
    case DocumentViewMode::log: return lenses.logLens().logView() ? &lenses.logLens().logView()->lens() : nullptr;
    case DocumentViewMode::table:
      return lenses.tableLens().tableView() ? lenses.tableLens().tableView()->lens() : nullptr;
    case DocumentViewMode::encoded:
      return lenses.encodedLens().encodedView() ? &lenses.encodedLens().encodedView()->lens() : nullptr;
    default: return nullptr;
  }
}

}  // namespace

// The editor's top line and the reading offset are taken whichever lens shows, while topRow is set
// only when a row lens does. The result holds no pointer that can dangle, so it may be kept across
// the reload.
ReloadKeeps WindowDiskHost::keepPlace() const {
  ReloadKeeps keeps;
  const LensPresenter& lenses = context_.lensPresenter();
  keeps.lens = lenses.viewMode;
  const LogView* log = lenses.logLens().logView();
  // Following counts only while the log lens is the one shown; a hidden log view that still
  // follows is recorded as false.
  keeps.following = lenses.viewMode == DocumentViewMode::log && log && log->following;
  keeps.filter = lenses.activeFilter();
  keeps.topLine = context_.editorView().currentTopLine();
  keeps.readingOffset = lenses.readingOffset();
  if (RowLensView* rows = shownRows(lenses)) keeps.topRow = rows->scroll().model.topPosition;
  QWidget* focused = QApplication::focusWidget();
  QWidget& shown = context_.widget();
  // Focus in another window, or nowhere, leaves restoreFocus empty, so a reload in the background
  // does not pull the focus here.
  if (focused && (focused == &shown || shown.isAncestorOf(focused))) {
    // QPointer turns null when its widget is destroyed, which can happen between this call and
    // restoreFocus.
    QPointer<QWidget> window(&shown);
    QPointer<QWidget> view(focused);
    // Installing the document focuses the editor; the control the user was in takes it back.
    keeps.restoreFocus = [window, view] {
      // Checked again at the time of use: the view may be gone or may have moved out of this
      // window.
      if (!window || !view || (view.data() != window.data() && !window->isAncestorOf(view))) return;
      if (QApplication::focusWidget() != view) view->setFocus(Qt::OtherFocusReason);
    };
  }
  return keeps;
}

void WindowDiskHost::showLens(DocumentViewMode lens) { lenses_.showLens(lens); }

int64_t WindowDiskHost::editorTopLine() const { return context_.editorView().currentTopLine(); }

void WindowDiskHost::showEditorLine(int64_t line) {
  EditorView& editor = context_.editorView();
  // The scroll has to come first, since the caret is then brought to the first line shown.
  editor.goToLine(line);
  // The new document's caret starts at its first byte, out of sight: typing would land there.
  editor.bringCaretToFirstShownLine();
}

bool WindowDiskHost::followLogEnd() {
  LogLensMode& lens = context_.lensPresenter().logLens();
  // False tells the caller that there is no log view to follow with, and nothing was changed.
  if (!lens.logView()) return false;
  lens.setFollowing(true);
  return true;
}

void WindowDiskHost::showLensPlace(const ReloadKeeps& keeps) {
  LensPresenter& lenses = context_.lensPresenter();
  const std::shared_ptr<PieceTableBuffer>& document = context_.session().documentBuffer;
  // The text lens is placed by line through showEditorLine, so only the other lenses use the
  // reading offset.
  if (lenses.viewMode == DocumentViewMode::text || !keeps.readingOffset || !document) return;
  // The new file may be shorter: an offset of 900 in a document of 500 bytes becomes 500, its end.
  lenses.showReadingOffset(std::clamp<int64_t>(*keeps.readingOffset, 0, document->byteCount()), *document);
  // The same row at the top (a file that only grew keeps its rows): as far down it as it was.
  RowLensView* rows = shownRows(lenses);
  // Whole rows are compared and the fraction is put back. With topRow at 12.4, landing on row 12
  // restores 12.4, while landing on row 15 leaves the view there, as the old row number no longer
  // marks the same place. A view still waiting for its place has no row to compare yet.
  if (rows && !rows->isWaitingForPlace() && int64_t(rows->scroll().model.topPosition) == int64_t(keeps.topRow)) {
    rows->setTopRow(keeps.topRow);
  }
}

void WindowDiskHost::documentReread() {
  // The exchange empties rereadKeeps_ before showPlace runs, so a kept place is shown once and a
  // repeated or nested call finds nothing.
  if (std::optional<ReloadKeeps> keeps = std::exchange(rereadKeeps_, std::nullopt)) flow.showPlace(*keeps);
}

void WindowDiskHost::restoreFilter(const std::string& filter) { context_.lensPresenter().restoreFilter(filter); }

// MARK: The banner and the header

bool WindowDiskHost::isBannerShowing() const { return layout_.bannerHeight() != 0; }

namespace {

std::optional<BannerButton> bannerButton(std::optional<DiskBannerButton> button) {
  // A missing button stays missing, so showBanner can pass both of its buttons through here
  // untested.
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
  // Remote is decided by the presence of a remote context, independently of whether the session
  // has a file URL.
  inputs.isRemote = context_.remote().has_value();
  inputs.canSave = saving_.canSave();
  inputs.isLockedByUser = saving_.isLockedByUser();
  // Only two of the writability values are told apart here: whatever makes isWritable false is
  // reported as noWriteAccess.
  inputs.writability = saving_.isWritable() ? FileWritability::writable : FileWritability::noWriteAccess;
  inputs.diskChangeStatus = flow.status();
  return inputs;
}

WindowPrompter& WindowDiskHost::prompter() { return context_.prompter(); }

bool WindowDiskHost::canFormat() const {
  // The document is tested first; whether it can be formatted is then judged from the file's URL,
  // not from its content.
  return context_.session().documentBuffer && FormattingFlow::canFormat(context_.session().fileURL);
}

// formatting_ is called at the moment of use to get the formatting area, so no reference to it is
// held here.
void WindowDiskHost::formatDocument() { formatting_().formatDocument(); }

}  // namespace quarn
