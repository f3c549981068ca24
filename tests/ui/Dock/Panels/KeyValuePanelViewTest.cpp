#include "ui/Dock/Panels/KeyValuePanelView.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <set>

#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"
#include "ui/Dock/Panels/InspectorContentViewController.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/PerfDashboardContentViewController.h"
#include "ui/Dock/Panels/SectionHeader.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

KeyValueSections inspectorSections() {
  return {{{"Document", {{"Name", "orders.csv"}, {"Size", "1,024 bytes"}}},
           {"Storage", {{"Provider", "Local file"}, {"Save", "Atomic streaming"}}},
           {"State", {{"Modified", "no"}}}}};
}

struct Defaults {
  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> store = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
};

// The panel's arranged views as text: "[TITLE]" for a header, "label=value" for a row.
std::vector<std::string> shown(const KeyValuePanelView& panel) {
  std::vector<std::string> lines;
  for (QWidget* view : panel.arrangedViews()) {
    if (auto* header = qobject_cast<SectionHeader*>(view)) {
      lines.push_back("[" + header->label()->fullText().toStdString() + (header->isExpanded() ? "" : " +") + "]");
      continue;
    }
    const auto labels = view->findChildren<PanelLabel*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(labels.size(), 2);
    if (labels.size() == 2)
      lines.push_back(labels[0]->fullText().toStdString() + "=" + labels[1]->fullText().toStdString());
  }
  return lines;
}

SectionHeader* header(const KeyValuePanelView& panel, const QString& upperTitle) {
  for (QWidget* view : panel.arrangedViews()) {
    auto* found = qobject_cast<SectionHeader*>(view);
    if (found && found->label()->fullText() == upperTitle) return found;
  }
  return nullptr;
}

}  // namespace

// The same figures again leave every view where it was; other figures rebuild; none shows the
// panel's message instead of the sections.
TEST(KeyValuePanelViewTest, RebuildsOnlyWhenTheSectionsDiffer) {
  Defaults defaults;
  KeyValuePanelView panel(defaults.store);
  panel.resize(320, 400);
  panel.show();
  EXPECT_TRUE(panel.emptyLabel()->isVisible());
  EXPECT_EQ(panel.emptyLabel()->fullText(), "No data.");
  EXPECT_FALSE(panel.scroll()->isVisible());

  panel.update(inspectorSections());
  const std::vector<QWidget*> first = panel.arrangedViews();
  EXPECT_EQ(shown(panel),
            (std::vector<std::string>{"[DOCUMENT]", "Name=orders.csv", "Size=1,024 bytes", "[STORAGE]",
                                      "Provider=Local file", "Save=Atomic streaming", "[STATE]", "Modified=no"}));
  EXPECT_FALSE(panel.emptyLabel()->isVisible());
  EXPECT_TRUE(panel.scroll()->isVisible());

  panel.update(inspectorSections());
  EXPECT_EQ(panel.arrangedViews(), first);

  KeyValueSections changed = inspectorSections();
  changed.sections[2].rows[0].value = "yes";
  panel.update(changed);
  EXPECT_NE(panel.arrangedViews(), first);
  EXPECT_EQ(shown(panel).back(), "Modified=yes");

  panel.update(std::nullopt);
  EXPECT_TRUE(panel.arrangedViews().empty());
  EXPECT_TRUE(panel.emptyLabel()->isVisible());
  EXPECT_FALSE(panel.scroll()->isVisible());
}

// A value too long for its column is shortened in the middle, keeps the whole text as its tool tip
// and can be selected; its label sits in the fixed 116-wide column.
TEST(KeyValuePanelViewTest, LongValuesAreElidedInTheMiddle) {
  Defaults defaults;
  KeyValuePanelView panel(defaults.store);
  panel.resize(260, 300);
  panel.show();
  const std::string location = "/home/someone/projects/very/deep/folder/structure/with/many/levels/data";
  panel.update(KeyValueSections{{{"Document", {{"Location", location}}}}});
  QCoreApplication::processEvents();

  const auto labels = panel.arrangedViews().at(1)->findChildren<PanelLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->width(), KeyValuePanelView::kLabelWidth);
  PanelLabel* value = labels[1];
  EXPECT_EQ(value->toolTip().toStdString(), location);
  EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
  const QString shownText = value->text();
  ASSERT_TRUE(shownText.contains(QChar(0x2026))) << shownText.toStdString();
  EXPECT_TRUE(shownText.startsWith("/home")) << shownText.toStdString();
  EXPECT_TRUE(shownText.endsWith("data")) << shownText.toStdString();
  EXPECT_LE(value->fontMetrics().horizontalAdvance(shownText), value->contentsRect().width());
}

