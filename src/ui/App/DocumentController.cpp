/*
 * Keeps the application's document windows and their tab groups, and sends each file, tab, close
 * and command to the right one. A request to open ends in load, either on the active window or on
 * one that addTab makes, places and adopts. Tab activation comes back through didBecomeActive and
 * closing through didClose, and both move active_ and tell the dock. Windows and groups are held
 * as QPointers, so walks skip the destroyed ones, and closures stored for later check their
 * pointers before use. The dock and the other shared objects are made on first request, through
 * dock() and makeOnce.
 */
#include "ui/App/DocumentController.h"

#include <QTimer>
#include <algorithm>
#include <system_error>

#include "AI/CachedAIKeyStatus.h"
#include "App/DocumentToolsHost.h"
#include "Commands/CommandRegistry.h"
#include "Decorations/RuleModel.h"
#include "Model/ContentProvider.h"
#include "Remote/RemoteURL.h"
#include "platform/DefaultsStore.h"
#include "platform/WindowPrompter.h"
#include "ui/App/CommandRegistrars.h"
#include "ui/App/DockController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

bool isRemoteURL(const std::filesystem::path& url) { return url.native().starts_with("ssh:"); }

// Symbolic links resolved, "." and ".." removed; for a missing file as far as the path exists.
std::filesystem::path canonicalForm(const std::filesystem::path& url) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(url, error);
  // Reached when the file system cannot be asked, for example in a folder without permission. This
  // form is cleaned as text only, so symbolic links stay unresolved.
  if (error) return std::filesystem::absolute(url, error).lexically_normal();
  return canonical;
}

// The file the user opened in the window: for a decompressed copy, the archive.
std::optional<std::filesystem::path> openedURL(const MainWindowController& controller) {
  // The cast gives null for any other kind of provider and for a window without one; both fall
  // through to the session's own URL.
  if (auto* storage = dynamic_cast<SaveAsRequiredStorage*>(controller.session.provider.get()))
    return storage->sourceURL();
  return controller.session.fileURL;
}

}  // namespace

DocumentController::DocumentController(WindowServices windowServices, std::shared_ptr<DefaultsStore> defaults,
                                       Factories factories)
    : windowServices_(std::move(windowServices)), defaults_(std::move(defaults)), factories_(std::move(factories)) {}

// The flag is set before the loop because didClose reads it: a didClose arriving now must not open
// a replacement tab, which would add to groups_ while it is being walked.
DocumentController::~DocumentController() {
  // The windows go with the controller, without the consequences of closing them one by one.
  terminating = true;
  for (auto& group : groups_)
    if (group) delete group.data();
}

MainWindowController* DocumentController::active() const { return active_; }

// previous_ is read in the initialiser list, before the body overwrites the target, so scopes
// nest: with A scoped, a scope on B puts A back at its end. If A was destroyed meanwhile, null
// comes back and commands act on the active window again.
DocumentController::ScopedTarget::ScopedTarget(DocumentController& documents, MainWindowController* window)
    : documents_(&documents), previous_(documents.scopedTarget) {
  documents.scopedTarget = window;
}

// The result is a copy, so controllers_ may change while a caller walks it. The pointers in it are
// plain and do not notice a window being destroyed; a walk that can close windows takes windows()
// instead.
std::vector<MainWindowController*> DocumentController::controllers() const {
  std::vector<MainWindowController*> list;
  for (const auto& controller : controllers_)
    if (controller) list.push_back(controller);
  return list;
}

std::vector<QPointer<MainWindowController>> DocumentController::windows() const {
  std::vector<QPointer<MainWindowController>> list;
  for (auto* controller : controllers()) list.emplace_back(controller);
  return list;
}

// Leaves out groups without tabs, such as one that makeGroup has just made or one that gave up its
// last tab, so callers can count on a tab being there.
std::vector<TabGroupWindow*> DocumentController::groups() const {
  std::vector<TabGroupWindow*> list;
  for (const auto& group : groups_)
    if (group && group->count() > 0) list.push_back(group);
  return list;
}

