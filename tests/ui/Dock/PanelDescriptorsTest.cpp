#include "ui/Dock/Descriptors/PanelDescriptors.h"

#include "ui/Dock/Descriptors/AssistantPanelDescriptor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <cmath>

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedAIProvider.h"
#include "support/TableSupport.h"
#include "support/TestFiles.h"
#include "ui/App/DockController.h"
#include "ui/Dock/Panels/KeyValuePanelView.h"
#include "ui/Dock/Panels/OutlineContentViewController.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/DockTestSupport.h"
#include "ui/Query/QueryContentViewController.h"
#include "ui/Toolkit/ApplicationAppearance.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Toolkit/WindowTheme.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::HostWindow;

namespace {

// Never completes a query until told: a query stays running.
class HeldExecutor final : public QueryExecuting {
 public:
  void execute(std::shared_ptr<TabularSource> source, std::string sql, std::shared_ptr<QueryControl> control,
               std::function<void(QueryOutcome)> completion) override {
    held.push_back(
        [source, sql, control, completion] { completion(BackgroundQueryExecutor::run(source, sql, *control)); });
  }
  std::vector<std::function<void()>> held;
};

KeyValueSections someSections() {
  KeyValueSections sections;
  sections.sections.push_back({"File", {{"Name", "a.txt"}}});
  return sections;
}

// The five descriptors over closures that count their calls and answer what the test sets.
struct Panels {
  Panels() {
    sql.lazyContent().make = [this] { return std::make_unique<QueryContentViewController>(executor); };
  }
  DockPanelDescriptor& descriptor(DockPanel panel) {
    switch (panel) {
      case DockPanel::navigator: return navigator;
      case DockPanel::assistant: return assistant;
      case DockPanel::inspector: return inspector;
      case DockPanel::perf: return perf;
      case DockPanel::sql: return sql;
      default: return shell;
    }
  }
  bool hasContent(DockPanel panel) {
    switch (panel) {
      case DockPanel::navigator: return navigator.lazyContent().existing();
      case DockPanel::assistant: return assistant.lazyContent().existing();
      case DockPanel::inspector: return inspector.lazyContent().existing();
      case DockPanel::perf: return perf.lazyContent().existing();
      case DockPanel::sql: return sql.lazyContent().existing();
      default: return shell.lazyContent().existing();
    }
  }

  test::TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<HeldExecutor> executor = std::make_shared<HeldExecutor>();
  std::optional<KeyValueSections> sections = someSections();
  std::shared_ptr<TabularSource> source = test::csvTable("name,qty\napple,3\npear,5\n");
  int calls = 0;  // of whichever closure the panel reads the active window through
  std::vector<int64_t> jumps;
  std::vector<std::filesystem::path> opened;

  std::shared_ptr<test::ScriptedAIProvider> provider = std::make_shared<test::ScriptedAIProvider>();
  AssistantPanelDescriptor assistant{[this] {
    return std::make_unique<AIChatContentViewController>(
        provider, std::make_shared<AIKeyStateRecorder>(defaults),
        std::make_shared<AIKeyStatusReader>(std::make_shared<test::InMemorySecretStores>(), defaults), defaults,
        [this] {
          ++calls;
          return ChatContext{};
        },
        [] { return ToolDispatcher{ToolContext::empty()}; });
  }};
  NavigatorPanelDescriptor navigator{[this] {
                                       ++calls;
                                       return OutlineForest{};
                                     },
                                     [this](int64_t offset) { jumps.push_back(offset); },
                                     [this](const std::filesystem::path& url) { opened.push_back(url); }, defaults};
  InspectorPanelDescriptor inspector{[this] {
                                       ++calls;
                                       return sections;
                                     },
                                     defaults};
  PerfPanelDescriptor perf{[this] {
                             ++calls;
                             return sections;
                           },
                           defaults};
  SQLPanelDescriptor sql{[this] {
    ++calls;
    return source;
  }};
  ShellPanelDescriptor shell{[this] {
                               ++calls;
                               return std::optional<std::filesystem::path>(dir.path());
                             },
                             [this](const std::string&, const std::function<void(bool)>& done) {
                               ++calls;
                               done(false);
                             },
                             [this]() -> ShellPanelDescriptor::InsertOutput {
                               ++calls;
                               return nullptr;
                             }};
};

enum class Hook { willShow, didHide, didBecomeKey, refresh };

void run(DockPanelDescriptor& descriptor, Hook hook) {
  switch (hook) {
    case Hook::willShow: return descriptor.willShow();
    case Hook::didHide: return descriptor.didHide();
    case Hook::didBecomeKey: return descriptor.didBecomeKey();
    case Hook::refresh: return descriptor.refresh();
  }
}

}  // namespace

