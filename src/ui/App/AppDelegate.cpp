#include "ui/App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QEventLoop>
#include <QIconEngine>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

#include "AI/KeychainSecretStore.h"
#include "App/BuildInfo.h"
#include "App/DocumentSaveCoordinator.h"
#include "App/GrammarLoadMetrics.h"
#include "App/QuarnResources.h"
#include "App/RecentFiles.h"
#include "Language/TreeSitter/GrammarLoader.h"
#include "Persistence/JournalCoordinator.h"
#include "Settings/AppSettings.h"
#include "Settings/SupportDirectory.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "Update/UpdatePackageDownloader.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"
#include "platform/WindowPrompter.h"
#include "ui/App/DesktopUpdateHost.h"
#include "ui/App/DockController.h"
#include "ui/App/EditMenuActions.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/QuarnApp.h"
#include "ui/App/RecentMenuController.h"
#include "ui/App/SettingsWindow.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Commands/CommandMenus.h"
#include "ui/Toolkit/ApplicationAppearance.h"
#include "ui/Toolkit/QtWindowPrompter.h"
#include "ui/Toolkit/QuarnIconImage.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

namespace {

// A style icon asked for without options, loaded when it is first drawn or measured: the first
// one loaded reads the icon theme and an image plugin, milliseconds that the window would spend
// before its first frame for the menu bar's overflow button, which it rarely shows.
class DeferredStyleIcon final : public QIconEngine {
 public:
  DeferredStyleIcon(const QProxyStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
      : style_(const_cast<QProxyStyle*>(style)), which_(which), widget_(const_cast<QWidget*>(widget)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QIconEngine* clone() const override { return new DeferredStyleIcon(*this); }
  QString key() const override { return QStringLiteral("DeferredStyleIcon"); }

 private:
  QIcon& icon() {
    if (!loaded_) {
      loaded_ = style_ ? style_->QProxyStyle::standardIcon(which_, nullptr, widget_.data())
                       : QApplication::style()->standardIcon(which_, nullptr, widget_.data());
    }
    return *loaded_;
  }

  QPointer<QProxyStyle> style_;
  QStyle::StandardPixmap which_;
  QPointer<QWidget> widget_;
  std::optional<QIcon> loaded_;
};

// Tool tips wait a second before they show; style icons load when first drawn.
class ToolTipDelayStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return AppDelegate::kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    // An option describes the moment of the call; it cannot be kept for later.
    if (option) return QProxyStyle::standardIcon(which, option, widget);
    return QIcon(new DeferredStyleIcon(this, which, widget));
  }
};

QLabel* aboutLabel(const QString& text, int pointSize, bool bold, QPalette::ColorRole role, int alpha = 255) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  QPalette palette = label->palette();
  QColor colour = palette.color(role);
  colour.setAlpha(alpha);
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

AppDelegate::Services AppDelegate::Services::standard() {
  Services services;
  services.window = MainWindowController::Services::shared();
  services.defaults = DefaultsStore::standard();
  const std::filesystem::path& bundle = QuarnResources::bundle();
  if (!bundle.empty()) services.bundle = bundle;
  services.userKeymap = Keymap::userKeymapURL();
  const std::filesystem::path updates = UpdatePackageDownloader::updatesDirectory(SupportDirectory::url());
  services.installer = std::make_shared<HelperUpdateInstaller>(updates);
  UpdateClient::Settings updateSettings;
  updateSettings.runningVersion = BuildInfo::appVersion();
  updateSettings.defaults = services.defaults;
  updateSettings.updatesFolder = updates;
  updateSettings.currentApp = UpdateInstaller::runningBundle();
  services.updates = std::move(updateSettings);
  services.factories.remote = [](DocumentController& documents) { return documents.makeRemoteSessions(); };
  services.factories.ai = [](DocumentController& documents) { return documents.makeAssistant(); };
  services.factories.tools = [](DocumentController& documents) { return documents.makeAgentTools(); };
  services.factories.keyStores = [] { return std::make_shared<KeychainSecretStores>(); };
  services.factories.preferences = [](DocumentController&) -> std::shared_ptr<PreferencesPresenter> {
    // The theme file the theme reads, so that editing it restyles the windows.
    auto themeStore = std::dynamic_pointer_cast<CustomThemeStore>(Theme::customThemeLoader());
    if (!themeStore) themeStore = CustomThemeStore::inFolder(SupportDirectory::url());
    return std::make_shared<SettingsWindowPresenter>(AppSettings::shared(), themeStore);
  };
  return services;
}

AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)),
      documentController_(
          std::make_shared<DocumentController>(services_.window, services_.defaults, services_.factories)),
      recentMenu_(
          std::make_unique<RecentMenuController>(services_.window.recentFiles, services_.window.systemRecents)) {
  if (!services_.terminate) services_.terminate = [] { QCoreApplication::exit(0); };
  documentController_->onRequestQuit = [this] { requestQuit(); };
  documentController_->onShowAbout = [this] { showAboutPanel(); };
  documentController_->onGroupCreated = [this](TabGroupWindow& group) { buildMenuBar(group); };
  if (services_.updates) {
    updateHost_ = std::make_unique<DesktopUpdateHost>(
        [this]() -> std::shared_ptr<WindowPrompter> {
          if (services_.alerts) return services_.alerts;
          MainWindowController* active = documentController_->active();
          return std::make_shared<QtWindowPrompter>(active ? active->window() : nullptr);
        },
        [this](const std::filesystem::path& package, const std::filesystem::path& app) {
          requestInstallAndRelaunch(package, app);
        });
    updateClient_ = UpdateClient::make(*services_.updates, *updateHost_);
    documentController_->updateDownloader = updateClient_->downloader();
    documentController_->onCheckForUpdates = [this] { checkForUpdates(); };
  }
}