// The labels' column is as wide as the panel's widest label, so no label is cut, and one column
// for all sections, collapsed ones included.
TEST(KeyValuePanelViewTest, LabelsAreNeverCut) {
  Defaults defaults;
  defaults.store->set(KeyValuePanelView::collapsedKey("perf", "Timing"), true);
  KeyValuePanelView panel(defaults.store);
  panel.persistenceKey = "perf";
  panel.resize(260, 400);
  panel.show();
  const KeyValueSections sections{{{"Process", {{"Resident memory", "58.3 MB"}}},
                                   {"Document", {{"File size", "12 bytes"}, {"Indexed lines", "1,234,567"}}},
                                   {"Timing", {{"Open \u2192 ready", "151.4 ms"}, {"Index scan", "330 ms"}}},
                                   {"Highlighting", {{"Last grammar", "YAML"}, {"Grammar dlopen", "0.4 ms"}}}}};
  panel.update(sections);
  QCoreApplication::processEvents();

  std::set<int> widths;
  int rows = 0;
  QFont labelFont;
  for (QWidget* view : panel.arrangedViews()) {
    const auto labels = view->findChildren<PanelLabel*>(Qt::FindDirectChildrenOnly);
    if (labels.size() != 2) continue;
    ++rows;
    EXPECT_EQ(labels[0]->text(), labels[0]->fullText());
    widths.insert(labels[0]->width());
    labelFont = labels[0]->font();
  }
  EXPECT_EQ(rows, 5);
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_GE(*widths.begin(), QFontMetrics(labelFont).horizontalAdvance(QString::fromUtf8("Open \u2192 ready")));
}

// Collapsing "Storage" in the inspector stores it for that panel, a new inspector (another window,
// a relaunch) shows it collapsed, and the performance panel's section of the same title stays
// open. A click on the triangle toggles once, as does a click anywhere on the header.
TEST(KeyValuePanelViewTest, CollapsedSectionsPersistPerPanel) {
  Defaults defaults;
  auto inspector = std::make_unique<InspectorContentViewController>(defaults.store);
  inspector->resize(300, 400);
  inspector->show();
  inspector->panel()->update(inspectorSections());
  EXPECT_EQ(inspector->panel()->emptyLabel()->fullText(), "No document.");

  SectionHeader* storage = header(*inspector->panel(), "STORAGE");
  ASSERT_NE(storage, nullptr);
  QTest::mouseClick(storage, Qt::LeftButton, {}, QPoint(storage->width() - 20, storage->height() / 2));
  EXPECT_EQ(defaults.store->boolean("panel.inspector.Storage.collapsed"), true);
  EXPECT_EQ(shown(*inspector->panel()), (std::vector<std::string>{"[DOCUMENT]", "Name=orders.csv", "Size=1,024 bytes",
                                                                  "[STORAGE +]", "[STATE]", "Modified=no"}));

  InspectorContentViewController another(defaults.store);
  another.panel()->update(inspectorSections());
  EXPECT_FALSE(header(*another.panel(), "STORAGE")->isExpanded());

  PerfDashboardContentViewController perf(defaults.store);
  EXPECT_EQ(perf.panel()->emptyLabel()->fullText(), "No document.");
  perf.panel()->update(inspectorSections());
  EXPECT_TRUE(header(*perf.panel(), "STORAGE")->isExpanded());

  // The triangle of the rebuilt header opens it again, once.
  storage = header(*inspector->panel(), "STORAGE");
  QTest::mouseClick(storage->disclosure(), Qt::LeftButton);
  EXPECT_EQ(defaults.store->boolean("panel.inspector.Storage.collapsed"), false);
  EXPECT_TRUE(header(*inspector->panel(), "STORAGE")->isExpanded());
  EXPECT_EQ(shown(*inspector->panel()).size(), 8u);
  // The clicked header goes once the event loop is back; nothing is left behind.
  inspector.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sampling shows the figures at once and once a second from then on, with one timer however often
// it is started; hiding stops the samples (the timer goes, so nothing is left to fire) and showing
// the panel again resumes them at once.
TEST(KeyValuePanelViewTest, PerformanceSamplingRunsOneTimerWhileShown) {
  Defaults defaults;
  PerfDashboardContentViewController perf(defaults.store);
  int samples = 0;
  perf.provider = [&]() -> std::optional<KeyValueSections> {
    ++samples;
    return KeyValueSections{{{"Process", {{"Resident memory", std::to_string(samples) + ".0 MB"}}}}};
  };
  perf.show();
  perf.startSampling();
  EXPECT_EQ(samples, 1);
  QTimer* timer = perf.timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_TRUE(timer->isActive());
  perf.startSampling();
  EXPECT_EQ(samples, 2);
  EXPECT_EQ(perf.timer(), timer);
  EXPECT_EQ(perf.findChildren<QTimer*>().size(), 1);

  ASSERT_TRUE(pumpUntil([&] { return samples >= 3; }));
  EXPECT_EQ(shown(*perf.panel()).back(), "Resident memory=" + std::to_string(samples) + ".0 MB");

  const QPointer<QTimer> running = perf.timer();
  perf.hide();
  EXPECT_EQ(perf.timer(), nullptr);
  EXPECT_TRUE(running.isNull());
  EXPECT_TRUE(perf.findChildren<QTimer*>().empty());
  const int hiddenAt = samples;

  perf.show();
  EXPECT_EQ(samples, hiddenAt + 1);
  ASSERT_NE(perf.timer(), nullptr);
  EXPECT_TRUE(perf.timer()->isActive());

  // Stopped by the dock, a panel shown again stays quiet until sampling is started.
  perf.stopSampling();
  perf.hide();
  perf.show();
  EXPECT_EQ(perf.timer(), nullptr);
  EXPECT_EQ(samples, hiddenAt + 1);
}