// In a dock, a hidden panel keeps its content through a window switch without making any; the
// navigator and the assistant still read the new window (they follow its document), the others
// wait until they show.
TEST(PanelDescriptorsTest, AWindowSwitchReadsTheNewWindowOnlyForTheNavigatorAndTheAssistantWhileHidden) {
  for (DockPanel panel : kAllDockPanels) {
    Panels p;
    DockController dock(p.defaults);
    DockPanelDescriptor& descriptor = p.descriptor(panel);
    dock.registerDescriptor(std::shared_ptr<DockPanelDescriptor>(std::shared_ptr<void>(), &descriptor));
    HostWindow first(p.defaults), second(p.defaults);
    dock.activeWindowChanged(first.layout);
    EXPECT_FALSE(p.hasContent(panel)) << toString(panel);
    EXPECT_EQ(p.calls, 0) << toString(panel);

    ASSERT_NE(descriptor.contentViewController(), nullptr);
    p.calls = 0;
    dock.activeWindowChanged(second.layout);
    const bool follows = panel == DockPanel::navigator || panel == DockPanel::assistant;
    EXPECT_EQ(p.calls, follows ? 1 : 0) << toString(panel);
  }
}

TEST(PanelDescriptorsTest, EachHookMakesContentOnlyWhereItMayAndReadsTheActiveWindowOnlyWhereItShould) {
  struct Case {
    DockPanel panel;
    Hook hook;
    bool existed;
    bool contentAfter;
    int reads;
  };
  std::vector<Case> cases;
  for (bool existed : {false, true}) {
    // Only the inspector, performance and SQL panels make their content as they show; hooks that
    // act on existing content never make it.
    for (DockPanel panel : {DockPanel::navigator, DockPanel::shell})
      for (Hook hook : {Hook::willShow, Hook::didHide, Hook::didBecomeKey})
        cases.push_back({panel, hook, existed, existed, 0});
    cases.push_back({DockPanel::navigator, Hook::refresh, existed, existed, existed ? 1 : 0});
    // The assistant reads the active window's context again as it becomes key or refreshes.
    cases.push_back({DockPanel::assistant, Hook::willShow, existed, existed, 0});
    cases.push_back({DockPanel::assistant, Hook::didHide, existed, existed, 0});
    cases.push_back({DockPanel::assistant, Hook::didBecomeKey, existed, existed, existed ? 1 : 0});
    cases.push_back({DockPanel::assistant, Hook::refresh, existed, existed, existed ? 1 : 0});
    cases.push_back({DockPanel::shell, Hook::refresh, existed, existed, 0});
    for (DockPanel panel : {DockPanel::inspector, DockPanel::perf, DockPanel::sql}) {
      cases.push_back({panel, Hook::willShow, existed, true, 1});
      cases.push_back({panel, Hook::didHide, existed, existed, 0});
      cases.push_back({panel, Hook::didBecomeKey, existed, existed, 0});
      cases.push_back({panel, Hook::refresh, existed, existed, existed ? 1 : 0});
    }
  }
  for (const Case& c : cases) {
    Panels p;
    DockPanelDescriptor& descriptor = p.descriptor(c.panel);
    if (c.existed) {
      ASSERT_NE(descriptor.contentViewController(), nullptr);
    }
    p.calls = 0;
    run(descriptor, c.hook);
    const std::string name = std::string(toString(c.panel)) + " hook " + std::to_string(int(c.hook)) +
                             (c.existed ? " with content" : " without content");
    EXPECT_EQ(p.hasContent(c.panel), c.contentAfter) << name;
    EXPECT_EQ(p.calls, c.reads) << name;
  }
}