AppDelegate::~AppDelegate() {
  // Transfers still running end first; their results are dropped.
  updateClient_.reset();
  // The windows go before the menus and the registry they refer to.
  documentController_.reset();
  delete aboutWindow_.data();
}

std::optional<std::filesystem::path> AppDelegate::commandLineFile(const std::vector<std::string>& arguments) {
  return QuarnApp::fileToOpen(arguments);
}

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
  DocumentController& documents = *documentController_;
  if (!dynamic_cast<ToolTipDelayStyle*>(QApplication::style())) QApplication::setStyle(new ToolTipDelayStyle);
  if (QImage icon = QuarnIcon::bundledImage(); !icon.isNull()) QApplication::setWindowIcon(QPixmap::fromImage(icon));
  Theme::reload();
  connectGrammarLoader(GrammarLoader::shared());
  applyAppearance();
  QPointer<AppDelegate> self(this);
  themeToken_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                [self](const Notification&) {
                                                                  if (self) self->applyAppearance();
                                                                });
  documents.liveSession = true;
  documents.dock().clearPanelsThatDoNotRestore();

  auto* first = documents.adopt(new MainWindowController(services_.window));

  documents.registerCommands(*commandRegistry_);
  keymap_ = Keymap::load(commandRegistry_->allCommands(), services_.bundle, services_.userKeymap);
  commandMenuTarget_ = std::make_unique<CommandMenuTarget>(commandRegistry_);
  documents.setRegistry(commandRegistry_.get());
  documents.setKeymap(keymap_);
  first->installCommandContext(commandRegistry_.get(), keymap_);

  recentMenu_->onOpen = [self](const std::filesystem::path& url) {
    if (self) self->documentController_->open(url);
  };
  // Every group window gets its menu bar as it is made; the first one exists already.
  if (auto* group = TabGroupWindow::of(first)) buildMenuBar(*group);

  first->tab().bringToFront();
  documents.load(*first, commandLineFile(arguments));
  reportSettingsProblem();
  documents.restoreWorkspaceRoot();
  documents.dock().restorePersistedPanels();
  if (auto* group = TabGroupWindow::of(first)) group->activateWindow();

  QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [self](QSessionManager& manager) {
    if (!self) return;
    if (!manager.allowsInteraction()) {
      // No question may be asked: the running saves end, the edits stay in their journals.
      self->waitForRunningSaves();
      self->applyPendingInputBriefly();
      self->writeWaitingJournals();
      return;
    }
    bool agreed = self->applicationShouldTerminate();
    manager.release();
    if (!agreed) manager.cancel();
  });
  // Last: a quiet check, which only ever announces a newer version to the windows' banners.
  if (updateClient_) updateClient_->checkForUpdates(UpdateChecker::CheckPresentation::quietBanner);
}

