/*
 * Checks SelfDiffReviewView, which shows the differences between a saved and a current text as
 * hunks with a check box each and hands the ticked indices to onApply. The first tests build the
 * view bare and read its child widgets; those that need focus, keys or real layout put it in a
 * Shown, whose KeyRecorder window collects the key presses the review leaves alone. The tests of
 * pane sizes and of a long review send posted events before they read geometry, because layouts
 * settle through them.
 */
#include "ui/Edits/SelfDiffReviewView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "UI/Theme.h"
#include "ui/Edits/DiffPaneView.h"
#include "ui/Edits/EditsTestSupport.h"
#include "ui/Toolkit/ThemeColors.h"

using namespace quarn;
using quarn::test::buttonTitled;
using Hunk = SelfDiffReviewView::Hunk;

namespace {

std::vector<Hunk> hunks(int count, int linesEach = 1) {
  std::vector<Hunk> out;
  for (int k = 0; k < count; ++k) {
    std::string text;
    for (int line = 0; line < linesEach; ++line) text += "line " + std::to_string(line) + "\n";
    out.push_back(Hunk{k * 100 + 1, k * 100 + 1, "saved " + text, "current " + text, {}, 0});
  }
  return out;
}

// Records the keys other than modifiers that reach it, as the window around the review would.
class KeyRecorder final : public QDialog {
 public:
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

 protected:
  // QTest::keyClick with a modifier also presses the modifier's own key, which would fill the
  // list, so those presses are dropped. QDialog's handler is not called: a Return that gets this
  // far is recorded but clicks no default button, so an Apply by Return has to come from the
  // review.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key != Qt::Key_Alt && key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Meta) {
      keys.emplace_back(key, event->modifiers());
    }
  }
};

// Whether the widget lies wholly inside the scroll area's visible part.
bool whollyVisible(const SelfDiffReviewView& view, const QWidget* widget) {
  // The position is mapped into the viewport's coordinates, so the scroll offset is already
  // counted: a block scrolled off the top has a negative y there and is not contained. The
  // viewport must be an ancestor of the widget for mapTo to work.
  QWidget* viewport = view.scrollArea()->viewport();
  return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
}

struct Shown {
  // The layout makes the window the view's parent, so the window's destructor deletes the view and
  // the raw pointer must not be deleted as well.
  explicit Shown(std::vector<Hunk> given, QSize size = {680, 520}) : view(new SelfDiffReviewView(std::move(given))) {
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(size);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus needs an active window. An ASSERT can't be used in a constructor, so after a
    // failure here the test still runs on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
  }
  KeyRecorder window;
  SelfDiffReviewView* view;
};

void press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(to, key, modifiers);
}

}  // namespace

TEST(SelfDiffReviewViewTest, BuildsOneBlockPerHunkWithUntouchedTickBoxesAndTwoPanes) {
  test::FixedTheme theme;
  // The first number is the line on the current side, the second the line on the saved side: title
  // and tooltip say 12, while the saved pane's gutter starts at 10.
  SelfDiffReviewView view({Hunk{12, 10, "a\nb", "a\nc\nd", {}, 0}});
  ASSERT_EQ(view.hunks().size(), 1u);
  QCheckBox* box = view.checkbox(0);
  EXPECT_EQ(box->text(), "Revert");
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(box->toolTip(), "Throw away your edit at line 12 and restore the saved text");
  EXPECT_TRUE(view.accepted().empty());

  // The saved pane comes first, the current one second; the tint, row and gutter checks below rely
  // on that order.
  const QList<DiffPaneView*> panes = view.findChildren<DiffPaneView*>();
  ASSERT_EQ(panes.size(), 2);
  EXPECT_EQ(panes[0]->tint(), Theme::palette().diffRemovedColor);
  EXPECT_EQ(panes[1]->tint(), Theme::palette().diffAddedColor);
  // The saved side lacks the current side's last line.
  ASSERT_EQ(panes[0]->rows().size(), 3u);
  EXPECT_EQ(panes[0]->rows()[0].gutter, "  10 \u2212");
  EXPECT_TRUE(panes[0]->rows()[2].isFiller);
  EXPECT_EQ(panes[1]->rows()[2].gutter, "  14 +");

  std::vector<QString> texts;
  for (QLabel* label : view.findChildren<QLabel*>()) {
    texts.push_back(label->text());
    if (label->text() == "Saved" || label->text() == "Current") {
      EXPECT_EQ(label->font().pointSizeF(), 10);
      EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    }
  }
  // The list holds every label in the view, so it also proves that the diff rows themselves are
  // not shown through labels.
  EXPECT_EQ(texts, (std::vector<QString>{"Line 12", "Saved", "Current"}));

  const std::pair<const char*, const char*> buttons[] = {
      {"Revert None", "Untick every hunk \u2014 keep all of your edits"},
      {"Revert All", "Tick every hunk \u2014 Apply would discard all of your edits"},
      {"Cancel", ""},
      {"Apply", "Revert the ticked hunks to the saved text as one undo step"},
  };
  for (const auto& [title, tip] : buttons) {
    auto* button = buttonTitled<QPushButton>(view, QString::fromUtf8(title));
    ASSERT_NE(button, nullptr) << title;
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip)) << title;
    // Wrapped in a string_view to compare the characters; two const char* would be compared by
    // address.
    EXPECT_EQ(button->isDefault(), std::string_view(title) == "Apply") << title;
  }
}

