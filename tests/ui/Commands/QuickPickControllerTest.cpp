/*
 * Drives QuickPickController through its panel's field with simulated keys: present asks a
 * provider for rows, each edit asks it again, and Return runs the selected row's action. That
 * action is queued behind the closing of the panel, so a test has to process events before it
 * checks what ran. The panel is reused between presentations and belongs to the host window, so it
 * disappears with that window.
 */
#include "ui/Commands/QuickPickController.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>
#include <vector>

#include "PaletteTestSupport.h"

using namespace quarn;
using quarn::test::listed;
using quarn::test::paintedRow;
using quarn::test::PanelHost;

namespace {

TEST(QuickPickControllerTest, EachPresentationReplacesPlaceholderQueryProviderAndRows) {
  PanelHost host;
  QuickPickController picker;
  std::vector<std::string> asked;
  picker.present(&host.window, "Go to symbol…", [&](std::string_view query) {
    // The query is copied into a string because the view is only borrowed for the call.
    asked.emplace_back(query);
    return std::vector<PaletteRow>{{"alpha", "Line 1", {}}, {"beta", "Line 2", {}}};
  });
  QLineEdit& field = picker.panel()->field();
  EXPECT_EQ(field.placeholderText(), "Go to symbol…");
  EXPECT_EQ(listed(*picker.panel()), (std::vector<std::string>{"alpha", "beta"}));
  QTest::keyClicks(&field, "a ");
  // The first empty query comes from present itself; the trailing space in the last one shows that
  // the query is not trimmed.
  EXPECT_EQ(asked, (std::vector<std::string>{"", "a", "a "}));  // every change, exactly as typed

  picker.present(&host.window, "Go to file…", [](std::string_view query) {
    return query.empty() ? std::vector<PaletteRow>{} : std::vector<PaletteRow>{{"main.cpp", "src/main.cpp", {}}};
  });
  // The reference taken from the first presentation is still used here, which works because the
  // second one reuses the same panel and field.
  EXPECT_EQ(field.placeholderText(), "Go to file…");
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(listed(*picker.panel()), std::vector<std::string>{});
  // An empty list has no selected row, reported as -1.
  EXPECT_EQ(picker.panel()->selectedRow(), -1);
  QTest::keyClick(&field, Qt::Key_Return);  // nothing selected: nothing happens
  EXPECT_TRUE(picker.panel()->isVisible());
  QTest::keyClick(&field, Qt::Key_M);
  EXPECT_EQ(listed(*picker.panel()), std::vector<std::string>{"main.cpp"});
  EXPECT_FALSE(picker.panel()->grab().isNull());
}

TEST(QuickPickControllerTest, ReturnRunsTheSelectedRowAfterClosingAndEscapeRunsNone) {
  PanelHost host;
  QuickPickController picker;
  std::string ran;
  bool visibleWhenRun = true;
  const auto provider = [&](std::string_view) {
    std::vector<PaletteRow> rows;
    for (const char* title : {"one", "two", "three"}) {
      rows.push_back({title, "", [&, title] {
                        ran += std::string(title) + ";";
                        // Records whether the panel is still showing while the action runs; the
                        // flag starts as true, so the final check also fails if the action never
                        // runs.
                        visibleWhenRun = picker.panel()->isVisible();
                      }});
    }
    return rows;
  };
  picker.present(&host.window, "Pick", provider);
  QLineEdit& field = picker.panel()->field();
  QTest::keyClick(&field, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(picker.panel()->isVisible());
  EXPECT_EQ(ran, "");

  picker.present(&host.window, "Pick", provider);
  // Four presses are more than three rows need: wrapping from the first row would end on row 1,
  // while stopping at the end leaves row 2.
  for (int k = 0; k < 4; ++k) QTest::keyClick(&field, Qt::Key_Down);
  EXPECT_EQ(picker.panel()->selectedRow(), 2);
  QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(picker.panel()->isVisible());
  // Closing is immediate but the action is not: it runs only once the event queue is processed.
  EXPECT_EQ(ran, "");
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, "three;");
  EXPECT_FALSE(visibleWhenRun);
}

TEST(QuickPickControllerTest, APanelGoneWithItsWindowIsBuiltAgainForTheNext) {
  // Held by pointer so that the window can be destroyed while the picker lives on.
  auto first = std::make_unique<PanelHost>();
  QuickPickController picker;
  const auto provider = [](std::string_view) { return std::vector<PaletteRow>{{"one", "", {}}}; };
  picker.present(&first->window, "Pick", provider);
  first.reset();
  // The picker must notice that its panel was deleted with the parent, rather than keep a dangling
  // pointer.
  EXPECT_EQ(picker.panel(), nullptr);

  PanelHost second;
  picker.present(&second.window, "Pick", provider);
  ASSERT_NE(picker.panel(), nullptr);
  EXPECT_EQ(picker.panel()->parentWidget(), &second.window);
  EXPECT_EQ(listed(*picker.panel()), std::vector<std::string>{"one"});
}

TEST(QuickPickControllerTest, ATitleThatFitsItsRowIsDrawnWholeAtEveryFontSize) {
  PanelHost host;
  QuickPickController picker;
  picker.present(&host.window, "Pick", [](std::string_view) {
    std::vector<PaletteRow> rows;
    for (const std::string& title : test::kShortAndLongTitles) rows.push_back({title, "src/main.cpp", {}});
    return rows;
  });
  const PickerPanel& panel = *picker.panel();
  for (int dpi : test::kResolutions) {
    for (int row = 0; row < int(test::kShortAndLongTitles.size()); ++row) {
      const QString title = QString::fromStdString(test::kShortAndLongTitles[size_t(row)]);
      const QString painted = paintedRow(panel, row, dpi);
      // Some titles, such as "Open…", contain an ellipsis of their own, so the counts are compared
      // instead of requiring none.
      EXPECT_TRUE(painted.contains(title) && painted.count(QChar(0x2026)) == title.count(QChar(0x2026)))
          << title.toStdString() << " at " << dpi << " dpi is drawn as " << painted.toStdString();
    }
  }
}

}  // namespace