void AppDelegate::applyAppearance() { ApplicationAppearance::apply(); }

WindowPrompter* AppDelegate::alertPrompter() {
  if (services_.alerts) return services_.alerts.get();
  MainWindowController* active = documentController_->active();
  fallbackPrompter_ = std::make_unique<QtWindowPrompter>(active ? active->window() : nullptr);
  return fallbackPrompter_.get();
}

void AppDelegate::reportSettingsProblem() {
  std::optional<std::string> problem = services_.defaults ? services_.defaults->lastError() : std::nullopt;
  if (!problem) return;
  alertPrompter()->presentAlert({AlertRequest::Style::warning, kSettingsProblemTitle, *problem, {}}, nullptr);
}

bool AppDelegate::applicationShouldTerminate() {
  DocumentController& documents = *documentController_;
  // A second Ctrl+Q, a close button or the session manager while the question or a save runs.
  if (documents.quitting) return false;
  documents.quitting = true;
  struct EndOfFlow {
    bool& quitting;
    ~EndOfFlow() { quitting = false; }
  } endOfFlow{documents.quitting};

  // Documents whose changes were given up for a quit that does not happen are journaled again.
  auto callOff = [&documents] {
    for (const auto& controller : documents.windows())
      if (controller) controller->saving().journal().keepChanges();
  };
  // A document is dirty until its write ends, and edited by what the user did meanwhile once that
  // is applied: the question comes only for what is still unsaved then. Each window's question
  // waits for that as closing the window does.
  endCopies();
  waitForRunningSaves();
  for (const auto& controller : documents.windows()) {
    if (!controller || (!controller->saving().hasUnsavedChanges() && !controller->saving().hasPendingInput())) continue;
    controller->tab().bringToFront();
    if (!controller->saving().confirmProceedDiscardingChanges()) {
      callOff();
      updateInstallLifecycle.pending.reset();
      documents.terminating = false;
      return false;
    }
    // "Don't Save": the window stays until the program ends, and whatever still lands in its
    // document meanwhile (a command's output) must not put the discarded edits in a journal.
    if (controller && controller->saving().hasUnsavedChanges()) controller->saving().journal().discardChanges();
  }
  // A save begun meanwhile in another window.
  waitForRunningSaves();
  documents.terminating = true;
  if (auto install = std::exchange(updateInstallLifecycle.pending, std::nullopt)) {
    try {
      if (!services_.installer) throw QuarnError("The update helper is not available.");
      services_.installer->launch(*install);
    } catch (const std::exception& error) {
      callOff();
      documents.terminating = false;
      alertPrompter()->runAlert({AlertRequest::Style::warning, "Could Not Install Update", error.what(), {}});
      return false;
    }
  }
  return true;
}

void AppDelegate::requestQuit() {
  if (!applicationShouldTerminate()) return;
  // A journal written or removed meanwhile ends first: "Don't Save" must leave none behind.
  waitForJournalWork();
  services_.terminate();
}

