/*
 * Checks a small clickable label by sizing it, sending it synthetic mouse events and querying it
 * as an assistive tool would. Three settings work together: the title, the clickable flag given to
 * configure, and the action given to setOnClick. Hover, the hand cursor and presses need both the
 * flag and an action, so the tests change one at a time and look at the result. Tests that need a
 * visible pill take it from a shown window.
 */
#include "ui/Chrome/TagPillButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QTest>

using namespace quarn;

namespace {

// A shown window holding one pill.
struct PillWindow {
  PillWindow() {
    auto* layout = new QHBoxLayout(&window);
    pill = new TagPillButton(&window);
    layout->addWidget(pill);
    window.show();
  }
  QWidget window;
  // Child of the window, which deletes it; it must not be deleted here.
  TagPillButton* pill;
};

// Sends the event straight to the widget, so hover can be tested without moving the real pointer.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(TagPillButtonTest, IntrinsicSizeFollowsTitleSymbolAndDot) {
  TagPillButton pill;
  const QString title = QStringLiteral("Modified");
  const double titleWidth = QFontMetricsF(TagPillButton::pillFont()).horizontalAdvance(title);
  struct Case {
    std::string symbol;
    bool dot;
  };
  // All four combinations of symbol and dot, because the expected width is computed from the title
  // width and these two flags.
  for (const Case& c : {Case{"", false}, Case{"trash", false}, Case{"", true}, Case{"trash", true}}) {
    pill.configure(title.toStdString(), c.symbol, PillTint::systemOrange, c.dot, true);
    EXPECT_EQ(pill.sizeHint(), QSize(int(HeaderPills::intrinsicWidth(titleWidth, !c.symbol.empty(), c.dot)), 20))
        << c.symbol << c.dot;
  }
  pill.configure("", "", PillTint::secondaryLabel, false, true);
  EXPECT_EQ(pill.sizeHint(), QSize(16, 20));
}

TEST(TagPillButtonTest, AccessibilityFollowsTitleClickabilityAndAction) {
  PillWindow shown;
  TagPillButton* pill = shown.pill;
  int presses = 0;
  struct Case {
    std::string title;
    bool clickable;
    bool hasAction;
    QAccessible::Role role;
    QString value;
    bool element;
    bool enabled;
  };
  // Only the first row is a working button. Losing either the flag or the action turns the pill
  // into static text that reports its title as the value, while an empty title keeps the button
  // role but is reported as invisible and disabled.
  const Case cases[] = {
      {"Modified", true, true, QAccessible::Button, "", true, true},
      {"Modified", false, true, QAccessible::StaticText, "Modified", true, false},
      {"Modified", true, false, QAccessible::StaticText, "Modified", true, false},
      {"", true, true, QAccessible::Button, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + (c.clickable ? " clickable" : "") + (c.hasAction ? " with action" : ""));
    // The lambda is wrapped in std::function because a conditional expression finds no common type
    // for a bare lambda and nullptr.
    pill->setOnClick(c.hasAction ? std::function<void()>([&] { ++presses; }) : nullptr);
    pill->configure(c.title, "", PillTint::secondaryLabel, false, c.clickable);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pill);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), c.role);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromStdString(c.title));
    EXPECT_EQ(accessible->text(QAccessible::Value), c.value);
    EXPECT_EQ(accessible->state().invisible, !c.element);
    EXPECT_EQ(accessible->state().disabled, !c.enabled);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.enabled);
    // The counter runs on across the rows, so each row compares with its own starting value.
    const int before = presses;
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, before + (c.enabled ? 1 : 0));
  }

  // A hidden pill is not presented either.
  pill->setOnClick([&] { ++presses; });
  pill->configure("Saved", "", PillTint::secondaryLabel, false, true);
  pill->hide();
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(pill)->state().invisible);
  EXPECT_FALSE(pill->performPress());
}

TEST(TagPillButtonTest, HoverAndPointingHandOnlyWhenActionable) {
  PillWindow shown;
  TagPillButton* pill = shown.pill;
  pill->configure("Conflict", "", PillTint::systemRed, true, true);
  enter(pill);
  EXPECT_FALSE(pill->isHovering()) << "no action yet";
  EXPECT_NE(pill->cursor().shape(), Qt::PointingHandCursor);

  pill->setOnClick([] {});
  enter(pill);
  EXPECT_TRUE(pill->isHovering());
  EXPECT_EQ(pill->cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pill, &leave);
  EXPECT_FALSE(pill->isHovering());
  EXPECT_EQ(pill->cursor().shape(), Qt::ArrowCursor);

  // Becoming not clickable under the mouse drops the hover at once.
  enter(pill);
  pill->configure("Conflict", "", PillTint::systemRed, true, false);
  EXPECT_FALSE(pill->isHovering());
  EXPECT_EQ(pill->cursor().shape(), Qt::ArrowCursor);
  enter(pill);
  EXPECT_FALSE(pill->isHovering());
}

TEST(TagPillButtonTest, AClickIsAPressAndAReleaseInside) {
  PillWindow shown;
  TagPillButton* pill = shown.pill;
  int presses = 0;
  pill->setOnClick([&] { ++presses; });
  pill->configure("Modified", "", PillTint::systemOrange, true, true);
  QTest::mousePress(pill, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(presses, 0) << "pressing alone does nothing";
  QTest::mouseRelease(pill, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(presses, 1);

  QTest::mousePress(pill, Qt::LeftButton, {}, QPoint(5, 5));
  // The release still goes to the pill, but at a point 10 pixels past its right edge, so it must
  // not count as a click.
  QTest::mouseRelease(pill, Qt::LeftButton, {}, QPoint(pill->width() + 10, 5));
  EXPECT_EQ(presses, 1) << "released outside";

  pill->configure("Modified", "", PillTint::systemOrange, true, false);
  QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(presses, 1) << "not clickable";
}