// The group is listed and wired before onGroupCreated runs, but it has no tabs yet at that point.
// The list does not own it through the QPointer; groups still alive at the end are deleted by the
// destructor.
TabGroupWindow* DocumentController::makeGroup() {
  auto* group = new TabGroupWindow;
  std::erase_if(groups_, [](const QPointer<TabGroupWindow>& g) { return g.isNull(); });
  groups_.emplace_back(group);
  wireGroup(*group);
  if (onGroupCreated) onGroupCreated(*group);
  return group;
}

void DocumentController::wireGroup(TabGroupWindow& group) {
  QPointer<DocumentController> self(this);
  group.onTabActivated = [self](MainWindowController* controller) {
    if (self) self->didBecomeActive(controller);
  };
  group.onTabCloseRequested = [](MainWindowController* controller) { controller->tab().flow.closeButtonClicked(); };
  group.onCloseRequested = [self](TabGroupWindow* closing) {
    if (!self) return;
    // The tabs are copied out first, because each close can take a tab out of the group and shift
    // the indices behind it.
    std::vector<MainWindowController*> tabs;
    for (int i = 0; i < closing->count(); ++i) tabs.push_back(closing->controllerAt(i));
    // The window holding every document is the only window: its close button asks to quit.
    if (self->liveSession && tabs.size() == self->controllers().size()) {
      if (self->onRequestQuit) self->onRequestQuit();
      return;
    }
    for (auto* tab : tabs) {
      QPointer<MainWindowController> guard(tab);
      // The first tab that does not agree to close ends the walk, and the tabs after it stay open.
      if (guard && !guard->tab().flow.performClose()) return;
    }
  };
}

// Does not check for a window already in the list, so each window is to be adopted once. addTab
// puts its window into a group beforehand, so only a window arriving on its own gets a new group
// here.
MainWindowController* DocumentController::adopt(MainWindowController* controller) {
  controller->documentController = this;
  controller->chrome().updateDownloader = updateDownloader;
  followSamples(controller);
  // A dropped file opens as any other: a terminal keeps its shell, an open file only comes forward.
  // The window it landed on is where the user looks, so it is the one reused or followed by the
  // new tab. It opens once the drop has ended: a question the open asks must not hold up the
  // program the file was dragged from.
  QPointer<DocumentController> self(this);
  QPointer<MainWindowController> window(controller);
  controller->layout().onFileDropped = [self, window](const std::filesystem::path& url) {
    if (!self) return;
    QTimer::singleShot(0, self.data(), [self, window, url] {
      if (!self || !window) return;
      // Comes before open, which picks the window to reuse or to follow from active_.
      window->tab().bringToFront();
      self->open(url);
    });
  };
  if (!TabGroupWindow::of(controller)) {
    // A new window opens at the frame the document's window chose: the kept one or the first.
    TabGroupWindow* group = makeGroup();
    group->setGeometry(controller->geometry());
    group->insertTab(0, controller);
  }
  controllers_.emplace_back(controller);
  // Set directly and not through didBecomeActive, so the dock hears nothing of the new window
  // here.
  active_ = controller;
  return controller;
}