TEST(PanelDescriptorsTest, TheInspectorFillsFromItsStateAndADiscardedOneIsBuiltAnew) {
  Panels p;
  p.sections = std::nullopt;
  p.inspector.willShow();
  QPointer<InspectorContentViewController> first = p.inspector.lazyContent().existing();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->panel()->emptyLabel()->fullText(), "No document.");
  EXPECT_TRUE(first->panel()->current().sections.empty());

  p.sections = someSections();
  p.inspector.refresh();
  EXPECT_EQ(first->panel()->current(), someSections());

  p.inspector.discardContent();
  EXPECT_FALSE(first);
  EXPECT_EQ(p.inspector.lazyContent().existing(), nullptr);
  p.inspector.willShow();
  InspectorContentViewController* second = p.inspector.lazyContent().existing();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->panel()->current(), someSections());
}

TEST(PanelDescriptorsTest, ThePerformancePanelSamplesOnlyBetweenShowAndHide) {
  Panels p;
  p.perf.willShow();
  PerfDashboardContentViewController* content = p.perf.lazyContent().existing();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(content->timer(), nullptr);
  EXPECT_TRUE(content->timer()->isActive());
  EXPECT_EQ(content->panel()->current(), someSections());

  p.perf.didHide();
  EXPECT_TRUE(!content->timer() || !content->timer()->isActive());
  p.perf.willShow();
  ASSERT_NE(content->timer(), nullptr);
  EXPECT_TRUE(content->timer()->isActive());

  // Without a window the figures go.
  p.sections = std::nullopt;
  p.perf.refresh();
  EXPECT_TRUE(content->panel()->current().sections.empty());
  p.perf.didHide();
}

TEST(PanelDescriptorsTest, HidingTheSQLPanelCancelsOnlyARunningQuery) {
  Panels p;
  p.sql.willShow();
  QueryContentViewController& query = *p.sql.lazyContent().existing();
  EXPECT_TRUE(query.hasSource());

  // A finished query and its rows stay when the panel hides.
  query.runQuery();
  ASSERT_EQ(p.executor->held.size(), 1u);
  p.executor->held[0]();
  ASSERT_FALSE(query.isRunning());
  const std::string finished = query.statusLabel()->text().toStdString();
  const auto rows = query.displayedRows();
  ASSERT_FALSE(rows.empty());
  p.sql.didHide();
  EXPECT_EQ(query.statusLabel()->text().toStdString(), finished);
  EXPECT_EQ(query.displayedRows(), rows);

  // A running one is cancelled: its result is dropped and never shown.
  query.runQuery();
  ASSERT_TRUE(query.isRunning());
  const uint64_t generation = query.queryGeneration();
  p.sql.didHide();
  EXPECT_FALSE(query.isRunning());
  EXPECT_GT(query.queryGeneration(), generation);
  EXPECT_TRUE(query.displayedRows().empty());
  EXPECT_EQ(query.statusLabel()->text(), "Query cancelled");
  EXPECT_EQ(query.statusTone(), QueryContentViewController::StatusTone::secondary);
  EXPECT_EQ(
      query.statusLabel()->palette().color(QPalette::WindowText),
      ThemeColors::resolve(ThemeColor::system(SystemColor::secondaryLabel), ThemeColors::surroundingPalette(&query)));
  p.executor->held[1]();
  EXPECT_TRUE(query.displayedRows().empty());

  // Shown again over a window without a table: the empty state.
  p.source = nullptr;
  p.sql.willShow();
  EXPECT_FALSE(query.hasSource());
  EXPECT_FALSE(query.emptyStateLabel()->isHidden());
}

