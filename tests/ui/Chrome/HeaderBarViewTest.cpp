/*
 * Shows a header bar in a window, feeds it document, save, disk, connection and breadcrumb state
 * through its setters, and reads the result back from its labels and pills. Clicks travel the
 * other way: a mouse click on a pill or segment should reach the callback the test has set, and
 * local counters show whether it did. Several tests repeat a click with only the clickable flag
 * changed, so a callback that is set is not by itself enough. Accessibility roles are checked
 * along with clicks, since they must change together.
 */
#include "ui/Chrome/HeaderBarView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/SymbolView.h"
#include "ui/Chrome/TagPillButton.h"

using namespace quarn;

namespace {

// The layout gives the header its width, and the window owns it. The window is shown because
// visibility checks on the pills need shown ancestors.
struct HeaderWindow {
  HeaderWindow() {
    window.resize(900, 40);
    auto* layout = new QVBoxLayout(&window);
    header = new HeaderBarView(&window);
    layout->addWidget(header);
    window.show();
  }
  QWidget window;
  HeaderBarView* header;
};

// Reads what a pill tells assistive tools it is: Button while it can be clicked, StaticText while
// it only informs.
QAccessible::Role roleOf(TagPillButton* pill) { return QAccessible::queryAccessibleInterface(pill)->role(); }

// Flattens the breadcrumb into strings in layout order, with buttons in square brackets and labels
// bare, so one comparison covers order, texts and which parts can be clicked.
std::vector<QString> breadcrumbTexts(const HeaderBarView& header) {
  std::vector<QString> texts;
  QLayout* layout = header.accessoryStack()->layout();
  for (int index = 0; index < layout->count(); ++index) {
    // Null for a spacer or nested layout; both casts then give null and the item is left out.
    QWidget* item = layout->itemAt(index)->widget();
    if (auto* button = qobject_cast<QPushButton*>(item)) texts.push_back("[" + button->text() + "]");
    if (auto* label = qobject_cast<QLabel*>(item)) texts.push_back(label->text());
  }
  return texts;
}

}  // namespace

TEST(HeaderBarViewTest, StartsWithThePlaceholder) {
  HeaderWindow shown;
  HeaderBarView* header = shown.header;
  EXPECT_EQ(header->height(), HeaderBarView::kHeight);
  EXPECT_EQ(HeaderBarView::kHeight, 32);
  EXPECT_EQ(header->iconView()->symbol(), "doc");
  EXPECT_EQ(header->nameLabel()->text(), "No document");
  EXPECT_EQ(header->nameLabel()->colorRole(), SystemColor::secondaryLabel);
  EXPECT_FALSE(header->dirtyDot()->isVisible());
  EXPECT_EQ(header->pathLabel()->text(), "");
  for (TagPillButton* pill : {header->connectionPill(), header->diskPill(), header->typePill(), header->statePill()}) {
    EXPECT_FALSE(pill->isVisible());
  }
  EXPECT_TRUE(breadcrumbTexts(*header).empty());
}

TEST(HeaderBarViewTest, DocumentNameFolderAndTypePill) {
  HeaderWindow shown;
  HeaderBarView* header = shown.header;
  // Built from the real home folder, so the label can be checked for the short "~/logs" on any
  // machine while the tooltip keeps the full path.
  const std::string folder = QDir::homePath().toStdString() + "/logs";
  header->setDocument("big.log", folder, "Plain Text");
  EXPECT_EQ(header->iconView()->symbol(), "doc.text");
  EXPECT_EQ(header->nameLabel()->text(), "big.log");
  EXPECT_EQ(header->nameLabel()->colorRole(), SystemColor::label);
  EXPECT_EQ(header->pathLabel()->text(), "~/logs");
  EXPECT_EQ(header->pathLabel()->toolTip(), QString::fromStdString(folder));

  TagPillButton* type = header->typePill();
  EXPECT_TRUE(type->isVisible());
  EXPECT_EQ(type->title(), "Plain Text");
  EXPECT_EQ(type->symbol(), "curlybraces");
  EXPECT_EQ(type->toolTip(),
            "Document type: Plain Text · encoding: UTF-8 — click to reopen with another encoding or "
            "convert to UTF-8");
  header->setEncodingSuffix("Latin-1");
  // The suffix joins the type name and must not pile up: clearing it below brings back the bare
  // "Plain Text".
  EXPECT_EQ(type->title(), "Plain Text · Latin-1");
  header->setEncodingSuffix(std::nullopt);
  EXPECT_EQ(type->title(), "Plain Text");

  // The type pill is a button only once the window gives it a handler; the bar's own action is
  // always set, so it reads the handler of the moment.
  int typeClicks = 0;
  // Sent before any handler exists, so it must do nothing. Of the two clicks only the second
  // counts, which gives 1.
  QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(5, 5));
  header->onTypeClick = [&] { ++typeClicks; };
  QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(typeClicks, 1);
  EXPECT_EQ(roleOf(type), QAccessible::Button);
}