// The controller must already be held by a shared_ptr: without one weak_from_this gives an empty
// pointer, and the commands could not reach the application through scope.app.
void DocumentController::registerCommands(CommandRegistry& registry) {
  std::weak_ptr<DocumentController> weakSelf = weak_from_this();
  QPointer<DocumentController> self(this);
  CommandScope scope;
  // Evaluated at each call, so one registration serves whichever window is scoped or active at
  // that moment.
  scope.target = [self]() -> CommandTarget* {
    if (!self) return nullptr;
    return self->scopedTarget ? self->scopedTarget.data() : self->active();
  };
  scope.app = weakSelf;
  // A command takes its turn after what the user did before it in the window it acts on (keys
  // typed while a save counts the file written), and acts on that window then, asked again
  // whether it may.
  auto target = [self]() -> MainWindowController* {
    // A window without an editor view counts as no target, since the waiting and the ordering
    // below both go through the view's input.
    MainWindowController* window = self ? (self->scopedTarget ? self->scopedTarget.data() : self->active()) : nullptr;
    return window && window->editorView() ? window : nullptr;
  };
  registry.inputWaits = [target] {
    MainWindowController* window = target();
    return window && window->editorView()->input().waits();
  };
  registry.turn = [self, target](const std::function<bool()>& isEnabled, const std::function<void()>& action) {
    MainWindowController* window = target();
    // With no input queue to wait in, the action runs at once and isEnabled is not asked.
    if (!window) return action();
    QPointer<MainWindowController> pinned(window);
    window->editorView()->input().inOrder([self, pinned, isEnabled, action] {
      if (!self || !pinned) return;
      // Ties both isEnabled and the action to the pinned window. If a command is given in window A
      // and the user moves to B while A's input still waits, scope.target answers A when the turn
      // comes.
      DocumentController::ScopedTarget scoped(*self, pinned);
      if (isEnabled())
        action();
      else
        pinned->prompter().beep();
    });
  };
  FileCommands::registerOpening(registry, scope);
  FileCommands::registerSaving(registry, scope);
  FileCommands::registerWindows(registry, scope);
  FindCommands::registerCommands(registry, scope);
  NavigationCommands::registerGoTo(registry, scope);
  NavigationCommands::registerMultiCursor(registry, scope);
  NavigationCommands::registerReveal(registry, scope);
  AppMenuCommands::registerAppMenu(registry, scope);
  ViewCommands::registerLayout(registry, scope);
  PanelCommands::registerDocumentPanels(registry, scope);
  PanelCommands::registerInspectionPanels(registry, scope);
  PanelCommands::registerSides(registry, scope);
  ViewCommands::registerStructureToggles(registry, scope);
  ViewCommands::registerChromeToggles(registry, scope);
  ViewCommands::registerChangeTracking(registry, scope);
  CodeCommands::registerFolding(registry, scope);
  LensCommands::registerViewModes(registry, scope);
  LensCommands::registerTableCommands(registry, scope);
  LensCommands::registerLogCommands(registry, scope);
  LensCommands::registerByteOptions(registry, scope);
  PanelCommands::registerPlacement(registry, scope);
  AICommands::registerCommands(registry, scope);
  CodeCommands::registerEncoding(registry, scope);
  CodeCommands::registerFormatting(registry, scope);
  CodeCommands::registerTransforms(registry, scope);
  CodeCommands::registerSelectionTransforms(registry, scope);
  AppMenuCommands::registerHelp(registry, scope.app);
}

void DocumentController::load(MainWindowController& window, const std::optional<std::filesystem::path>& url) {
  if (url) return window.opening().openReplacingDocument(*url);
  // A refusal leaves the window's present document as it is.
  if (window.saving().confirmProceedDiscardingChanges()) window.opening().setUpUntitled();
}

void DocumentController::open(const std::filesystem::path& url) {
  if (isRemoteURL(url)) {
    // Remote files skip the search for an already open copy below. Without a remote factory there
    // is no coordinator and the request ends here.
    if (auto* coordinator = remote()) coordinator->openFile(url, {});
    return;
  }
  const std::filesystem::path canonical = canonicalForm(url);
  for (auto* controller : controllers()) {
    // If "/home/u/link" points to "/data" and "/data/a.txt" is open, opening "/home/u/link/a.txt"
    // gives the same canonical path and only brings that tab forward. An untitled document has no
    // URL and is passed over.
    if (auto opened = openedURL(*controller); opened && canonicalForm(*opened) == canonical) {
      controller->tab().bringToFront();
      return;
    }
  }
  if (active_ && active_->tab().flow.isReusableEmptyUntitled()) {
    // Loaded under the URL as given; the canonical form only finds duplicates.
    load(*active_, url);
    return;
  }
  newTab(url);
}