TEST(SelfDiffReviewViewTest, TheSelectedHunkIsTintedOnlyAmongSeveral) {
  test::FixedTheme theme;
  // The palette is read on each call, so the same check holds after the theme has changed: it then
  // expects the new theme's colour.
  auto tinted = [](const HunkAnchorView* anchor) {
    return anchor->backgroundColor() == ThemeColors::resolve(Theme::palette().selectionColor.withAlpha(0.25), anchor);
  };
  // The only hunk is the selected one, yet there is nothing to tell it apart from, so it stays
  // untinted with a fully transparent background.
  SelfDiffReviewView one(hunks(1));
  EXPECT_FALSE(one.hunkAnchor(0)->highlighted());
  EXPECT_EQ(one.hunkAnchor(0)->backgroundColor().alpha(), 0);

  SelfDiffReviewView three(hunks(3));
  EXPECT_TRUE(three.hunkAnchor(0)->highlighted());
  EXPECT_TRUE(tinted(three.hunkAnchor(0)));
  EXPECT_EQ(three.hunkAnchor(0)->cornerRadius(), 4);
  EXPECT_EQ(three.hunkAnchor(1)->backgroundColor().alpha(), 0);
  // Scrolling to a hunk also selects it, so the tint leaves hunk 0.
  three.scrollToHunk(2);
  EXPECT_FALSE(three.hunkAnchor(0)->highlighted());
  EXPECT_TRUE(tinted(three.hunkAnchor(2)));

  // A theme change re-reads the colour.
  theme.sources.use(ThemePreset::highContrast);
  EXPECT_TRUE(tinted(three.hunkAnchor(2)));
  EXPECT_EQ(three.palette().color(three.backgroundRole()),
            ThemeColors::resolve(Theme::palette().backgroundColor, &three));
}

