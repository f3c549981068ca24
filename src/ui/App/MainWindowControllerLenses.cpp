// The window's lenses: the presenter's views in the centre, switching between them with the
// reading position kept, the terminal document, re-reading in another encoding, the conversion to
// UTF-8, the byte lens's unit and the lenses' filters.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "App/TerminalLoader.h"
#include "Commands/HeaderMenus.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Encoding/EncodingDecoder.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/AppSettings.h"
#include "Storage/InMemoryContentProvider.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensMode.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

namespace {

constexpr char kCaptureTerminalOutput[] = "Capture Terminal Output";

}  // namespace

void MainWindowController::installLenses() {
  // Without the program's settings the lenses keep their choices for this window only.
  std::shared_ptr<AppSettings> settings = services_.settings;
  if (!settings) settings = std::make_shared<AppSettings>(JSONFileDefaultsStore::memoryOnly("a window on its own"));
  TerminalLoader& loader = services_.terminalLoader ? *services_.terminalLoader : TerminalLoader::shared();
  lenses_.presenter = std::make_unique<LensPresenter>(*editorView_, settings, loader);
  lenses_.terminal = std::make_unique<WindowTerminalHost>(*this);

  QPointer<MainWindowController> window(this);
  lenses_.presenter->document = [window]() -> std::optional<LensDocument> {
    if (!window || !window->session.documentBuffer) return std::nullopt;
    return LensDocument{window->session.documentBuffer, window->session.fileURL, window->editController(),
                        window->session.encoding, window->session.bomLength};
  };

  // Every lens view lies over the editor in the centre; only the shown one takes the space.
  for (QWidget* view : lenses_.presenter->registry().allViews()) {
    if (!view || view == editorView_) continue;
    view->setParent(centerContainer_);
    centerContainer_->layout()->addWidget(view);
  }
  lenses_.presenter->hideAllViewsExceptText();

  // The caret's position, a ribbon rebuilt only when the selection comes or goes, and the
  // inspector's selection.
  std::function<void()> caretMoved = std::move(editorView_->onCaretMoved);
  editorView_->onCaretMoved = [window, caretMoved] {
    if (caretMoved) caretMoved();
    if (!window) return;
    window->applyLensStatusReadout();
    window->ribbon_->caretMoved();
    if (window && window->documentController) window->documentController->dock().refresh(DockPanel::inspector);
  };
  auto rowReadout = [window](int64_t row) {
    if (window) window->statusBar_->setPositionText("Row " + window->statusBar_->formatted(row + 1));
  };
  lenses_.presenter->tableLens().tableView()->lens()->onTopRowChanged = rowReadout;
  lenses_.presenter->logLens().logView()->lens().onTopRowChanged = rowReadout;
  // End pressed before the last line is known: the status says where the view is going.
  auto goingToEnd = [window](bool going) {
    if (window) window->statusBar_->setGoingToEnd(going);
  };
  editorView_->onGoingToEndChanged = goingToEnd;
  lenses_.presenter->tableLens().tableView()->lens()->onGoingToEndChanged = goingToEnd;
  lenses_.presenter->logLens().logView()->lens().onGoingToEndChanged = goingToEnd;
  // A readout of a lens that is not shown is dropped.
  lenses_.presenter->tableLens().tableView()->onFilterReadout = [window](std::optional<FilterReadout> readout) {
    if (window && window->lenses_.presenter->viewMode == DocumentViewMode::table)
      window->statusBar_->setFilterMatches(readout);
  };
  lenses_.presenter->logLens().logView()->onFilterReadout = [window](const std::optional<FilterReadout>& readout) {
    if (window && window->lenses_.presenter->viewMode == DocumentViewMode::log)
      window->statusBar_->setFilterMatches(readout);
  };
  lenses_.presenter->byteLens().byteView()->onCaretByteChanged = [window](int64_t) {
    if (window) window->applyLensStatusReadout();
  };
  lenses_.presenter->textLens().onActivate = [window] {
    if (window) window->applyChangeBarState();
  };
  lenses_.presenter->tableLens().onQueryRequested = [window] {
    if (window) window->toggleSQLPanel();
  };
  lenses_.presenter->terminalLens().workingDirectory = [window]() -> std::optional<std::filesystem::path> {
    if (!window) return std::nullopt;
    if (window->session.fileURL) return window->session.fileURL->parent_path();
    return window->documentController ? window->documentController->workingDirectory() : std::nullopt;
  };
}