TEST(HeaderBarViewTest, StatePillAndDirtyDot) {
  HeaderWindow shown;
  HeaderBarView* header = shown.header;
  header->setDocument("a.txt", "/srv", "Plain Text");
  int saves = 0;
  header->onStateClick = [&] { ++saves; };
  TagPillButton* state = header->statePill();

  // Modified while the window refuses saving: the dot in the pill and by the name, no click.
  header->setState(SaveState::modified, false);
  EXPECT_TRUE(state->isVisible());
  EXPECT_EQ(state->title(), "Modified");
  EXPECT_TRUE(state->showsDot());
  EXPECT_EQ(state->tint(), PillTint::systemOrange);
  EXPECT_TRUE(header->dirtyDot()->isVisible());
  EXPECT_EQ(state->toolTip(), "Document has unsaved changes — click to save");
  EXPECT_EQ(roleOf(state), QAccessible::StaticText);
  // As static text the pill reports its title as its value. Once it becomes a button the value is
  // empty, as checked further down.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(state)->text(QAccessible::Value), "Modified");
  QTest::mouseClick(state, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(saves, 0);

  // Same state, only the flag differs, so the change from 0 to 1 save comes from the flag alone.
  header->setState(SaveState::modified, true);
  EXPECT_EQ(roleOf(state), QAccessible::Button);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(state)->text(QAccessible::Value), "");
  QTest::mouseClick(state, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(saves, 1);

  // Saved is never clickable, whatever the window allows.
  header->setState(SaveState::saved, true);
  EXPECT_FALSE(header->dirtyDot()->isVisible());
  EXPECT_FALSE(state->isActionable());
  QTest::mouseClick(state, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(saves, 1);

  header->setState(SaveState::conflict, true);
  EXPECT_EQ(state->tint(), PillTint::systemRed);
  EXPECT_TRUE(header->dirtyDot()->isVisible());
  // A conflict uses the same callback as a modified document, so the count goes from 1 to 2.
  QTest::mouseClick(state, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(saves, 2);
}

TEST(HeaderBarViewTest, DiskAndConnectionPills) {
  HeaderWindow shown;
  HeaderBarView* header = shown.header;
  header->setDocument("a.txt", "/srv", "Plain Text");
  int reloads = 0;
  header->onDiskChangeClick = [&] { ++reloads; };
  TagPillButton* disk = header->diskPill();

  // The callback is already set, but false keeps the pill from being clicked: it informs without
  // offering a reload.
  header->setDiskChange(DiskChangeStatus::changed(), false);
  EXPECT_TRUE(disk->isVisible());
  EXPECT_TRUE(disk->showsDot());
  EXPECT_EQ(disk->toolTip(), "This file changed on disk and has not been loaded — click to reload");
  QTest::mouseClick(disk, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(reloads, 0);
  header->setDiskChange(DiskChangeStatus::changed(), true);
  QTest::mouseClick(disk, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(reloads, 1);
  // In sync hides the pill even though the flag says it may be clicked.
  header->setDiskChange(DiskChangeStatus::inSync(), true);
  EXPECT_FALSE(disk->isVisible());

  header->setConnection("build-01 · no agent", HeaderBarView::ConnectionStatus::connected);
  EXPECT_TRUE(header->connectionPill()->isVisible());
  // The bar adds the "SSH · " prefix itself; callers pass only the rest.
  EXPECT_EQ(header->connectionPill()->title(), "SSH · build-01 · no agent");
  EXPECT_EQ(header->connectionPill()->toolTip(), "Remote connection over SSH — click to disconnect or reconnect");
  // An empty name hides the pill, whatever the status says.
  header->setConnection("", HeaderBarView::ConnectionStatus::connected);
  EXPECT_FALSE(header->connectionPill()->isVisible());
}

TEST(HeaderBarViewTest, BreadcrumbSegmentsJumpToTheirOffsets) {
  HeaderWindow shown;
  HeaderBarView* header = shown.header;
  std::vector<int64_t> jumps;
  // 5'000'000'000 does not fit in 32 bits, so an offset narrowed anywhere on the way to the
  // callback would come back different.
  header->setBreadcrumb({{"root", 0}, {"items", 14}, {"[3]", 5'000'000'000}},
                        [&](int64_t offset) { jumps.push_back(offset); });
  // The last segment is itself named "[3]", hence the double brackets.
  EXPECT_EQ(breadcrumbTexts(*header), (std::vector<QString>{"[root]", "›", "[items]", "›", "[[3]]"}));
  QLayout* layout = header->accessoryStack()->layout();
  // Separators take up layout slots too, so segment n sits at index 2n: the third segment, n = 2,
  // is item 4.
  QTest::mouseClick(qobject_cast<QPushButton*>(layout->itemAt(4)->widget()), Qt::LeftButton);
  EXPECT_EQ(jumps, std::vector<int64_t>{5'000'000'000});

  // A jump that rebuilds the breadcrumb from inside the click.
  header->setBreadcrumb({{"one", 7}}, [&](int64_t offset) {
    jumps.push_back(offset);
    header->setBreadcrumb({{"two", 9}}, [](int64_t) {});
  });
  // Uses the layout pointer fetched before the rebuild, so setBreadcrumb has to refill the same
  // layout rather than install a new one.
  QTest::mouseClick(qobject_cast<QPushButton*>(layout->itemAt(0)->widget()), Qt::LeftButton);
  // Only 7 is added: the new segment's offset 9 must not be reported by the click that created it.
  EXPECT_EQ(jumps, (std::vector<int64_t>{5'000'000'000, 7}));
  EXPECT_EQ(breadcrumbTexts(*header), std::vector<QString>{"[two]"});
  // With no segments there is nothing to click, so a null callback is allowed.
  header->setBreadcrumb({}, nullptr);
  EXPECT_TRUE(breadcrumbTexts(*header).empty());
}