MainWindowController* DocumentController::newTab(const std::optional<std::filesystem::path>& url) {
  // The URL is captured by value and loaded once addTab has placed the window. Without a URL, load
  // sets up an untitled document.
  return addTab([this, url](MainWindowController& window) { load(window, url); });
}

void DocumentController::newTerminalTab() {
  addTab([](MainWindowController& window) { window.terminalHost().flow.open(); });
}

void DocumentController::connectRemote() {
  if (auto* coordinator = remote()) coordinator->connectRemote();
}

void DocumentController::disconnectRemote() {
  if (auto* coordinator = remote()) coordinator->disconnectActiveDocument();
}

namespace {

// The tab `step` places after the window in its group, round the ends; none in a group of one.
MainWindowController* neighbourTab(MainWindowController* window, int step) {
  TabGroupWindow* group = window ? TabGroupWindow::of(window) : nullptr;
  if (!group || group->count() < 2) return nullptr;
  const int count = group->count();
  // The remainder keeps the sign of its left side in C++, hence the second addition: in a group of
  // three, step -1 from index 0 gives -1, then 2, the last tab. Step 1 from index 2 gives 0.
  return group->controllerAt(((group->indexOf(window) + step) % count + count) % count);
}

}  // namespace

void DocumentController::selectNextTab() {
  if (MainWindowController* next = neighbourTab(active_, 1)) next->tab().bringToFront();
}

void DocumentController::selectPreviousTab() {
  if (MainWindowController* previous = neighbourTab(active_, -1)) previous->tab().bringToFront();
}

void DocumentController::mergeAllWindows() {
  // Kept in a local because moving tabs can activate others and change active_ through
  // didBecomeActive.
  MainWindowController* window = active_;
  TabGroupWindow* into = window ? TabGroupWindow::of(window) : nullptr;
  if (!into) return;
  for (TabGroupWindow* group : groups()) {
    if (group == into) continue;
    // A group that gives up its last tab closes itself.
    while (group->count() > 0) {
      // Taking the first tab and appending it keeps the order: [A, B] merged with [C, D] becomes
      // [A, B, C, D].
      MainWindowController* tab = group->controllerAt(0);
      group->takeTab(tab);
      into->insertTab(into->count(), tab);
    }
  }
  window->tab().bringToFront();
}

bool DocumentController::hasHighlightRules() const { return !RuleModel::shared()->rules().empty(); }

MainWindowController* DocumentController::addTab(const LoadAction& loadAction) {
  // Read before adopt, which makes the new window the active one; afterwards the place to insert
  // it would be lost.
  MainWindowController* anchor = active_;
  TabGroupWindow* group = anchor ? TabGroupWindow::of(anchor) : nullptr;
  auto* controller = new MainWindowController(windowServices_);
  // Must come before adopt, which would otherwise find the window without a group and make a
  // separate one. With the anchor at index 1, the new tab goes to index 2.
  if (group) group->insertTab(group->indexOf(anchor) + 1, controller);
  adopt(controller);
  if (registry_) controller->installCommandContext(registry_, keymap_);
  controller->tab().bringToFront();
  loadAction(*controller);
  // Comes after the load, so that the titles are set from the document the tab now shows.
  updateTitleLabels();
  return controller;
}

void DocumentController::didBecomeActive(MainWindowController* controller) {
  active_ = controller;
  // Tests dock_ and does not call dock(), so that activating a window does not create the dock.
  // dock() catches up with the active window when it is first made.
  if (!dock_) return;
  std::shared_ptr<SidebarHosting> layout = controller ? controller->layout().dockLayoutController() : nullptr;
  // Two windows can share one host, or the same window can be activated again; then the dock stays
  // where it is and only the navigator is refreshed for the new document.
  if (dock_->host() == layout)
    dock_->refresh(DockPanel::navigator);
  else
    dock_->activeWindowChanged(layout);
}