void MainWindowController::lensesWillInstallDocument() {
  lenses_.presenter->tableLens().cancelIndex();
  lenses_.presenter->invalidateSample();
  lenses_.terminal->flow.documentWillInstall();
}

void MainWindowController::applyLensStatusReadout() {
  lenses_.presenter->applyStatusReadout(*statusBar_);
  statusBar_->setByteOffset(session.documentBuffer ? lenses_.presenter->caretByteOffset() : std::nullopt);
  statusBar_->setFilterMatches(activeFilterReadout());
}

void MainWindowController::toggleSQLPanel() {
  // The panel lives in the application's dock; a window on its own has none.
  if (!documentController) return;
  DockController& dock = documentController->dock();
  if (dock.isVisible(DockPanel::sql)) {
    dock.hide(DockPanel::sql);
  } else {
    dock.show(DockPanel::sql);
  }
}

void MainWindowController::applyViewMode() {
  // A line still waited for was asked of the lens or the document shown until now.
  if (goTo_) goTo_->flow.giveUp();
  for (QWidget* view : lenses_.presenter->registry().allViews()) {
    if (view) view->setVisible(false);
  }
  ribbon_->hide();
  if (session.documentBuffer) {
    // The lenses take the keyboard in the top-level window, which is the tab group's when embedded.
    lenses_.presenter->activateCurrent(window(), *statusBar_);
  } else {
    // Nothing to show: the empty editor stays.
    lenses_.presenter->hideAllViewsExceptText();
    editorView_->setVisible(true);
  }
  lenses_.terminal->flow.lensDidChange();
  // The header's encoding and breadcrumb and the ribbon follow the lens.
  refreshHeaderStatus();
  applyLensStatusReadout();
  if (documentController) documentController->dock().refresh(DockPanel::sql);
}

void MainWindowController::setViewMode(DocumentViewMode mode) {
  if (mode == lenses_.presenter->viewMode || !session.documentBuffer) return;
  PieceTableBuffer& buffer = *session.documentBuffer;
  const DocumentViewMode current = lenses_.presenter->viewMode;
  if (mode == DocumentViewMode::text && current == DocumentViewMode::terminal) {
    // The transcript becomes the document; without text the document stays as it is.
    std::optional<std::string> transcript = lenses_.presenter->terminalLens().terminalText();
    if (transcript) {
      if (std::shared_ptr<EditController> controller = editController()) {
        controller->replaceBytes({0, buffer.byteCount()}, Bytes(transcript->begin(), transcript->end()),
                                 kCaptureTerminalOutput);
      }
    }
  }
  // The reading position goes along as a byte of the document: the line or row at the top of the
  // lens shown now is at the top of the next. A lens without one (the terminal, the reading view)
  // leaves the next where it was.
  const std::optional<int64_t> reading = lenses_.presenter->readingOffset();
  lenses_.presenter->viewMode = mode;
  applyViewMode();
  if (reading) lenses_.presenter->showReadingOffset(std::clamp<int64_t>(*reading, 0, buffer.byteCount()), buffer);
}

void MainWindowController::newTerminal() { lenses_.terminal->flow.open(); }

void MainWindowController::logFilter(const std::optional<std::string>& text) {
  LogLensMode& log = lenses_.presenter->logLens();
  log.filterField()->setText(QString::fromStdString(text.value_or("")));
  log.logView()->applyFilter(text);
}

void MainWindowController::tableFilter(const std::optional<std::string>& text) {
  TableLensMode& table = lenses_.presenter->tableLens();
  table.filterField()->setText(QString::fromStdString(text.value_or("")));
  table.tableView()->applyFilter(text);
}

std::optional<FilterReadout> MainWindowController::activeFilterReadout() const {
  switch (lenses_.presenter->viewMode) {
    case DocumentViewMode::table: return lenses_.presenter->tableLens().tableView()->filterReadout();
    case DocumentViewMode::log: return lenses_.presenter->logLens().logView()->filterReadout();
    default: return std::nullopt;
  }
}

void MainWindowController::setByteUnit(ByteUnit unit) {
  // The lens keeps the unit in its view, its settings and its pop-up.
  lenses_.presenter->byteLens().setUnit(unit);
}

// MARK: Encodings

void MainWindowController::reopen(DetectedEncoding encoding) {
  if (!canReloadFromDisk() || !session.fileURL) return;
  const std::filesystem::path url = *session.fileURL;
  QPointer<MainWindowController> window(this);
  if (!confirmProceedDiscardingChanges() || !window) return;
  window->loadFile(url, encoding);
}

