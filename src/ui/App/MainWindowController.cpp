#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"

#include <QKeyEvent>

#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Settings/AppSettings.h"
#include "UI/DisplayText.h"
#include "ui/App/WindowAssistantHost.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Lenses/TextLensMode.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/QtWindowPrompter.h"

namespace quarn {

MainWindowControllerState::MainWindowControllerState(MainWindowController& window, Services services)
    : services(std::move(services)), group(makeGroup(window)) {
  context.mainWindow_ = &window;
  context.group_ = group.get();
  // Borrowed: the state owns the context.
  sharedContext = std::shared_ptr<WindowContext>(&context, [](WindowContext*) {});
  context.session_ = window.sessionHandle;
  context.openMetrics_ = &window.perf;
  context.listeners_ = &listeners;
  context.remote_ = &window.remote;
}

MainWindowControllerState::~MainWindowControllerState() = default;

MainWindowController::MainWindowController(Services services)
    : perf(services.clock), state_(std::make_unique<State>(*this, std::move(services))) {
  state_->context.editorView_ = new EditorView(this);
  state_->prompter = std::make_unique<QtWindowPrompter>(this);
  if (state_->services.prompter) {
    state_->context.prompter_ = state_->services.prompter;
  } else {
    // The Qt prompter lives as long as the window; the shared handle only borrows it.
    state_->context.prompter_ = std::shared_ptr<WindowPrompter>(state_->prompter.get(), [](WindowPrompter*) {});
  }
  state_->layout = std::make_shared<WindowLayout>(state_->context, state_->services);
  state_->context.runBanner_ = state_->layout.get();
  state_->chrome = std::make_shared<WindowChrome>(state_->context, *state_->layout, state_->services.defaults,
                                                  state_->services.settings);
  // Made before the areas that call it.
  state_->saving = std::make_shared<WindowSaving>(state_->context, *state_->layout, chrome(), state_->services,
                                                  state_->context.prompter_);
  state_->commandContext = std::make_unique<WindowCommandContext>(state_->context);
  setCentralWidget(state_->context.editorView_);
  setWindowTitle(QString::fromStdString(state_->context.identity().name));
  resize(1000, 700);
  session.onIndexScanStarted = [this] { perf.beginIndexScan(); };
  // A save or reload moved the document onto new storage: the editor redraws as its pages arrive,
  // and a lens shown from a snapshot of the old storage takes the new one (after the editor, so the
  // lens shown is the one that hears of arriving pages).
  session.onRebaseline = [this] {
    state_->context.editorView().canvas().rebindProgressiveRedraw();
    if (state_->lenses) state_->lenses->documentRebased();
    // A file read by its path on a host: a replacement there shows in the banner.
    if (state_->opening) state_->opening->remote.followHostFile();
  };
  state_->layout->restoreFrame();
  // Alone, the window asks about unsaved changes and opens a dropped file itself.
  state_->layout->onFileDropped = [this](const std::filesystem::path& url) {
    state_->opening->openReplacingDocument(url);
  };
  state_->listeners.add(state_->saving);
  state_->listeners.add(state_->layout);
  state_->listeners.add(state_->chrome);
  state_->layout->makeContentView();
  wireEditor();
  state_->context.headerBar_ = state_->layout->headerBar();
  state_->context.statusBar_ = state_->layout->statusBar();
  state_->context.findBar_ = state_->layout->findBar();
  const Services& shared = state_->services;
  state_->lenses = std::make_shared<WindowLenses>(state_->context, *state_->layout, chrome(), *state_->saving,
                                                  *state_->commandContext, shared);
  state_->listeners.add(state_->lenses);
  state_->context.lensPresenter_ = state_->lenses->presenter.get();
  session.onWillRebaseline = [this] { state_->lenses->documentWillBeRecounted(); };
  state_->opening = std::make_unique<WindowOpening>(state_->context, *state_->layout, chrome(), *state_->saving,
                                                    *state_->lenses, shared);
  // Reads the file again through the opening; told of the document and the index after the lenses.
  state_->disk = std::make_shared<WindowDiskHost>(state_->context, *state_->layout, chrome(), *state_->saving,
                                                  *state_->lenses, *state_->opening, shared,
                                                  [this]() -> FormattingFlow& { return toolsHost().formatting; });
  state_->listeners.add(state_->disk);
  // The header shows the save and the file on disk as the disk host tells them.
  chrome().useHeaderFacts(state_->disk.get());
  // Made once the areas it calls are; it hears the document's news before any other area.
  state_->encodings = std::make_shared<WindowEncodings>(state_->context, *state_->commandContext, *state_->saving,
                                                        *state_->disk, *state_->opening);
  state_->listeners.addFirst(state_->encodings);
  state_->terminal =
      std::make_shared<WindowTerminalHost>(state_->context, *state_->opening, *state_->lenses, *state_->saving);
  state_->listeners.add(state_->terminal);
  state_->tab =
      std::make_unique<WindowTab>(state_->context, *state_->layout, *state_->commandContext, *state_->saving,
                                  *state_->disk, *state_->opening, *state_->terminal,
                                  WindowTab::Hosts{[this]() -> WindowPrintHost& { return printHost(); },
                                                   [this]() -> SchemaExportFlow& { return toolsHost().schema; }});
  textBinding().configureEditor(shared.settings, state_->context.prompter_);
  state_->assistant = std::make_shared<WindowAssistantHost>(state_->sharedContext);
  state_->listeners.add(state_->assistant);
  // Answers the find and navigation commands, which are asked while the listeners are told; it hears
  // of the index after the lenses have shown it.
  state_->goTo = std::make_shared<WindowGoToHost>(state_->context, *state_->layout, *state_->commandContext);
  state_->listeners.add(state_->goTo);
}

MainWindowController::~MainWindowController() {
  state_->opening->decompression.cancel();
  session.cancelIndexing();
}

WindowOpening& MainWindowController::opening() const { return *state_->opening; }
WindowTab& MainWindowController::tab() const { return *state_->tab; }
WindowLayout& MainWindowController::layout() const { return *state_->layout; }
WindowChrome& MainWindowController::chrome() const { return *state_->chrome; }
WindowCommandContext& MainWindowController::commandContext() const { return *state_->commandContext; }
WindowSaving& MainWindowController::saving() const { return *state_->saving; }
WindowDiskHost& MainWindowController::diskHost() const { return *state_->disk; }
WindowLenses& MainWindowController::windowLenses() const { return *state_->lenses; }
WindowGoToHost& MainWindowController::goToHost() const { return *state_->goTo; }
WindowListeners& MainWindowController::listeners() { return state_->listeners; }

// The areas made on first use, and what the document controller asks of them.

std::shared_ptr<WindowAssistantHost> MainWindowController::assistantHost() const { return state_->assistant; }

WindowToolsHost& MainWindowController::toolsHost() const {
  if (!state_->tools) {
    state_->tools = std::make_shared<WindowToolsHost>(state_->context, *state_->saving, *state_->opening, *state_->disk,
                                                      *state_->encodings);
  }
  return *state_->tools;
}

WindowInspector& MainWindowController::inspector() const {
  if (!state_->inspector)
    state_->inspector =
        std::make_unique<WindowInspector>(state_->context, *state_->saving, *state_->disk, state_->services);
  return *state_->inspector;
}

WindowPrintHost& MainWindowController::printHost() {
  if (!state_->print) {
    state_->print = std::make_shared<WindowPrintHost>(state_->context);
    state_->listeners.add(state_->print);
  }
  return *state_->print;
}

const DocumentIdentity& MainWindowController::identity() const { return state_->context.identity(); }
EditorView* MainWindowController::editorView() const { return &state_->context.editorView(); }
WindowPrompter& MainWindowController::prompter() const { return state_->context.prompter(); }

// MARK: Frame

void MainWindowController::hideEvent(QHideEvent* event) {
  state_->layout->keepFrame();
  QMainWindow::hideEvent(event);
}

// MARK: Layout

WindowTerminalHost& MainWindowController::terminalHost() const { return *state_->terminal; }
TextLensBinding& MainWindowController::textBinding() const { return state_->lenses->presenter->textLens().binding(); }
WindowEncodings& MainWindowController::encodings() const { return *state_->encodings; }

void MainWindowController::contentEdited() {
  if (!session.documentBuffer) return;
  // The size is the text's as it stands, as the line count is, not the saved file's.
  StatusBarView& status = state_->context.statusBar();
  status.setFileSizeText(DisplayText::fileSize(session.documentBuffer->byteCount()));
  status.setLineCount(session.documentBuffer->lineCount(), session.documentBuffer->isFullyIndexed());
  setWindowModified(saving().isDirty());
  DocumentEdit edit;
  if (std::shared_ptr<EditController> controller = editController()) {
    edit.revision = controller->undo->revision();
    if (const std::optional<BufferEdit>& last = controller->lastContentEdit()) edit.range = last->newRange();
  }
  state_->listeners.tell(&WindowDocumentListener::documentEdited, edit);
}

// MARK: Commands

void MainWindowController::installCommandContext(std::shared_ptr<const CommandRegistry> registry,
                                                 std::shared_ptr<const Keymap> keymap) {
  state_->commandContext->install(std::move(registry), std::move(keymap));
}

bool MainWindowController::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride &&
      state_->commandContext->claimsShortcut(static_cast<QKeyEvent&>(*event))) {
    event->accept();
    return true;
  }
  return QMainWindow::event(event);
}