TEST(PanelDescriptorsTest, TheNavigatorAndShellHandTheirClosuresToTheirContent) {
  Panels p;
  NavigatorContentViewController& navigator = *p.navigator.lazyContent().obtain();
  navigator.onJump(42);
  navigator.onOpenFile(p.dir / "a.txt");
  EXPECT_EQ(p.jumps, std::vector<int64_t>{42});
  EXPECT_EQ(p.opened, std::vector<std::filesystem::path>{p.dir / "a.txt"});

  // Revealing makes the content and opens its Folder section even before any folder.
  p.defaults->set(NavigatorContentViewController::kFolderCollapsedKey, true);
  p.navigator.discardContent();
  p.navigator.revealFolder(p.dir / "a.txt");
  ASSERT_NE(p.navigator.lazyContent().existing(), nullptr);
  EXPECT_FALSE(p.navigator.lazyContent().existing()->folderSection()->isCollapsed());
  EXPECT_EQ(p.defaults->boolean(NavigatorContentViewController::kFolderCollapsedKey), false);

  ShellRunContentViewController& shell = *p.shell.lazyContent().obtain();
  p.calls = 0;
  EXPECT_EQ(shell.workingDirectory(), p.dir.path());
  shell.insertOutput("x", [](bool) {});
  EXPECT_EQ(shell.captureOutputDestination(), nullptr);
  EXPECT_EQ(p.calls, 3);
}

TEST(PanelDescriptorsTest, HidingTheAssistantStopsItsReplyAndAResetOneStartsEmpty) {
  Panels p;
  AIChatContentViewController& chat = *p.assistant.lazyContent().obtain();
  chat.input()->setText("What is this?");
  chat.sendTapped();
  ASSERT_TRUE(chat.session().isStreaming());
  p.assistant.didHide();
  EXPECT_FALSE(chat.session().isStreaming());
  ASSERT_EQ(p.provider->sent.size(), 1u);
  EXPECT_TRUE(p.provider->sent[0].handle->cancelled);

  // Hidden without a reply running, nothing changes; a discarded chat is built anew, empty.
  const size_t turns = chat.turnViews().size();
  p.assistant.didHide();
  EXPECT_EQ(chat.turnViews().size(), turns);
  QPointer<AIChatContentViewController> old(&chat);
  p.assistant.discardContent();
  EXPECT_FALSE(old);
  EXPECT_TRUE(p.assistant.lazyContent().obtain()->turnViews().empty());
}