void DocumentController::didClose(MainWindowController* controller, TabGroupWindow* formerGroup) {
  // These three answers are taken before the window leaves the list, and the later steps rely on
  // them. The controller must still be alive when this is called.
  const bool wasActive = active_ == controller;
  const bool wasReusable = controller->tab().flow.isReusableEmptyUntitled();
  std::shared_ptr<ConnectionCoordinator> connection = controller->remote ? controller->remote->coordinator : nullptr;
  std::erase_if(controllers_,
                [controller](const QPointer<MainWindowController>& c) { return c.isNull() || c.data() == controller; });

  if (connection) {
    if (auto* coordinator = remote()) {
      auto remaining = controllers();
      bool sharedByAnother = std::any_of(remaining.begin(), remaining.end(), [&](MainWindowController* c) {
        return c->remote && c->remote->coordinator == connection;
      });
      // A remote workspace folder keeps its host's connection.
      bool workspaceOnHost = remoteWorkspaceHost() == connection->host();
      coordinator->release(connection, sharedByAnother || workspaceOnHost);
    }
  }

  if (wasActive) {
    auto remaining = controllers();
    // The group shows the tab the user came from, or a neighbour; that one is where the user is.
    TabGroupWindow* shown = formerGroup && formerGroup->count() > 0 ? formerGroup : nullptr;
    // The group is gone or empty, so the most recently adopted window left decides which group
    // takes over.
    if (!shown && !remaining.empty()) shown = TabGroupWindow::of(remaining.back());
    // Three outcomes: the tab the chosen group shows, null when no window is left, or the last
    // adopted window when it has no group or its group shows nothing.
    active_ = shown && shown->current() ? shown->current() : remaining.empty() ? nullptr : remaining.back();
    // The key window is the current tab of its group.
    if (active_)
      if (auto* group = TabGroupWindow::of(active_)) group->setCurrent(active_);
    // Without a window left, the dock is given a null host.
    if (dock_) dock_->activeWindowChanged(active_ ? active_->layout().dockLayoutController() : nullptr);
  }

  // The last window of a live session has closed. If it was an untouched untitled one, a quit is
  // requested; a fresh tab there would make it impossible to close. After any other document an
  // empty tab takes its place. During termination neither happens.
  if (liveSession && controllers().empty() && !terminating) {
    if (wasReusable) {
      if (onRequestQuit) onRequestQuit();
    } else {
      newTab(std::nullopt);
    }
    return;
  }
  QPointer<DocumentController> self(this);
  // Runs from the event loop, after the close that led here has returned. The timer is dropped if
  // the controller is destroyed first.
  QTimer::singleShot(0, this, [self] {
    if (self) self->updateTitleLabels();
  });
}

void DocumentController::updateTitleLabels() {
  // Setting the tab that is already current changes no selection; it serves to have the group set
  // its title again.
  for (auto* group : groups()) group->setCurrent(group->current());
}

void DocumentController::openFolder() {
  if (!active_) return;
  QPointer<DocumentController> self(this);
  FilePanelRequest panel;
  panel.chooseDirectories = true;
  active_->prompter().presentOpenPanel(panel, [self](std::optional<std::filesystem::path> folder) {
    // A cancelled panel gives no folder, and the workspace stays as it was.
    if (self && folder) self->openWorkspace(*folder);
  });
}

std::optional<std::string> DocumentController::remoteWorkspaceHost() const {
  if (!workspaceRoot_ || !isRemoteURL(*workspaceRoot_)) return std::nullopt;
  // An address that cannot be split into its parts counts as having no host.
  if (auto parts = RemoteURL::components(*workspaceRoot_)) return parts->host;
  return std::nullopt;
}