void MainWindowController::keyPressEvent(QKeyEvent* event) {
  // Keys the focused view left to the window.
  if (state_->commandContext->handleKey(*event)) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

FileCommandActions* MainWindowController::fileActions() { return state_->tab.get(); }
FindCommandActions* MainWindowController::findActions() { return &goToHost(); }
NavigationCommandActions* MainWindowController::navigationActions() { return &goToHost(); }
CodeCommandActions* MainWindowController::codeActions() { return &toolsHost(); }
LensCommandActions* MainWindowController::lensActions() { return state_->lenses.get(); }
ViewCommandActions* MainWindowController::viewActions() { return &chrome(); }

bool MainWindowController::hasDocument() const { return session.documentBuffer != nullptr; }

DocumentViewMode MainWindowController::viewMode() const { return state_->lenses->presenter->viewMode; }

bool MainWindowController::hasNonEmptySelection() const {
  auto controller = editController();
  return controller && !controller->carets().primary.isCaret();
}

// MARK: Derived state

std::shared_ptr<EditController> MainWindowController::editController() const {
  return state_->context.editorView().editController();
}

// MARK: The keymap and the prompter

void MainWindowController::installCommandContext(CommandRegistry* registry, const Keymap& keymap) {
  // The application owns the registry and outlives its windows.
  installCommandContext(std::shared_ptr<const CommandRegistry>(registry, [](const CommandRegistry*) {}),
                        std::make_shared<const Keymap>(keymap));
}

void MainWindowController::usePrompter(std::unique_ptr<WindowPrompter> prompter) {
  state_->ownedPrompter = std::move(prompter);
  state_->context.prompter_ = std::shared_ptr<WindowPrompter>(state_->ownedPrompter.get(), [](WindowPrompter*) {});
  saving().usePrompter(state_->context.prompter_);
}

}  // namespace quarn