void MainWindowController::promptReopenWithEncoding() {
  if (!session.fileURL) return;
  const std::vector<EncodingChoice> choices = HeaderMenus::reopenChoices();
  ChoicePromptRequest prompt;
  prompt.alert = {AlertRequest::Style::informational,
                  "Reopen with Encoding",
                  "Re-decode the file as a chosen text encoding.",
                  {"Reopen", "Cancel"}};
  for (const EncodingChoice& choice : choices) prompt.choices.push_back(choice.title);
  prompt.tooltip = "Re-decode the bytes as this encoding \u2014 the file on disk is unchanged";
  prompt.width = 200;
  prompt.height = 26;
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentChoicePrompt(prompt, [window, choices](std::optional<size_t> index) {
    if (window && index && *index < choices.size()) window->reopen(choices[*index].encoding);
  });
}

bool MainWindowController::canConvertToUTF8() const {
  if (!session.provider || !session.documentBuffer) return false;
  if (session.encoding.kind() == DetectedEncoding::Kind::utf8) return false;
  // Writable, or no file to examine; an unwritable file keeps its encoding.
  return !isLockedByUser() && isWritable();
}

void MainWindowController::convertToUTF8(WholeReadConfirmation confirmWholeRead) {
  if (!canConvertToUTF8()) return;
  // The conversion reads the file, not the edits: unsaved changes are saved or given up first.
  if (!confirmProceedDiscardingChanges()) return;
  if (!canConvertToUTF8()) return;
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<ContentProvider> provider = session.provider;
  const uint64_t count = std::min<uint64_t>(provider->byteCount(), uint64_t(INT64_MAX));
  QPointer<MainWindowController> window(this);
  const bool agreed = confirmWholeRead ? confirmWholeRead(int64_t(count), "Convert to UTF-8")
                                       : confirmWholeDocumentRead(int64_t(count), "Convert to UTF-8");
  if (!agreed || !window) return;
  if (session.documentBuffer != buffer || !canConvertToUTF8()) return;
  const Bytes bytes = provider->bytes({0, count});
  if (bytes.size() < count) {
    showBanner("Could not read the complete document. Conversion was cancelled.", std::nullopt, std::nullopt);
    return;
  }
  // The decoder takes the bytes after the byte-order mark; UTF-8 needs none.
  const size_t bom = std::min<size_t>(size_t(std::max<int64_t>(session.bomLength, 0)), bytes.size());
  const std::string text =
      EncodingDecoder{session.encoding}.decode(std::span<const uint8_t>(bytes.data() + bom, bytes.size() - bom));
  auto converted = std::make_shared<InMemoryContentProvider>(Bytes(text.begin(), text.end()));
  if (!setUpDocument(converted, session.fileURL, std::nullopt, DetectedEncoding::utf8())) return;
  markDocumentDirtyWhenEditable();
}

void MainWindowController::markDocumentDirtyWhenEditable() {
  auto markDirty = [](MainWindowController& window, EditController& controller) {
    controller.undo->markDirty();
    window.setWindowModified(true);
    window.refreshHeaderState();
  };
  if (std::shared_ptr<EditController> controller = editController()) return markDirty(*this, *controller);
  // Once: the handler the window keeps comes back after the first controller.
  QPointer<MainWindowController> window(this);
  auto kept = std::make_shared<std::function<void(const std::shared_ptr<EditController>&)>>(
      std::move(editorView_->onEditControllerReady));
  editorView_->onEditControllerReady = [window, kept, markDirty](const std::shared_ptr<EditController>& controller) {
    if (!window) return;
    // Restoring the kept handler destroys this one: nothing captured is used after it.
    MainWindowController* self = window.data();
    std::shared_ptr<std::function<void(const std::shared_ptr<EditController>&)>> restored = kept;
    self->editorView_->onEditControllerReady = *restored;
    if (*restored) (*restored)(controller);
    if (controller) markDirty(*self, *controller);
  };
}

// MARK: Saving

void MainWindowController::presentSaveWarning(const DocumentSaveOutcome& outcome,
                                              const std::optional<std::filesystem::path>& url) {
  if (!outcome.warning) return;
  const std::string name = url ? url->filename().string() : identity_.name;
  presentSaveAlert("Saved \u201c" + name + "\u201d, but it may not survive a crash", *outcome.warning);
}

}  // namespace quarn
