/*
 * Tests the ribbon from its single controls up to the controller that decides when new views go on
 * screen. Commands supplies a registry whose answers a test can flip; the builder turns entries
 * and that registry into views, and the controller installs them in a strip when the layout key
 * differs from the last one. The controller tests reach the window only through FakeHost, so a
 * test changes a field there, refreshes, and looks at the installed views or the build count.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>

#include "Commands/CommandRegistry.h"
#include "Commands/RibbonModel.h"
#include "ui/Chrome/ChromeStyle.h"
#include "ui/Ribbon/LensRibbonView.h"
#include "ui/Ribbon/RibbonBuilder.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Ribbon/RibbonControls.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Ribbon/RibbonTestSupport.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
using Entry = RibbonEntry;
using Meaning = RibbonIconButton::ActiveMeaning;

namespace {

QColor accent(const QWidget* widget, double alpha = 1) {
  QColor color = ThemeColors::surroundingPalette(widget).color(QPalette::Active, QPalette::Highlight);
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

// Sends the enter or leave event straight to the widget. sendEvent delivers before it returns, so
// the hover state can be checked on the next line without a real pointer or an event loop.
void hover(QWidget* widget, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

// Commands whose enabled and on states the test flips, and how often each ran.
struct Commands {
  // Shared because a FakeHost holds the same registry, and a test can take it away from the host
  // and hand it back.
  std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
  std::map<std::string, bool> enabled;
  std::map<std::string, bool> on;
  std::map<std::string, int> runs;

  // Registers a command whose closures read the maps at the time of the call, so flipping
  // enabled[id] later changes the answer without registering again. The closures keep this
  // object's address: it must stay in place for as long as the registry is used. Only a toggle
  // gets an isOn, and the command starts enabled and off.
  void add(const std::string& id, bool toggle = false, std::optional<std::string> symbol = std::nullopt) {
    enabled[id] = true;
    Command command{.id = CommandID(id), .title = "Title " + id, .symbolName = std::move(symbol)};
    command.isEnabled = [this, id] { return enabled[id]; };
    if (toggle) command.isOn = [this, id] { return on[id]; };
    command.run = [this, id] { ++runs[id]; };
    registry->registerCommand(command);
  }
};

}  // namespace

TEST(RibbonControlsTest, TintFillAndAccessibilityFollowTheButtonsState) {
  struct Case {
    const char* name;
    Meaning meaning;
    bool enabled;
    bool active;
    bool hovering;
    const char* tint;  // "tertiary", "accent", "secondary"
    const char* fill;  // "", "accent", "hover"
    const char* value;
    bool selected;
  };
  // The cases fix an order of precedence: disabled wins over active, and active over hovering. So
  // a disabled toggle that is on turns tertiary and loses its fill, but still reports "1", and the
  // chosen lens keeps its accent fill under the pointer.
  const std::vector<Case> cases = {
      {"a plain command", Meaning::action, true, false, false, "secondary", "", "", false},
      {"a hovered command", Meaning::action, true, false, true, "secondary", "hover", "", false},
      {"a disabled hovered command", Meaning::action, false, false, true, "tertiary", "", "", false},
      {"a toggle that is on", Meaning::toggle, true, true, false, "accent", "accent", "1", false},
      {"a toggle that is off", Meaning::toggle, true, false, false, "secondary", "", "0", false},
      {"a disabled toggle that is on", Meaning::toggle, false, true, true, "tertiary", "", "1", false},
      {"the chosen lens", Meaning::selection, true, true, true, "accent", "accent", "1", true},
      {"another lens", Meaning::selection, true, false, false, "secondary", "", "0", false},
  };
  for (const Case& c : cases) {
    RibbonIconButton button;
    button.setActiveMeaning(c.meaning);
    button.setActive(c.active);
    button.setEnabled(c.enabled);
    hover(&button, c.hovering);
    EXPECT_EQ(button.size(), QSize(30, 30)) << c.name;

    const std::map<std::string, QColor> tints = {
        {"tertiary", ChromeStyle::color(SystemColor::tertiaryLabel, &button)},
        {"accent", accent(&button)},
        {"secondary", ChromeStyle::color(SystemColor::secondaryLabel, &button)}};
    EXPECT_EQ(button.tint(), tints.at(c.tint)) << c.name;
    // No colour means that nothing is filled, which is different from a transparent colour.
    const std::map<std::string, std::optional<QColor>> fills = {
        {"", std::nullopt},
        {"accent", accent(&button, 0.16)},
        {"hover", ChromeStyle::color(SystemColor::label, &button, 0.09)}};
    EXPECT_EQ(button.fill(), fills.at(c.fill)) << c.name;

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr) << c.name;
    // A plain command has an empty value, since it has no state to read out. The selected flag is
    // kept for the selection meaning: a toggle that is on reports "1" but is not selected.
    EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), c.value) << c.name;
    EXPECT_EQ(accessible->state().selected, c.selected) << c.name;
    hover(&button, false);
    EXPECT_FALSE(button.isHovering()) << c.name;
  }
}

TEST(RibbonControlsTest, TheMoreMenuReadsItsStatesWhenItOpensAndRunsOnlyAnEnabledCommand) {
  Commands commands;
  commands.add("a");
  commands.add("b", true);
  int actions = 0;
  RibbonOverflowButton more({*commands.registry->command("a"), *commands.registry->command("b")},
                            [&] { ++actions; });
  EXPECT_EQ(more.toolTip(), "More");
  // Both commands are enabled and neither is on, so a plain command and a toggle that is off give
  // equal states.
  EXPECT_EQ(more.foldedItemStates(),
            (std::vector<RibbonActiveState>{RibbonActiveState::button(false, true), RibbonActiveState::button(false, true)}));
  more.show();
  // The actions are fetched once and used through both openings, so the test also relies on the
  // menu updating its items in place instead of making new ones.
  const QList<QAction*> items = more.overflowMenu()->actions();
  ASSERT_EQ(items.size(), 2);

  // Disabled and switched on after the ribbon was built: the menu shows it when it opens.
  commands.enabled["a"] = false;
  commands.on["b"] = true;
  // The command is already disabled, but the item still shows the old state because the menu has
  // not been opened since.
  EXPECT_TRUE(items[0]->isEnabled());
  QTest::mouseClick(&more, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return more.overflowMenu()->isVisible(); }));
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_TRUE(items[1]->isChecked());
  more.overflowMenu()->hide();

  // Chosen all the same (a stale menu), it runs nothing; enabled again, it runs and tells.
  items[0]->trigger();
  EXPECT_EQ(commands.runs["a"], 0);
  EXPECT_EQ(actions, 0);
  commands.enabled["a"] = true;
  // Enabling the command does not touch the item by itself; the menu has to open again before the
  // item can be triggered.
  QTest::mouseClick(&more, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return more.overflowMenu()->isVisible(); }));
  EXPECT_TRUE(items[0]->isEnabled());
  more.overflowMenu()->hide();
  items[0]->trigger();
  EXPECT_EQ(commands.runs["a"], 1);
  EXPECT_EQ(actions, 1);
}

TEST(RibbonControlsTest, TheStripNoticesAWidthChangeOnceAndEmptyItemsLeaveItEmpty) {
  LensRibbonView strip;
  int notices = 0;
  strip.onAvailableWidthChange = [&] { ++notices; };
  strip.resize(300, 40);
  strip.show();
  // Showing the strip for the first time counts as a width change, so the later counts start from
  // 1.
  ASSERT_TRUE(pumpUntil([&] { return notices == 1; }));
  // Several layouts before the notice is delivered give one notice.
  strip.resize(301, 40);
  strip.resize(320, 40);
  strip.resize(340, 40);
  // The notice arrives through the event loop, not within resize(). The second pass picks up a
  // notice that was only queued during the first.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(notices, 2);
  strip.resize(340, 60);
  QApplication::processEvents();
  EXPECT_EQ(notices, 2) << "only the width counts";

  auto* separator = new RibbonSeparator;
  EXPECT_EQ(separator->size(), QSize(13, 24));
  strip.setItems({new QWidget, separator}, {new QWidget});
  EXPECT_EQ(strip.leadingItems().size(), 2u);
  strip.setItems({}, {});
  EXPECT_TRUE(strip.leadingItems().empty());
  EXPECT_TRUE(strip.trailingItems().empty());
}

TEST(RibbonBuilderTest, ButtonsShowTheirCommandsStateIconOrTitleAndAStaleClickRunsNothing) {
  Commands commands;
  commands.add("own.symbol", false, "magnifyingglass");
  commands.add("find.show");  // the ribbon's own table names its symbol
  commands.add("no.symbol");
  commands.add("bad.symbol", false, "no.such.symbol");
  commands.add("lock", true);
  // A disabled command still gets its button; it is shown disabled rather than left out.
  commands.enabled["no.symbol"] = false;
  commands.on["lock"] = true;
  int actions = 0;
  std::vector<DocumentViewMode> switched;
  // Without a width the builder falls back to a count of six commands. The five used here stay
  // below it, so nothing folds and the indexes used further down hold.
  RibbonBuilder builder{*commands.registry, {}, DocumentViewMode::table, nullptr, nullptr, 6, std::nullopt};
  builder.onAction = [&] { ++actions; };
  builder.onSwitch = [&](DocumentViewMode mode) { switched.push_back(mode); };
  const std::vector<RibbonLens> lenses = {{DocumentViewMode::text, "Text", "doc.plaintext"},
                                          {DocumentViewMode::table, "Table", "tablecells"}};
  RibbonViews views = builder.build({Entry::lensSwitch(lenses), Entry::command("own.symbol"), Entry::command("find.show"),
                                     Entry::command("no.symbol"), Entry::command("bad.symbol"), Entry::toggle("lock")});
  // Asserted, not just expected: the casts by index below are valid only if the views have exactly
  // this order.
  ASSERT_EQ(describeRibbon(views.leading), "lenses:Text:Table own.symbol find.show no.symbol bad.symbol lock");
  // Valid for indexes 1 to 5 only. Index 0 is the lens switch, a container whose buttons are found
  // as its children.
  auto button = [&](size_t index) { return static_cast<RibbonIconButton*>(views.leading[index]); };

  struct Expect {
    size_t index;
    std::string symbol;
    QString text;
    bool enabled;
    bool active;
  };
  // A symbol that cannot be resolved counts like none at all: "bad.symbol" falls back to its
  // title, just as "no.symbol" does. "find.show" was registered without a symbol and still gets
  // one.
  for (const Expect& e : std::vector<Expect>{{1, "magnifyingglass", "", true, false},
                                             {2, "magnifyingglass", "", true, false},
                                             {3, "", "Title no.symbol", false, false},
                                             {4, "", "Title bad.symbol", true, false},
                                             {5, "", "Title lock", true, true}}) {
    EXPECT_EQ(button(e.index)->symbolName(), e.symbol) << e.index;
    EXPECT_EQ(button(e.index)->text(), e.text) << e.index;
    EXPECT_EQ(button(e.index)->isEnabled(), e.enabled) << e.index;
    EXPECT_EQ(button(e.index)->isActive(), e.active) << e.index;
    EXPECT_EQ(button(e.index)->toolTip().toStdString(), "Title " + button(e.index)->commandID->rawValue);
  }
  const QList<RibbonIconButton*> lensButtons = views.leading[0]->findChildren<RibbonIconButton*>();
  ASSERT_EQ(lensButtons.size(), 2);
  EXPECT_FALSE(lensButtons[0]->isActive());
  EXPECT_TRUE(lensButtons[1]->isActive());
  EXPECT_TRUE(lensButtons[1]->isAccessibilitySelected());

  // A click runs the command as it is now: disabled since the build, nothing runs or is told.
  commands.enabled["find.show"] = false;
  // Calling the handler directly skips the button's own enabled state, which is still the one from
  // the build. That leaves the check inside the handler as the thing being tested.
  button(2)->onClick();
  EXPECT_EQ(commands.runs["find.show"], 0);
  EXPECT_EQ(actions, 0);
  button(1)->onClick();
  EXPECT_EQ(commands.runs["own.symbol"], 1);
  EXPECT_EQ(actions, 1);
  lensButtons[0]->onClick();
  EXPECT_EQ(switched, std::vector<DocumentViewMode>{DocumentViewMode::text});
  // These views were never handed to a strip, so the test has to dispose of them.
  discard(views);
}

TEST(RibbonBuilderTest, TheLeadingGroupIsFittedByCountOrByTheMeasuredWidthOfItsViews) {
  Commands commands;
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h", "t"}) commands.add(id);
  QWidget wide;
  wide.setFixedWidth(300);
  // The flexible space divides the groups: "t" after it goes to the trailing views, and the space
  // itself becomes no view in either.
  const std::vector<Entry> entries = {Entry::lensControls(), Entry::separator(), Entry::command("a"),
                                      Entry::command("b"),   Entry::command("c"), Entry::command("d"),
                                      Entry::command("e"),   Entry::command("f"), Entry::command("g"),
                                      Entry::command("h"),   Entry::flexibleSpace(), Entry::command("t")};
  struct Case {
    const char* name;
    std::optional<double> width;
    std::string leading;
  };
  const std::vector<Case> cases = {
      {"no width yet", std::nullopt, "control | a b c d e f More(Title g,Title h,)"},
      // 1000 − 20 − 30 − 20 = 930 takes 300 + 13 + 8 × 30 + 9 × 12 = 661.
      {"room for everything", 1000.0, "control | a b c d e f g h"},
      // Budget 560 − 70 = 490: the control and separator take 325, a and b 84 more, c would leave less than 58.
      {"a narrow strip", 560.0, "control | a b More(Title c,Title d,Title e,Title f,Title g,Title h,)"},
  };
  for (const Case& c : cases) {
    // With a width given, the count of six no longer matters: 1000 shows eight commands. At 560,
    // 490 − 325 − 84 leaves 81 after "b"; "c" with its gap takes 42 of that, and the remaining 39
    // is under 58.
    RibbonBuilder builder{*commands.registry, {&wide}, DocumentViewMode::table, nullptr, nullptr, 6, c.width};
    RibbonViews views = builder.build(entries);
    EXPECT_EQ(describeRibbon(views.leading), c.leading) << c.name;
    EXPECT_EQ(describeRibbon(views.trailing), "t") << c.name;
    RibbonLayoutKey key;
    RibbonViewStates::include(key, views);
    EXPECT_EQ(key.hasOverflow, c.leading.find("More") != std::string::npos) << c.name;
    // The count covers the views on the strip, including the control, the separator and the More
    // button, but not the folded commands: the narrow strip has five.
    EXPECT_EQ(key.leadingCount, int(views.leading.size())) << c.name;
    discard(views);
  }
}

namespace {

// A window as the ribbon sees it, every answer set by the test.
struct FakeHost : RibbonHost {
  bool enabled = true;
  std::shared_ptr<const CommandRegistry> registry;
  bool document = true;
  RibbonDocumentIdentity identity;
  bool dirty = false;
  bool selection = false;
  bool outline = false;
  DocumentViewMode mode = DocumentViewMode::table;
  std::vector<QWidget*> controls;
  // True only while the ribbon builds inside withCommandsScopedToWindow. A command can test it to
  // find out whether it was asked in the right context.
  bool scoped = false;

  bool ribbonEnabled() const override { return enabled; }
  std::shared_ptr<const CommandRegistry> commandRegistry() const override { return registry; }
  bool hasDocument() const override { return document; }
  RibbonDocumentIdentity documentIdentity() const override { return identity; }
  bool isDirty() const override { return dirty; }
  bool hasSelection() const override { return selection; }
  bool canFold() const override { return false; }
  bool hasOutline() const override { return outline; }
  RibbonDocType docType() const override { return RibbonDocType::csv; }
  DocumentViewMode viewMode() const override { return mode; }
  std::vector<RibbonLens> lenses = {{DocumentViewMode::text, "Text", "doc.plaintext"},
                                    {DocumentViewMode::table, "Table", "tablecells"}};
  std::vector<RibbonLens> availableLenses() override { return lenses; }
  // The same widgets are returned for both modes, so switching the lens does not change the
  // controls.
  std::vector<QWidget*> lensControls(DocumentViewMode) override { return controls; }
  void setViewMode(DocumentViewMode chosen) override { mode = chosen; }
  // Runs the build at once, between setting and clearing the flag. A build put off until later
  // would find the flag cleared and see its window-bound commands disabled.
  void withCommandsScopedToWindow(const std::function<void()>& build) override {
    scoped = true;
    build();
    scoped = false;
  }
};

// The table lens's ribbon over commands of the ribbon model's own names, in a shown window.
struct RibbonFixture {
  RibbonFixture() {
    for (const char* id : {"view.decreaseFontSize", "view.increaseFontSize", "file.toggleLock", "view.outline",
                           "view.shell", "view.inspector", "ai.toggleChat"})
      commands.add(id, true);
    // Enabled only while the ribbon builds for its window; an on-state only a menu item shows.
    commands.enabled["table.query"] = true;
    // Registered by hand because its enabled state also depends on the host. The closure looks
    // host up when it is called, so the pointer may still be null here, but it must be set before
    // the first build.
    commands.registry->registerCommand(
        {.id = "table.query",
         .title = "Title table.query",
         .isEnabled = [this] { return host->scoped && commands.enabled["table.query"]; },
         .isOn = [this] { return commands.on["table.query"]; },
         .run = [this] { ++commands.runs["table.query"]; }});
    auto owned = std::make_unique<FakeHost>();
    // The controller takes ownership of the host further down. This plain pointer stays for the
    // tests to change its fields, and is valid only as long as the controller lives.
    host = owned.get();
    host->registry = commands.registry;
    host->identity = {buffer, "/data/orders.csv"};
    combo = new QComboBox;
    combo->addItems({"one", "two"});
    field = new QLineEdit;
    host->controls = {combo, field};
    ribbon = std::make_unique<RibbonController>(std::move(owned), &window);
    window.resize(900, 100);
    // The strip gets its width by hand, so most of the controller tests can fit the ribbon without
    // showing the window.
    ribbon->strip()->setGeometry(0, 0, 900, 40);
  }
  std::vector<QWidget*> installed() const {
    std::vector<QWidget*> views = ribbon->strip()->leadingItems();
    for (QWidget* view : ribbon->strip()->trailingItems()) views.push_back(view);
    return views;
  }
  // Refreshes; true when new views went on screen.
  bool refreshInstalls() {
    // Compares the widgets' addresses, not their looks, so a new set of identical views counts as
    // an install. The old pointers are only compared and never followed, since their widgets may
    // be gone after the refresh.
    const std::vector<QWidget*> before = installed();
    ribbon->refresh();
    return installed() != before;
  }

  Commands commands;
  std::shared_ptr<int> buffer = std::make_shared<int>(0);
  QWidget window;
  FakeHost* host = nullptr;
  QComboBox* combo = nullptr;
  QLineEdit* field = nullptr;
  // Declared last and therefore destroyed first, while the window and the commands that the
  // controller and its host refer to still exist.
  std::unique_ptr<RibbonController> ribbon;
};

}  // namespace

TEST(RibbonControllerTest, NewViewsGoOnScreenOnlyWhenTheLayoutKeyChanged) {
  RibbonFixture f;
  EXPECT_TRUE(f.refreshInstalls());
  EXPECT_EQ(f.ribbon->height(), 40);
  EXPECT_EQ(describeRibbon(f.ribbon->strip()->leadingItems()),
            "lenses:Text:Table | control control | view.decreaseFontSize view.increaseFontSize | table.query");
  // The last leading view is "table.query", which answers enabled only while the host's scoped
  // flag is set.
  EXPECT_TRUE(f.ribbon->strip()->leadingItems().back()->isEnabled()) << "built with the window as the target";
  EXPECT_FALSE(f.refreshInstalls()) << "an identical refresh";
  // The second refresh did build its views, but their key matched the last one, so they were not
  // installed. The build count therefore says nothing about what went on screen.
  EXPECT_EQ(f.ribbon->buildCount(), 2);

  struct Change {
    const char* name;
    std::function<void()> change;
    bool installs;
  };
  auto freshBuffer = std::make_shared<int>(1);
  // The changes add up: each starts from the state the ones before it left, and must make a
  // difference on its own. What the user picks or types in the lens's controls is not part of the
  // key; otherwise a refresh would replace the field being typed in.
  const std::vector<Change> changes = {
      {"a command's enabled state", [&] { f.commands.enabled["table.query"] = false; }, true},
      {"a toggle's on-state", [&] { f.commands.on["view.shell"] = true; }, true},
      {"another buffer with the same path", [&] { f.host->identity.document = freshBuffer; }, true},
      {"the outline alone", [&] { f.host->outline = true; }, true},
      {"a pop-up of the lens", [&] { f.combo->setCurrentIndex(1); }, false},
      {"a field of the lens", [&] { f.field->setText("filter"); }, false},
      {"the lens", [&] { f.host->mode = DocumentViewMode::text; }, true},
  };
  for (const Change& c : changes) {
    c.change();
    EXPECT_EQ(f.refreshInstalls(), c.installs) << c.name;
  }
}

TEST(RibbonControllerTest, AFoldedCommandsOnStateReplacesTheViewsThatLookTheSame) {
  RibbonFixture f;
  // 350 − 20 − 223 for the trailing group − 20 leaves 87: the lens switch and every command folds.
  f.ribbon->strip()->setGeometry(0, 0, 350, 40);
  // Without the lens's controls, the lens switch is the only thing competing with the commands for
  // the 87.
  f.host->controls.clear();
  EXPECT_TRUE(f.refreshInstalls());
  EXPECT_EQ(describeRibbon(f.ribbon->strip()->leadingItems()),
            "lenses:Text:Table | More(Title view.decreaseFontSize,Title view.increaseFontSize,Title table.query,)");
  EXPECT_FALSE(f.refreshInstalls());
  // "table.query" is folded, so the strip reads the same before and after. Only its menu item
  // shows the on-state, and the key has to include it or the More button would keep the old one.
  f.commands.on["table.query"] = true;
  EXPECT_TRUE(f.refreshInstalls());
}

TEST(RibbonControllerTest, TheRibbonHidesWithoutSettingRegistryOrDocumentAndComesBackFresh) {
  struct Case {
    const char* name;
    // Called with false to take the thing away and with true to give it back.
    std::function<void(RibbonFixture&, bool)> set;
  };
  const std::vector<Case> cases = {
      {"switched off", [](RibbonFixture& f, bool on) { f.host->enabled = on; }},
      {"no document", [](RibbonFixture& f, bool on) { f.host->document = on; }},
      {"no registry",
       [](RibbonFixture& f, bool on) {
         f.host->registry = on ? f.commands.registry : std::shared_ptr<const CommandRegistry>();
       }},
  };
  for (const Case& c : cases) {
    RibbonFixture f;
    f.ribbon->refresh();
    ASSERT_EQ(f.ribbon->height(), 40) << c.name;
    c.set(f, false);
    f.ribbon->refresh();
    EXPECT_EQ(f.ribbon->height(), 0) << c.name;
    EXPECT_TRUE(f.ribbon->strip()->isHidden()) << c.name;
    // Hiding has to forget the last key. The state that returns is the same as before, so a
    // remembered key would match and no new views would be installed.
    EXPECT_FALSE(f.ribbon->tracker().lastKey.has_value()) << c.name;
    EXPECT_FALSE(f.ribbon->tracker().lastDirty.has_value()) << c.name;
    c.set(f, true);
    EXPECT_TRUE(f.refreshInstalls()) << c.name;
    EXPECT_EQ(f.ribbon->height(), 40) << c.name;
  }
  // Nothing to show at all (no known command, no lens control, one lens): hidden as well.
  RibbonFixture empty;
  empty.host->registry = std::make_shared<CommandRegistry>();
  empty.host->controls.clear();
  empty.ribbon->refresh();
  EXPECT_EQ(empty.ribbon->height(), 40) << "the lens switch shows";
  // A switch with a single lens offers no choice and is not shown, which leaves the ribbon without
  // content.
  empty.host->lenses.resize(1);
  empty.ribbon->refresh();
  EXPECT_EQ(empty.ribbon->height(), 0);
  EXPECT_TRUE(empty.ribbon->strip()->isHidden());
}

TEST(RibbonControllerTest, DirtyAndSelectionRefreshesBuildOnlyWhenTheirFlagChanged) {
  RibbonFixture f;
  f.ribbon->refreshIfDirtyChanged();
  // With no flag recorded yet, the first call builds even though the document is clean. That build
  // records the selection flag too, so the caret move below it adds nothing.
  EXPECT_EQ(f.ribbon->buildCount(), 1) << "nothing seen yet";
  f.ribbon->refreshIfDirtyChanged();
  f.ribbon->caretMoved();
  EXPECT_EQ(f.ribbon->buildCount(), 1);
  f.host->dirty = true;
  f.ribbon->refreshIfDirtyChanged();
  f.ribbon->refreshIfDirtyChanged();
  EXPECT_EQ(f.ribbon->buildCount(), 2);
  f.host->selection = true;
  f.ribbon->caretMoved();
  // Moving the caret again with the selection still present does not build: only the change
  // between having and not having one counts.
  f.ribbon->caretMoved();
  EXPECT_EQ(f.ribbon->buildCount(), 3);
}

TEST(RibbonControllerTest, AWidthChangeRefitsTheRibbonUnlessOneOfItsControlsHasTheFocus) {
  RibbonFixture f;
  f.window.show();
  // A widget reports focus only in an active window, so the window is activated and exposed before
  // the field can be tested.
  QApplication::setActiveWindow(&f.window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
  f.ribbon->refresh();
  ASSERT_TRUE(pumpUntil([&] { return f.field->isVisible(); }));
  // Showing the window and the first layout may have queued a width notice. It is delivered here,
  // so that it does not count against the number taken next.
  QApplication::processEvents();
  const int builds = f.ribbon->buildCount();

  f.field->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return f.field->hasFocus(); }));
  // A refit would replace the views while the user is typing in one of them.
  f.ribbon->strip()->setGeometry(0, 0, 700, 40);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(f.ribbon->buildCount(), builds) << "typing in the lens's field keeps its ribbon";

  f.field->clearFocus();
  // Losing the focus is not what this waits for; the new width of 600 brings the one further
  // build. The change to 700 was dropped and is not made up for with a build of its own.
  f.ribbon->strip()->setGeometry(0, 0, 600, 40);
  EXPECT_TRUE(pumpUntil([&] { return f.ribbon->buildCount() == builds + 1; }));
}
