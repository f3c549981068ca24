#include "ui/Chrome/FindBarController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/ManualDelayQueue.h"
#include "support/SearchSupport.h"
#include "support/TestBuffers.h"

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr auto kWait = std::chrono::seconds(60);

// A window as the window controller lays it out: the bar above an editor, sized from its
// requests, the editor focused again when it closes and told of every edit.
struct FindBarWindow {
  explicit FindBarWindow(std::string_view text)
      : editing(openIndexed(text)), target(std::make_shared<RecordingTarget>(editing.buffer, editing.controller)) {
    auto* layout = new QVBoxLayout(&window);
    bar = new FindBarController(&window, delays.scheduler());
    editor = new QLineEdit(&window);  // stands in for the editor view's focus
    layout->addWidget(bar);
    layout->addWidget(editor);
    bar->setEditor(target);
    bar->onRequestHeight = [this](int height) { heights.push_back(height); };
    bar->onClose = [this] {
      ++closes;
      editor->setFocus();
    };
    editing.controller->onDidChange = [this](bool content) {
      if (content) bar->documentDidEdit();
    };
    window.show();
    QApplication::setActiveWindow(&window);
    active = QTest::qWaitForWindowActive(&window);
  }

  // Lets the pause run out and waits until the scan has ended.
  bool settle() {
    delays.advance(FindBarModel::kDebounce);
    return MainQueue::runUntil(
        [&] {
          return bar->model().session().scanComplete() && (target->current || bar->model().session().matches().empty());
        },
        kWait);
  }
  QString count() const { return bar->countLabel()->text(); }

  ManualDelayQueue delays;
  ControllerHarness editing;
  std::shared_ptr<RecordingTarget> target;
  QWidget window;
  FindBarController* bar = nullptr;
  QLineEdit* editor = nullptr;
  std::vector<int> heights;
  int closes = 0;
  bool active = false;
};

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

TEST(FindBarControllerTest, ControlsTextsAndTooltips) {
  FindBarWindow w("text");
  FindBarController& bar = *w.bar;
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.searchField()->placeholderText(), "Find");
  // The clear button comes with the first showing: a bar that never opens never loads its icon.
  EXPECT_FALSE(bar.searchField()->isClearButtonEnabled());
  bar.open(false);
  EXPECT_TRUE(bar.searchField()->isClearButtonEnabled());
  bar.close();
  EXPECT_EQ(bar.replaceField()->placeholderText(), "Replace");
  struct Expected {
    QPushButton* button;
    QString title;
    QString tooltip;
  };
  for (const Expected& e : std::vector<Expected>{
           {bar.prevButton(), "", "Find Previous — jump to the match before the current one"},
           {bar.nextButton(), "", "Find Next — jump to the match after the current one"},
           {bar.caseToggle(), "Aa", "Case sensitive"},
           {bar.wordToggle(), "Word", "Whole word"},
           {bar.closeButton(), "Done", "Close the find bar and return to the editor"},
           {bar.replaceButton(), "Replace", "Replace the current match, then move to the next one"},
           {bar.replaceAllButton(), "All", "Replace every match in the document (waits for the full scan)"},
       }) {
    EXPECT_EQ(e.button->text(), e.title);
    EXPECT_EQ(e.button->toolTip(), e.tooltip);
  }
  EXPECT_FALSE(bar.prevButton()->icon().isNull());
  EXPECT_FALSE(bar.nextButton()->icon().isNull());
  EXPECT_TRUE(bar.caseToggle()->isCheckable());
  EXPECT_TRUE(bar.wordToggle()->isCheckable());
  for (QPushButton* button : {bar.prevButton(), bar.nextButton(), bar.replaceButton(), bar.replaceAllButton()}) {
    EXPECT_FALSE(button->isEnabled());
  }
  EXPECT_TRUE(bar.countLabel()->text().isEmpty());
}

TEST(FindBarControllerTest, ReplaceRowHeightsAndItsStateAcrossClosing) {
  FindBarWindow w("text");
  FindBarController& bar = *w.bar;
  ASSERT_TRUE(w.active);
  // Toggling on a hidden bar opens it with the replace row.
  bar.toggleReplace();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_TRUE(bar.isReplaceShown());
  EXPECT_FALSE(bar.replaceRow()->isHidden());
  EXPECT_TRUE(bar.searchField()->hasFocus());
  EXPECT_EQ(w.heights, (std::vector<int>{68}));
  bar.toggleReplace();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_FALSE(bar.isReplaceShown());
  EXPECT_TRUE(bar.replaceRow()->isHidden());
  EXPECT_EQ(w.heights, (std::vector<int>{68, 36}));
  bar.toggleReplace();
  EXPECT_EQ(w.heights, (std::vector<int>{68, 36, 68}));

  // Closing keeps the row; opening without it asks for no height and shows the row again.
  bar.close();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(w.closes, 1);
  EXPECT_TRUE(bar.isReplaceShown());
  bar.open(false);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_FALSE(bar.replaceRow()->isHidden());
  EXPECT_EQ(w.heights.size(), 3u);
  // The replace field lines up with the search field.
  w.window.resize(700, 200);
  QApplication::processEvents();
  EXPECT_EQ(bar.replaceField()->width(), bar.searchField()->width());
  EXPECT_GE(bar.searchField()->width(), 220);
}