namespace {

// The contrast of two colours as the web's accessibility guidelines measure it, 1 to 21; a
// translucent text colour is taken as it shows over the background.
double contrast(QColor text, QColor background) {
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto luminance = [&](const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double a = text.alphaF();
  text = QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                          float(text.greenF() * a + background.greenF() * (1 - a)),
                          float(text.blueF() * a + background.blueF() * (1 - a)));
  const double l1 = luminance(text), l2 = luminance(background);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

}  // namespace

// Whatever theme came before, every panel shows its text on the background of the theme now in
// effect, as the application's palette now is: nothing keeps a colour of the theme before.
TEST(PanelDescriptorsTest, EveryPairOfThemesLeavesEveryPanelReadable) {
  test::ThemeSources theme;
  // As in the program: the application takes each theme's appearance before any view hears of it.
  NotificationCenter::Token appearance = NotificationCenter::defaultCenter().addObserver(
      std::string(kThemeChangedNotification), [](const Notification&) { ApplicationAppearance::apply(); });
  struct Restore {
    ~Restore() {
      QApplication::setPalette(QPalette());
      QCoreApplication::sendPostedEvents();
    }
  } restore;

  QWidget window;
  auto* row = new QHBoxLayout(&window);
  Panels p;
  NavigatorContentViewController& navigator = *p.navigator.lazyContent().obtain();
  navigator.setFolderRoot(p.dir.path(), nullptr);
  navigator.setOutline({std::make_shared<OutlineNode>("main", 0, 0)});
  p.sql.willShow();
  QueryContentViewController& sql = *p.sql.lazyContent().existing();
  sql.runQuery();
  ASSERT_EQ(p.executor->held.size(), 1u);
  p.executor->held[0]();
  p.inspector.willShow();
  for (QWidget* content :
       std::initializer_list<QWidget*>{&navigator, &sql, p.inspector.lazyContent().existing(),
                                       p.shell.lazyContent().obtain(), p.assistant.lazyContent().obtain()})
    row->addWidget(content);
  window.resize(1600, 600);
  window.show();

  // The inspector's one value, "a.txt", in the rows it shows now.
  auto inspectorValue = [](KeyValuePanelView& panel) -> PanelLabel* {
    for (QWidget* view : panel.arrangedViews())
      for (PanelLabel* label : view->findChildren<PanelLabel*>())
        if (label->fullText() == "a.txt") return label;
    return nullptr;
  };
  auto settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  };
  // What each panel shows its text on: the text's colour, its background's, and the colour the
  // theme gives that background where it stands now.
  struct Shown {
    std::string what;
    QColor text;
    QColor background;
    QColor themed;
  };
  auto shown = [&] {
    const ThemePalette& palette = Theme::palette();
    auto tree = [&](const char* what, QTreeView* view) {
      QWidget* viewport = view->viewport();
      return Shown{what, view->palette().color(QPalette::Text), viewport->palette().color(viewport->backgroundRole()),
                   ThemeColors::resolve(palette.backgroundColor, viewport)};
    };
    auto field = [&](const char* what, QAbstractScrollArea* area) {
      QWidget* viewport = area->viewport();
      return Shown{what, area->palette().color(QPalette::Text), viewport->palette().color(viewport->backgroundRole()),
                   ThemeColors::resolve(palette.backgroundColor, area)};
    };
    ShellRunContentViewController& shell = *p.shell.lazyContent().existing();
    AIChatContentViewController& chat = *p.assistant.lazyContent().existing();
    QAbstractItemModel& rows = *sql.resultsTable()->model();
    QWidget* results = sql.resultsTable()->viewport();
    KeyValuePanelView& inspector = *p.inspector.lazyContent().existing()->panel();
    return std::vector<Shown>{
        tree("the navigator's folder tree", navigator.folderVC()->outlineView()),
        tree("the navigator's outline", navigator.outlineVC()->outlineView()),
        field("the SQL panel's editor", sql.sqlTextView()),
        Shown{"the SQL panel's results", rows.data(rows.index(0, 0), Qt::ForegroundRole).value<QColor>(),
              results->palette().color(results->backgroundRole()),
              ThemeColors::resolve(palette.backgroundColor, sql.resultsTable())},
        Shown{"the SQL panel's schema line", sql.schemaLabel()->palette().color(QPalette::WindowText),
              sql.backgroundColor(), ThemeColors::resolve(palette.backgroundColor, &sql)},
        field("the shell's command", shell.inputView()),
        Shown{"the inspector's value", inspectorValue(inspector)->palette().color(QPalette::WindowText),
              inspector.backgroundColor(), ThemeColors::resolve(palette.backgroundColor, &inspector)},
        Shown{"the assistant's egress line", chat.egressLabel()->palette().color(QPalette::WindowText),
              chat.backgroundColor(), ThemeColors::resolve(palette.backgroundColor, &chat)},
    };
  };

  for (ThemePreset from : kAllThemePresets) {
    for (ThemePreset to : kAllThemePresets) {
      theme.use(from);
      settle();
      theme.use(to);
      settle();
      for (const Shown& s : shown()) {
        const std::string pair = std::string(toString(from)) + " then " + std::string(toString(to)) + ": " + s.what;
        EXPECT_EQ(s.background.name(QColor::HexArgb).toStdString(), s.themed.name(QColor::HexArgb).toStdString())
            << pair;
        EXPECT_GE(contrast(s.text, s.background), 3.0)
            << pair << ", text " << s.text.name().toStdString() << " on " << s.background.name().toStdString();
      }
    }
  }
}
