/*
 * Exercises the diff view through its visible controls: it builds views from made-up hunks, clicks
 * buttons and tick boxes, and checks the set of positions that onApply receives. Positions are
 * indexes into the given hunks, and those beyond the 500 shown ones take part in the set although
 * they have no tick box. The remaining tests cover how the code lines are cut and coloured, and
 * that Return applies.
 */
#include "ui/Edits/DiffView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "UI/Theme.h"
#include "ui/Edits/EditsTestSupport.h"
#include "ui/Toolkit/ThemeColors.h"

using namespace quarn;
using quarn::test::buttonTitled;

namespace {

std::vector<DiffHunk> hunks(size_t count) {
  std::vector<DiffHunk> out;
  for (size_t k = 0; k < count; ++k) {
    out.push_back(DiffHunk{int64_t(k * 3 + 1), {int64_t(k * 10), int64_t(k * 10 + 4)}, "old", "new", int64_t(k)});
  }
  return out;
}

std::set<size_t> positions(size_t count) {
  std::set<size_t> out;
  for (size_t k = 0; k < count; ++k) out.insert(k);
  return out;
}

std::vector<QString> codeLines(const QWidget& view) {
  std::vector<QString> out;
  for (DiffCodeLine* line : view.findChildren<DiffCodeLine*>()) out.push_back(line->text());
  return out;
}

void click(const QWidget& view, const char* title) {
  QAbstractButton* button = buttonTitled(view, QString::fromUtf8(title));
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(button, nullptr) << title;
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

TEST(DiffViewTest, ShowsAtMostFiveHundredHunksAndCountsTheRest) {
  struct Case {
    size_t hunks;
    const char* note;
  };
  // 501 hunks leave one hidden and 502 leave two, which covers both the singular and the plural
  // wording, while exactly 500 must give no label at all.
  const Case cases[] = {
      {500, nullptr},
      {501, "\u2026 1 more change not shown \u2014 too large to preview. Apply still affects all."},
      {502, "\u2026 2 more changes not shown \u2014 too large to preview. Apply still affects all."},
  };
  for (const Case& c : cases) {
    DiffView view(hunks(c.hunks));
    ASSERT_EQ(view.checkboxes().size(), std::min<size_t>(c.hunks, 500)) << c.hunks;
    EXPECT_EQ(view.accepted(), positions(c.hunks)) << c.hunks;
    if (c.note) {
      ASSERT_NE(view.moreLabel(), nullptr) << c.hunks;
      EXPECT_EQ(view.moreLabel()->text(), QString::fromUtf8(c.note));
    } else {
      EXPECT_EQ(view.moreLabel(), nullptr) << c.hunks;
    }
    // Hidden hunks are ticked and applied with the rest.
    std::set<size_t> applied;
    view.onApply = [&](const std::set<size_t>& accepted) { applied = accepted; };
    click(view, "Apply");
    EXPECT_EQ(applied, positions(c.hunks)) << c.hunks;
  }
}

TEST(DiffViewTest, TickBoxesTitlesAndToolTips) {
  DiffView view(hunks(2));
  QCheckBox* second = view.checkboxes()[1];
  EXPECT_EQ(second->text(), "Line 4");
  EXPECT_EQ(second->toolTip(), "Include this change at line 4 when you press Apply");
  EXPECT_TRUE(second->isChecked());
  const std::pair<const char*, const char*> buttons[] = {
      {"Reject All", "Untick every change \u2014 Apply would then do nothing"},
      {"Accept All", "Tick every change, ready to Apply"},
      {"Cancel", ""},
      {"Apply", "Apply the ticked changes to the document as one undo step"},
  };
  for (const auto& [title, tip] : buttons) {
    auto* button = buttonTitled<QPushButton>(view, QString::fromUtf8(title));
    ASSERT_NE(button, nullptr) << title;
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip)) << title;
    // Comparing through string_view checks the characters; == on two const char pointers would
    // compare addresses.
    EXPECT_EQ(button->isDefault(), std::string_view(title) == "Apply") << title;
  }
}

TEST(DiffViewTest, BulkButtonsCoverHiddenHunksAndApplyPassesTheTickedSet) {
  DiffView view(hunks(503));
  view.show();
  std::vector<std::set<size_t>> applied;
  int cancelled = 0;
  view.onApply = [&](const std::set<size_t>& accepted) { applied.push_back(accepted); };
  view.onCancel = [&] { ++cancelled; };

  click(view, "Reject All");
  EXPECT_TRUE(view.accepted().empty());
  for (QCheckBox* box : view.checkboxes()) ASSERT_FALSE(box->isChecked());
  click(view, "Apply");

  click(view, "Accept All");
  // One box is cleared by mouse and one from code; both must reach the accepted set.
  QTest::mouseClick(view.checkboxes()[3], Qt::LeftButton);
  view.checkboxes()[7]->setChecked(false);
  click(view, "Apply");
  click(view, "Accept All");
  for (QCheckBox* box : view.checkboxes()) ASSERT_TRUE(box->isChecked());
  click(view, "Apply");
  click(view, "Cancel");

  // Positions 500 to 502 have no box, so it is Accept All that brings them back after Reject All.
  std::set<size_t> allButTwo = positions(503);
  allButTwo.erase(3);
  allButTwo.erase(7);
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0], std::set<size_t>{});
  EXPECT_EQ(applied[1], allButTwo);
  EXPECT_EQ(applied[2], positions(503));
  EXPECT_EQ(cancelled, 1);
}