void DocumentController::openWorkspace(const std::filesystem::path& folder) {
  if (isRemoteURL(folder))
    defaults_->remove(kWorkspaceRootKey);
  else
    defaults_->set(kWorkspaceRootKey, folder.string());
  showWorkspaceFolder(folder, nullptr, true);
}

void DocumentController::restoreWorkspaceRoot() {
  // Asking for visibility creates the dock if there is none yet. With the navigator hidden the
  // stored folder is neither shown nor forgotten, so it can still be restored another time.
  if (!dock().isVisible(DockPanel::navigator)) return;
  auto stored = defaults_->string(kWorkspaceRootKey);
  if (!stored) return;
  std::error_code error;
  // The overload with an error code does not throw; a folder that is missing or cannot be examined
  // counts as no directory, and its key is removed.
  if (!stored->empty() && std::filesystem::is_directory(*stored, error)) {
    showWorkspaceFolder(std::filesystem::path(*stored), nullptr, false);
  } else {
    defaults_->remove(kWorkspaceRootKey);
  }
}

DockController& DocumentController::dock() {
  if (!dock_) {
    // Assigned before registerPanels, so that a call to dock() during registration finds this
    // object and does not start a second one.
    dock_ = std::make_unique<DockController>(defaults_);
    registerPanels(*dock_);
    // Windows activated before now were not reported, because didBecomeActive stops while there is
    // no dock.
    if (active_) dock_->activeWindowChanged(active_->layout().dockLayoutController());
  }
  return *dock_;
}

namespace {

template <typename T>
T* makeOnce(bool& made, std::shared_ptr<T>& object,
            const std::function<std::shared_ptr<T>(DocumentController&)>& factory, DocumentController& controller) {
  // The flag, not the pointer, records the attempt, so a missing factory or one that returned null
  // is not tried again. It is set before the factory runs: a factory that asks for the same object
  // gets null and does not recurse.
  if (!made) {
    made = true;
    if (factory) object = factory(controller);
  }
  return object.get();
}

}  // namespace

RemoteSessionCoordinator* DocumentController::remote() {
  return makeOnce(madeRemote_, remote_, factories_.remote, *this);
}
AICoordinator* DocumentController::ai() {
  // Read before makeOnce sets the flag, so the callback is attached only by the call that made the
  // object.
  const bool first = !madeAI_;
  AICoordinator* coordinator = makeOnce(madeAI_, ai_, factories_.ai, *this);
  if (first && coordinator) {
    QPointer<DocumentController> self(this);
    coordinator->onKeyStatusChanged = [self] {
      if (self) self->keyStatusChanged();
    };
  }
  return coordinator;
}
AgentToolProvider* DocumentController::tools() { return makeOnce(madeTools_, tools_, factories_.tools, *this); }
PreferencesPresenter* DocumentController::preferences() {
  // As in ai(), only the call that makes the presenter attaches the callback. Files opened from it
  // take the same route through open() as others, including the search for an open copy.
  const bool first = !madePreferences_;
  PreferencesPresenter* presenter = makeOnce(madePreferences_, preferences_, factories_.preferences, *this);
  if (first && presenter) {
    QPointer<DocumentController> self(this);
    presenter->onOpenFile = [self](const std::filesystem::path& url) {
      if (self) self->open(url);
    };
  }
  return presenter;
}

KeyValueSections DocumentController::inspectorState() const {
  return active_ ? active_->inspector().inspectorState() : KeyValueSections{};
}

KeyValueSections DocumentController::perfStats() const {
  return active_ ? active_->inspector().perfStats() : KeyValueSections{};
}

std::shared_ptr<TabularSource> DocumentController::sqlSource() const {
  return active_ ? active_->windowLenses().presenter->currentTableQuerySource() : nullptr;
}

std::optional<std::filesystem::path> DocumentController::workingDirectory() const {
  // An untitled document runs in the home folder.
  if (!active_) return std::nullopt;
  return DocumentTools::documentDirectory(active_->session.fileURL);
}

}  // namespace quarn