void AppDelegate::waitForRunningSaves() {
  for (const auto& window : documentController_->windows()) {
    if (!window || !window->saving().isSaveInProgress()) continue;
    // Its header reads "Saving…" while the write runs.
    window->tab().bringToFront();
    window->saving().waitForRunningSave();
  }
  // Writes of windows that are gone still run to their end.
  while (DocumentSaveCoordinator::writesRunning() > 0) {
    if (!MainQueue::runUntil([] { return DocumentSaveCoordinator::writesRunning() == 0; },
                             std::chrono::milliseconds(50))) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
}

bool AppDelegate::openHandedOverFiles(const std::vector<std::filesystem::path>& files) {
  DocumentController& documents = *documentController_;
  if (documents.quitting || documents.terminating || signalled_) return false;
  for (const auto& file : files) documents.open(file);
  if (files.empty()) {
    // As a click on the application's icon: its window comes forward, or a new one opens.
    if (auto* active = documents.active())
      active->tab().bringToFront();
    else
      documents.newTab(std::nullopt);
  }
  return true;
}

void AppDelegate::writeWaitingJournals() {
  // Unsaved edits stay in their journals, to be offered the next time the file opens.
  for (const auto& window : documentController_->windows())
    if (window) window->saving().journal().writePendingNow();
  waitForJournalWork();
}

void AppDelegate::waitForJournalWork() {
  // A journal being read for an offer is read no further, and stays as it is: the program ends at
  // once, however large the journal.
  for (const auto& window : documentController_->windows())
    if (window) window->saving().journal().endWork();
  // Also the work of windows that are gone.
  while (JournalCoordinator::tasksRunning() > 0) {
    if (!MainQueue::runUntil([] { return JournalCoordinator::tasksRunning() == 0; }, std::chrono::milliseconds(50))) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
}

void AppDelegate::terminateOnSignal() {
  if (signalled_) return;
  signalled_ = true;
  DocumentController& documents = *documentController_;
  documents.terminating = true;
  documents.quitting = true;
  endCopies();
  waitForRunningSaves();
  applyPendingInputBriefly();
  writeWaitingJournals();
  services_.terminate();
}

void AppDelegate::endCopies() {
  // A copy still reading a host's file is given up: what the user did after it goes in at once.
  for (const auto& window : documentController_->windows())
    if (window) window->toolsHost().copies.cancel();
}

void AppDelegate::applyPendingInputBriefly() {
  // Keys typed while a save counted the file written go into the journals once applied; a count
  // that does not end soon keeps none of them.
  for (const auto& window : documentController_->windows())
    if (window && window->saving().hasPendingInput())
      window->saving().applyPendingInputWithin(UnsavedChangesQuestion::kPendingInputWait);
}

void AppDelegate::requestInstallAndRelaunch(const std::filesystem::path& package,
                                            const std::filesystem::path& currentApp) {
  if (!services_.installer) throw QuarnError("The update helper is not available.");
  updateInstallLifecycle.pending = services_.installer->prepare(package, currentApp);
  requestQuit();
}

void AppDelegate::showPreferences() {
  if (auto* preferences = documentController_->preferences()) preferences->show();
}

void AppDelegate::checkForUpdates() {
  if (updateClient_) updateClient_->checkForUpdates(UpdateChecker::CheckPresentation::modal);
}

// ---- Menus ----

void AppDelegate::addCommandItem(QMenu& menu, const CommandID& id) {
  if (commandRegistry_->command(id)) menu.addAction(commandMenuTarget_->makeItem(id, keymap_, &menu));
}

void AppDelegate::fillFileMenu(QMenu& menu) {
  // Open Recent right below "file.open", else after the commands.
  auto* recent = new QAction("Open Recent", &menu);
  recent->setMenu(recentMenu_->menu());
  const QList<QAction*> items = menu.actions();
  QAction* below = nullptr;
  bool found = false;
  for (qsizetype i = 0; i < items.size() && !found; ++i) {
    std::optional<CommandID> id = CommandMenuTarget::identifier(*items[i]);
    found = id && id->rawValue == "file.open";
    if (found && i + 1 < items.size()) below = items[i + 1];
  }
  if (below)
    menu.insertAction(below, recent);
  else
    menu.addAction(recent);
  // No application menu on Linux: the settings and quitting end the File menu.
  menu.addSeparator();
  QPointer<AppDelegate> self(this);
  QAction* settings = menu.addAction("Settings…", [self] {
    if (self) self->showPreferences();
  });
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  menu.addSeparator();
  QAction* quit = menu.addAction("Quit Quarn", [self] {
    if (self) self->requestQuit();
  });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppDelegate::fillEditMenu(QMenu& menu, TabGroupWindow& group) {
  // The standard edit actions go to the view with the focus in this window: a Quarn view through
  // its own members and titles, another widget through its Qt slot.
  QPointer<TabGroupWindow> window(&group);
  std::function<QWidget*()> focus = [window]() -> QWidget* { return window ? window->focusWidget() : nullptr; };
  using EditMenuActions::Action;
  EditMenuActions::addItem(menu, Action::undo, focus);
  EditMenuActions::addItem(menu, Action::redo, focus);
  menu.addSeparator();
  EditMenuActions::addItem(menu, Action::cut, focus);
  EditMenuActions::addItem(menu, Action::copy, focus);
  EditMenuActions::addItem(menu, Action::paste, focus);
  menu.addSeparator();
  EditMenuActions::addItem(menu, Action::selectAll, focus);
  EditMenuActions::validateOnShow(menu, focus);
  bool separated = false;
  for (const CommandID& id :
       std::vector<CommandID>{"selection.addNextOccurrence", "selection.addCaretAbove", "selection.addCaretBelow"}) {
    if (!commandRegistry_->command(id)) continue;
    if (!separated) menu.addSeparator();
    separated = true;
    addCommandItem(menu, id);
  }
  menu.addSeparator();
  QMenu* find = menu.addMenu("Find");
  for (const CommandID& id : std::vector<CommandID>{"find.show", "replace.toggle", "find.next", "find.previous"})
    addCommandItem(*find, id);
  commandMenuTarget_->attach(find);
  commandMenuTarget_->attach(&menu);
}

void AppDelegate::fillWindowMenu(QMenu& menu, TabGroupWindow& group) {
  QPointer<TabGroupWindow> window(&group);
  QAction* minimize = menu.addAction("Minimize", [window] {
    if (window) window->showMinimized();
  });
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  menu.addAction("Zoom", [window] {
    if (!window) return;
    if (window->isMaximized())
      window->showNormal();
    else
      window->showMaximized();
  });
  menu.addSeparator();
  for (const CommandID& id : std::vector<CommandID>{"window.nextTab", "window.previousTab", "window.mergeAll"})
    addCommandItem(menu, id);
  commandMenuTarget_->attach(&menu);
}

void AppDelegate::buildMenuBar(TabGroupWindow& group) {
  // Menus exist from the launch step that builds them; earlier groups get theirs then.
  if (!commandMenuTarget_) return;
  QMenuBar* bar = group.menuBar();
  bar->clear();
  std::vector<QMenu*> commandMenus =
      CommandMenus::make(*commandRegistry_, keymap_, *commandMenuTarget_, CommandMenus::standardOrder(), bar);
  auto titled = [&commandMenus](const char* title) -> QMenu* {
    for (QMenu* menu : commandMenus)
      if (menu->title() == CommandMenus::menuText(title)) return menu;
    return nullptr;
  };
  QMenu* file = titled("File");
  QMenu* help = titled("Help");
  QMenu* commandEdit = titled("Edit");
  if (!file) file = new QMenu(CommandMenus::menuText("File"), bar);
  fillFileMenu(*file);
  bar->addMenu(file);
  // The application's own Edit menu follows File; commands placed in "Edit" join it.
  auto* edit = new QMenu("Edit", bar);
  fillEditMenu(*edit, group);
  if (commandEdit) {
    edit->addSeparator();
    edit->addActions(commandEdit->actions());
  }
  bar->addMenu(edit);
  for (QMenu* menu : commandMenus)
    if (menu != file && menu != help && menu != commandEdit) bar->addMenu(menu);
  auto* window = new QMenu("Window", bar);
  fillWindowMenu(*window, group);
  bar->addMenu(window);
  if (!help) help = new QMenu("Help", bar);
  if (!help->isEmpty()) help->addSeparator();
  QPointer<AppDelegate> self(this);
  help->addAction("About Quarn", [self] {
    if (self) self->showAboutPanel();
  });
  bar->addMenu(help);
}

// ---- About ----

void AppDelegate::showAboutPanel() {
  if (!aboutWindow_) {
    // A dialog, so that Escape closes it as it closes every other small window of the program.
    auto* window = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle("About Quarn");
    window->setFixedWidth(420);
    auto* stack = new QVBoxLayout(window);
    stack->setContentsMargins(46, 44, 46, 30);
    // Each item is followed by its own space.
    stack->setSpacing(0);
    stack->setAlignment(Qt::AlignHCenter);

    auto* logo = new QLabel;
    logo->setObjectName("logo");
    QImage image = QuarnIcon::aboutLogo();
    int height = 165;
    int width = image.height() > 0 ? std::min(360, image.width() * height / image.height()) : 165;
    if (!image.isNull())
      logo->setPixmap(QPixmap::fromImage(image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    logo->setFixedSize(width, height);
    logo->setAlignment(Qt::AlignCenter);
    stack->addWidget(logo, 0, Qt::AlignHCenter);
    stack->addSpacing(20);

    stack->addWidget(aboutLabel("Quarn", 26, true, QPalette::WindowText), 0, Qt::AlignHCenter);
    stack->addSpacing(3);
    std::string version = "Version " + BuildInfo::appVersion();
    if (auto commit = BuildInfo::buildCommit()) version += " (" + *commit + ")";
    stack->addWidget(aboutLabel(QString::fromStdString(version), 13, false, QPalette::WindowText, 170), 0,
                     Qt::AlignHCenter);
    stack->addSpacing(10);

    auto* update = new QPushButton("Check for Updates…");
    // Return is no request for an update check.
    update->setAutoDefault(false);
    QPointer<AppDelegate> self(this);
    QObject::connect(update, &QPushButton::clicked, update, [self] {
      if (self) self->commandRegistry_->run("help.checkForUpdates");
    });
    stack->addWidget(update, 0, Qt::AlignHCenter);
    stack->addSpacing(14);

    auto* description = aboutLabel(kAboutDescription, 12, false, QPalette::WindowText, 170);
    description->setObjectName("description");
    description->setWordWrap(true);
    description->setFixedWidth(328);
    description->setText(QString("<div style=\"line-height: 125%; text-align: center\">%1</div>")
                             .arg(QString(kAboutDescription).toHtmlEscaped()));
    stack->addWidget(description, 0, Qt::AlignHCenter);
    stack->addSpacing(22);

    auto* credits = aboutLabel(QString("© %1 The Quarn authors").arg(QDate::currentDate().year()), 10, false,
                               QPalette::WindowText, 110);
    credits->setObjectName("credits");
    stack->addWidget(credits, 0, Qt::AlignHCenter);

    WindowTheme::adopt(window, true);
    aboutWindow_ = window;
  }
  aboutWindow_->adjustSize();
  if (QScreen* screen = aboutWindow_->screen()) {
    QRect area = screen->availableGeometry();
    aboutWindow_->move(area.center() - aboutWindow_->rect().center());
  }
  aboutWindow_->show();
  aboutWindow_->raise();
  aboutWindow_->activateWindow();
}

}  // namespace quarn