TEST(FindBarControllerTest, TypingSearchesOnceAfterThePauseAndKeysStepAndClose) {
  FindBarWindow w("cat dog cat dog cat");
  FindBarController& bar = *w.bar;
  ASSERT_TRUE(w.active);
  bar.open(false);
  QTest::keyClicks(bar.searchField(), "cat");
  EXPECT_EQ(w.delays.ran(), 0u);
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.delays.ran(), 1u);
  EXPECT_EQ(w.count(), "1 of 3");
  EXPECT_TRUE(bar.prevButton()->isEnabled());
  EXPECT_TRUE(bar.nextButton()->isEnabled());
  EXPECT_TRUE(bar.replaceAllButton()->isEnabled());

  // Return steps to the next match.
  QTest::keyClick(bar.searchField(), Qt::Key_Return);
  ASSERT_TRUE(MainQueue::runUntil([&] { return w.target->current == ByteRange{8, 11}; }, kWait));
  EXPECT_EQ(w.count(), "2 of 3");
  // The case toggle searches again with the field's text.
  QTest::mouseClick(bar.caseToggle(), Qt::LeftButton);
  bar.searchField()->setText("CAT");
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.count(), "No results");
  EXPECT_FALSE(bar.prevButton()->isEnabled());
  EXPECT_FALSE(bar.nextButton()->isEnabled());
  EXPECT_FALSE(bar.replaceAllButton()->isEnabled());
  // An empty field clears everything.
  bar.searchField()->clear();
  w.delays.advance(FindBarModel::kDebounce);
  EXPECT_EQ(w.count(), "");
  EXPECT_FALSE(bar.nextButton()->isEnabled());

  // Escape closes the bar and the window gives the editor the focus back.
  bar.searchField()->setFocus();
  QTest::keyClick(bar.searchField(), Qt::Key_Escape);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(w.closes, 1);
  EXPECT_TRUE(w.editor->hasFocus());
  EXPECT_EQ(w.target->highlighted, 0u);
}

TEST(FindBarControllerTest, ReplaceAndReplaceAllAreOneUndoStepEach) {
  FindBarWindow w(repeated("cat ", 12));
  FindBarController& bar = *w.bar;
  bar.toggleReplace();
  bar.searchField()->setText("cat");
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.count(), "1 of 12");
  EXPECT_TRUE(bar.replaceButton()->isEnabled());
  bar.replaceField()->setText("dog");
  QTest::mouseClick(bar.replaceButton(), Qt::LeftButton);
  EXPECT_EQ(w.editing.text(), "dog " + repeated("cat ", 11));
  EXPECT_EQ(w.editing.undoManager().undoActionName(), "Replace");
  // The edit restarted the search from after the replacement.
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.count(), "1 of 11");
  EXPECT_EQ(w.target->current, (ByteRange{4, 7}));

  w.editing.undoManager().undo();
  ASSERT_TRUE(w.settle());
  EXPECT_TRUE(w.count().endsWith(" of 12")) << w.count().toStdString();
  QTest::mouseClick(bar.replaceAllButton(), Qt::LeftButton);
  ASSERT_TRUE(MainQueue::runUntil([&] { return w.count() == "Replaced 12"; }, kWait));
  EXPECT_EQ(w.editing.text(), repeated("dog ", 12));
  EXPECT_EQ(w.editing.undoManager().undoActionName(), "Replace All");
  // The search the edit started replaces the note.
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.count(), "No results");
  w.editing.undoManager().undo();
  EXPECT_EQ(w.editing.text(), repeated("cat ", 12));
}

TEST(FindBarControllerTest, AReplaceAllTheSessionDeclinesLeavesTheCount) {
  FindBarWindow w(repeated("cat ", 5));
  FindBarController& bar = *w.bar;
  bar.open(true);
  bar.searchField()->setText("cat");
  ASSERT_TRUE(w.settle());
  bar.replaceAllMatches();
  // The document changes before the scan answers.
  w.editing.controller->replace({0, 0}, "x", "Typing");
  MainQueue::drain();
  EXPECT_EQ(w.count(), "1 of 5");
  EXPECT_EQ(w.editing.text(), "x" + repeated("cat ", 5));
}

// Keys as a user types them: the find text, Tab, the replacement, then All. Tab must land in the
// replace field whatever else the row holds; with the replace row hidden it goes on to the buttons.
TEST(FindBarControllerTest, TabFromTheFindFieldReachesTheReplaceField) {
  FindBarWindow w(repeated("cat ", 4));
  FindBarController& bar = *w.bar;
  ASSERT_TRUE(w.active);
  bar.toggleReplace();
  ASSERT_TRUE(bar.searchField()->hasFocus());
  QTest::keyClicks(bar.searchField(), "cat");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), bar.replaceField());
  QTest::keyClicks(QApplication::focusWidget(), "dog");
  EXPECT_EQ(bar.replaceField()->text(), "dog");
  ASSERT_TRUE(w.settle());
  QTest::mouseClick(bar.replaceAllButton(), Qt::LeftButton);
  ASSERT_TRUE(MainQueue::runUntil([&] { return w.count() == "Replaced 4"; }, kWait));
  EXPECT_EQ(w.editing.text(), repeated("dog ", 4));

  // Without the replace row Tab skips it.
  bar.toggleReplace();
  bar.searchField()->setFocus();
  QTest::keyClick(bar.searchField(), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), bar.replaceField());
  EXPECT_TRUE(bar.isAncestorOf(QApplication::focusWidget()));
}