TEST(SelfDiffReviewViewTest, AltArrowsMoveTheSelectionWithinBoundsAndScrollToIt) {
  // Four hunks of four lines don't fit into a window 300 high. The test needs that, since without
  // a scroll range the visibility checks would prove nothing.
  Shown shown(hunks(4, 4), {680, 300});
  SelfDiffReviewView& view = *shown.view;
  QScrollBar* scroll = view.scrollArea()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);

  // Already at the first hunk: the selection stays at 0 and does not wrap round to the last.
  press(&view, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(view.selectedIndex(), 0);
  press(&view, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(view.selectedIndex(), 1);
  // From inside a hunk, with another modifier held too.
  view.checkbox(1)->setFocus();
  press(view.checkbox(1), Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(view.selectedIndex(), 2);
  // From hunk 2 the first press reaches 3, the last; the other two must leave it there.
  for (int k = 0; k < 3; ++k) press(&view, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(view.selectedIndex(), 3);
  EXPECT_TRUE(view.hunkAnchor(3)->highlighted());
  EXPECT_GT(scroll->value(), 0);
  EXPECT_TRUE(whollyVisible(view, view.hunkAnchor(3)));
  EXPECT_FALSE(whollyVisible(view, view.hunkAnchor(0)));

  // Three presses lead from 3 back to 0 and two are spare.
  for (int k = 0; k < 5; ++k) press(&view, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(view.selectedIndex(), 0);
  EXPECT_TRUE(whollyVisible(view, view.hunkAnchor(0)));
  // The presses that could not move the selection any further were consumed too, so none of them
  // leaks to the window.
  EXPECT_TRUE(shown.window.keys.empty());

  // Plain arrows and other keys pass on.
  press(&view, Qt::Key_Down);
  press(&view, Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(view.selectedIndex(), 0);
  using Key = std::pair<int, Qt::KeyboardModifiers>;
  EXPECT_EQ(shown.window.keys, (std::vector<Key>{{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_X, Qt::AltModifier}}));
}

TEST(SelfDiffReviewViewTest, WithoutHunksNothingMovesAndApplyPassesNothing) {
  Shown shown({});
  SelfDiffReviewView& view = *shown.view;
  EXPECT_TRUE(view.findChildren<QCheckBox*>().isEmpty());
  press(&view, Qt::Key_Down, Qt::AltModifier);
  press(&view, Qt::Key_Up, Qt::AltModifier);
  view.scrollToHunk(3);
  // The index reads 0 even with no hunks, so it can't be taken as proof that a hunk exists.
  EXPECT_EQ(view.selectedIndex(), 0);
  // The optional tells "never called" from "called with an empty set"; Return must do the latter.
  std::optional<std::set<int64_t>> applied;
  view.onApply = [&](const std::set<int64_t>& accepted) { applied = accepted; };
  press(&view, Qt::Key_Return);
  EXPECT_EQ(applied, std::set<int64_t>{});

  // One hunk: Alt+Down keeps it selected and untinted.
  Shown single(hunks(1));
  press(single.view, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(single.view->selectedIndex(), 0);
  EXPECT_FALSE(single.view->hunkAnchor(0)->highlighted());
}

TEST(SelfDiffReviewViewTest, ApplyPassesExactlyTheTickedHunksAndCancelNothing) {
  Shown shown(hunks(4));
  SelfDiffReviewView& view = *shown.view;
  // Each call is kept, so a second, unwanted Apply would show up as an extra entry.
  std::vector<std::set<int64_t>> applied;
  int cancelled = 0;
  view.onApply = [&](const std::set<int64_t>& accepted) { applied.push_back(accepted); };
  view.onCancel = [&] { ++cancelled; };

  // All four are ticked, then the click on 2 unticks it, so the first Apply passes {0, 1, 3}.
  // Revert None clears the lot and the click on 1 leaves {1} for the second. Applying does not
  // close or reset the view by itself.
  QTest::mouseClick(buttonTitled(view, "Revert All"), Qt::LeftButton);
  QTest::mouseClick(view.checkbox(2), Qt::LeftButton);
  QTest::mouseClick(buttonTitled(view, "Apply"), Qt::LeftButton);
  QTest::mouseClick(buttonTitled(view, "Revert None"), Qt::LeftButton);
  QTest::mouseClick(view.checkbox(1), Qt::LeftButton);
  // Return applies wherever the focus is in the review, a focused Cancel included.
  buttonTitled(view, "Cancel")->setFocus();
  // A focused push button in a dialog would normally take Return as its own click. The single
  // cancellation counted below comes from the mouse click that follows.
  press(buttonTitled(view, "Cancel"), Qt::Key_Return);
  QTest::mouseClick(buttonTitled(view, "Cancel"), Qt::LeftButton);

  EXPECT_EQ(applied, (std::vector<std::set<int64_t>>{{0, 1, 3}, {1}}));
  EXPECT_EQ(cancelled, 1);
}

TEST(SelfDiffReviewViewTest, PanesAreAsTallAsTheirRowsAndLongLinesScrollSideways) {
  Shown shown({Hunk{1, 1, "short", "short\n" + std::string(120, 'x'), {}, 0}}, {680, 520});
  QCoreApplication::sendPostedEvents();
  const QList<DiffPaneView*> panes = shown.view->findChildren<DiffPaneView*>();
  ASSERT_EQ(panes.size(), 2);
  // A pane is always as large as its rows need, even when that is wider than the space it has; its
  // holder clips it and moves it sideways.
  for (DiffPaneView* pane : panes) EXPECT_EQ(pane->size(), pane->contentSize());
  // Equal widths whatever the content.
  QWidget* savedHolder = panes[0]->parentWidget();
  QWidget* currentHolder = panes[1]->parentWidget();
  // An odd width can't be halved evenly, hence the one pixel.
  EXPECT_LE(std::abs(savedHolder->width() - currentHolder->width()), 1);

  EXPECT_TRUE(savedHolder->findChildren<QScrollBar*>().isEmpty());
  EXPECT_EQ(savedHolder->height(), panes[0]->height());
  const QList<QScrollBar*> bars = currentHolder->findChildren<QScrollBar*>();
  ASSERT_EQ(bars.size(), 1);
  // The holder grows by the height of the bar, so the bar does not cover the last row.
  EXPECT_EQ(currentHolder->height(), panes[1]->height() + bars[0]->height());
  // The range is the part of the pane that doesn't fit. At the maximum the pane's x is the
  // negative of it, which brings the line's end into view.
  EXPECT_EQ(bars[0]->maximum(), panes[1]->width() - currentHolder->width());
  bars[0]->setValue(bars[0]->maximum());
  EXPECT_EQ(panes[1]->x(), -bars[0]->maximum());

  // Wide enough for the line, the bar goes.
  shown.window.resize(4000, 520);
  QCoreApplication::sendPostedEvents();
  // findChildren also finds hidden widgets, so the bar has to be gone from the holder, not just
  // hidden.
  EXPECT_TRUE(currentHolder->findChildren<QScrollBar*>().isEmpty());
  EXPECT_EQ(panes[1]->x(), 0);
  EXPECT_EQ(currentHolder->height(), panes[1]->height());
}

// Blocks are made as they come near the screen; one estimated too short (a pane too narrow for its
// line gets a scroll bar, a pure change of a different number of lines) is corrected without
// leaving gaps or overlaps, and what was on screen stays there.
TEST(SelfDiffReviewViewTest, ALongReviewMakesOnlyTheBlocksNearTheScreen) {
  std::vector<Hunk> many;
  for (int k = 0; k < 2000; ++k) {
    std::string current = k % 7 == 3 ? std::string(400, 'x') : "now " + std::to_string(k);
    // Takes precedence over the long line: k = 38 fits both conditions (38 % 7 = 3, 38 % 11 = 5)
    // and gets the four short lines against two saved ones.
    if (k % 11 == 5) current = "a\nb\nc\nd";
    many.push_back(Hunk{2 * k + 1, 2 * k + 1, k % 11 == 5 ? "q\nr" : "was " + std::to_string(k), current, {}, 0});
  }
  Shown shown(std::move(many), {680, 520});
  QCoreApplication::sendPostedEvents();
  SelfDiffReviewView& view = *shown.view;
  QScrollBar* scroll = view.scrollArea()->verticalScrollBar();
  auto made = [&] { return view.findChildren<HunkAnchorView*>().size(); };
  EXPECT_LT(made(), 40);
  EXPECT_TRUE(view.isRealised(0));
  EXPECT_FALSE(view.isRealised(1000));
  // The range covers every block.
  EXPECT_GT(scroll->maximum(), 2000 * 50);

  // Far down by the keyboard.
  view.scrollToHunk(1499);
  // Two steps on from 1499 give 1501. Hunk 1000 was jumped over and must still be unmade
  // afterwards.
  press(&view, Qt::Key_Down, Qt::AltModifier);
  press(&view, Qt::Key_Down, Qt::AltModifier);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(view.selectedIndex(), 1501);
  EXPECT_TRUE(view.hunkAnchor(1501)->highlighted());
  EXPECT_TRUE(whollyVisible(view, view.hunkAnchor(1501)));
  EXPECT_FALSE(view.isRealised(1000));
  // The block on screen is the hunk's own.
  EXPECT_EQ(view.hunkAnchor(1501)->findChildren<QLabel*>()[0]->text(), "Line 3003");

  // Scrolled by the bar to the middle and to the end: the blocks there are made.
  scroll->setValue(scroll->maximum() / 2);
  QCoreApplication::sendPostedEvents();
  // The maximum is read again, since making the blocks in the middle may have corrected their
  // heights and with them the range.
  scroll->setValue(scroll->maximum());
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(whollyVisible(view, view.hunkAnchor(1999)));
  EXPECT_LT(made(), 200);

  // Made blocks sit one under the other at the heights they ask for.
  std::vector<int64_t> indices;
  for (int64_t k = 0; k < 2000; ++k) {
    if (view.isRealised(k)) indices.push_back(k);
  }
  for (size_t n = 0; n < indices.size(); ++n) {
    HunkAnchorView* block = view.hunkAnchor(indices[n]);
    EXPECT_EQ(block->height(), block->sizeHint().height()) << indices[n];
    // Made blocks form separate runs, one around each place visited. Only neighbours such as 1500
    // and 1501 are compared; between two runs lie blocks that have no widget. The gap between
    // neighbours is 14 pixels.
    if (n + 1 < indices.size() && indices[n + 1] == indices[n] + 1) {
      EXPECT_EQ(view.hunkAnchor(indices[n + 1])->y(), block->y() + block->height() + 14) << indices[n];
    }
  }

  // Ticks reach blocks not made yet, and Tab walks the boxes in hunk order.
  QTest::mouseClick(buttonTitled(view, "Revert All"), Qt::LeftButton);
  EXPECT_EQ(view.accepted().size(), 2000u);
  // Asked before checkbox(700), because fetching the box may make the block.
  EXPECT_FALSE(view.isRealised(700));
  EXPECT_TRUE(view.checkbox(700)->isChecked());
  view.scrollToHunk(1200);
  view.checkbox(1200)->setFocus();
  QTest::keyClick(view.checkbox(1200), Qt::Key_Tab);
  // Qt's default tab order is the order of creation, and hunk 1501 was made before this part was
  // visited, so the order by hunk has to be set up by the view.
  EXPECT_EQ(QApplication::focusWidget(), view.checkbox(1201));
  QTest::keyClick(view.checkbox(1201), Qt::Key_Space);
  // Revert All had ticked this hunk, so Space unticks it.
  EXPECT_FALSE(view.accepted().count(1201));
}