TEST(DiffViewTest, ReturnAppliesWhereverTheFocusIs) {
  QDialog sheet;
  // Made with new because the layout below gives it the sheet as parent, and the sheet deletes its
  // children.
  auto* view = new DiffView(hunks(2));
  (new QVBoxLayout(&sheet))->addWidget(view);
  int applied = 0;
  int cancelled = 0;
  view->onApply = [&](const std::set<size_t>&) { ++applied; };
  view->onCancel = [&] { ++cancelled; };
  sheet.show();
  // Keyboard focus needs an active window, so the loop must wait until the sheet has become one.
  QApplication::setActiveWindow(&sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  // Return on a focused Cancel button is the hard case: in a QDialog a focused auto-default button
  // would take the key itself.
  for (QWidget* focus :
       {static_cast<QWidget*>(view->checkboxes()[0]), static_cast<QWidget*>(buttonTitled(*view, "Cancel"))}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
  }
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(cancelled, 0);
  EXPECT_TRUE(sheet.isVisible());
}

TEST(DiffViewTest, CodeLinesShowEachSideCutToTwoThousandCharacters) {
  // The accented letter takes two bytes, so a cut after 2,000 bytes would split it. Cutting by
  // characters keeps the 1,999 x's and that letter, drops the y and adds an ellipsis.
  const std::string long2001 = std::string(1999, 'x') + "\u00e9y";  // 2,001 characters
  const std::vector<DiffHunk> given = {
      {1, {0, 0}, "", "inserted", 0},
      {2, {5, 9}, "deleted", "", 1},
      {3, {20, 30}, long2001, "b", 2},
  };
  DiffView view(given);
  // An empty side gives no line, so three hunks yield four lines, with the removed text ahead of
  // the added.
  const std::vector<QString> expected = {
      "+ inserted",
      "- deleted",
      QString::fromStdString("- " + std::string(1999, 'x') + "\u00e9\u2026"),
      "+ b",
  };
  EXPECT_EQ(codeLines(view), expected);
  // Each hunk row holds its tick box and only the lines it has.
  EXPECT_EQ(view.checkboxes()[0]->parentWidget()->findChildren<DiffCodeLine*>().size(), 1);
  EXPECT_EQ(view.checkboxes()[1]->parentWidget()->findChildren<DiffCodeLine*>().size(), 1);
}

TEST(DiffViewTest, CodeLineBackgroundsFollowThePalette) {
  test::FixedTheme theme;
  DiffView view({{1, {0, 3}, "old", "new", 0}});
  view.resize(400, 300);
  const QList<DiffCodeLine*> lines = view.findChildren<DiffCodeLine*>();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0]->cornerRadius(), 3);
  // Resolved anew at each call, so the same lambda serves after the theme or the appearance
  // changes.
  auto expected = [&](const ThemeColor& color) { return ThemeColors::resolve(color, lines[0]); };
  EXPECT_EQ(lines[0]->backgroundColor(), expected(Theme::palette().diffRemovedColor));
  EXPECT_EQ(lines[1]->backgroundColor(), expected(Theme::palette().diffAddedColor));
  const QColor draculaRed = lines[0]->backgroundColor();

  // The same line widgets are read again after the switch, so a colour fixed at construction would
  // fail here.
  theme.sources.use(ThemePreset::system);
  EXPECT_EQ(lines[0]->backgroundColor(), expected(Theme::palette().diffRemovedColor));
  EXPECT_NE(lines[0]->backgroundColor(), draculaRed);
  {
    // The system's red differs between the appearances.
    const QColor light = lines[0]->backgroundColor();
    test::ScopedDarkApplication dark;
    EXPECT_NE(lines[0]->backgroundColor(), light);
    EXPECT_EQ(lines[0]->backgroundColor(), expected(Theme::palette().diffRemovedColor));
  }
  // The text sits inside the background: 3 above and below, 6 at each side.
  const int oneLine = lines[1]->heightForWidth(400);
  EXPECT_EQ(oneLine, QFontMetrics(lines[1]->font()).height() + 6);
}
