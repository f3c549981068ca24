/*
 * Checks SelfDiffWindowController from presenting to closing, on a document with its own buffer,
 * edit controller and undo manager. Presenting opens a dialog that holds either a
 * SelfDiffReviewView or a single notice; Apply reverts the ticked hunks in one undo step and runs
 * a callback. Open controllers stay in the shared list retained(), which the tests use to reach
 * the window and to see that it is gone. The Presenting fixture bundles the document, a parent
 * window and a count of the callbacks, and empties that list when it goes out of scope.
 */
#include "ui/Edits/SelfDiffWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Editing/EditController.h"
#include "UI/DisplayText.h"
#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "ui/Edits/EditsTestSupport.h"
#include "ui/Edits/SelfDiffReviewView.h"

using namespace quarn;
using quarn::test::buttonTitled;
using quarn::test::ControllerHarness;
using quarn::test::settle;

namespace {

// A document window with an edited document, and the changes window presented for it.
struct Presenting {
  explicit Presenting(std::string_view text) : h(text) { window.show(); }
  // The list of retained controllers outlives a test, so whatever is left would turn up in the
  // next one. Closing takes a controller off the list, which is why the loop asks for the front
  // again each time and ends. This runs before the members are destroyed, while the document and
  // its window still exist.
  ~Presenting() {
    while (!SelfDiffWindowController::retained().empty()) SelfDiffWindowController::retained().front()->close();
    settle();
  }

  void present(QWidget* parent) {
    SelfDiffWindowController::present(*h.buffer, h.controller, parent, nullptr, [this] { ++applied; });
  }
  void present() { present(&window); }

  // The controller presented last, or null when none is open.
  SelfDiffWindowController* open() const {
    const auto& retained = SelfDiffWindowController::retained();
    return retained.empty() ? nullptr : retained.back();
  }
  // A notice is the dialog's only label. A review has several for each hunk, so it yields an empty
  // string here.
  QString notice() const {
    const QList<QLabel*> labels = open()->window()->findChildren<QLabel*>();
    return labels.size() == 1 ? labels[0]->text() : QString();
  }
  // This is a click, so it toggles: a second call for the same index would untick the hunk again.
  void tick(size_t index) const { QTest::mouseClick(open()->reviewView()->checkbox(index), Qt::LeftButton); }
  void click(const char* title) const {
    QAbstractButton* button = buttonTitled(*open()->window(), QString::fromUtf8(title));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(button, nullptr) << title;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }

  // Declared before the window and so destroyed after it: the buffer and controller outlive every
  // dialog parented to the window.
  ControllerHarness h;
  QMainWindow window;
  int applied = 0;
};

// "one" typed over, "new" inserted before "three", "five" deleted.
void editThreeHunks(ControllerHarness& h) {
  // Looks the word up in the text as it is now, since each edit shifts what follows. "three" is at
  // 8; after "new\n" goes in there, "five" is at 23 and "six" at 28, so the last edit removes the
  // five bytes of "five\n".
  auto at = [&](std::string_view text) { return int64_t(h.text().find(text)); };
  h.controller->replace({0, 3}, "ONE", "Typing");
  h.controller->replace({at("three"), at("three")}, "new\n", "Typing");
  h.controller->replace({at("five"), at("six")}, "", "Delete");
}

// The three edits leave unchanged lines between them, so they come out as three hunks and don't
// merge into one.
constexpr std::string_view kSixLines = "one\ntwo\nthree\nfour\nfive\nsix\n";

}  // namespace

TEST(SelfDiffWindowControllerTest, AnUneditedDocumentGetsANoticeInASheet) {
  Presenting p("abc\n");
  p.present();
  ASSERT_EQ(SelfDiffWindowController::retained().size(), 1u);
  QDialog* sheet = p.open()->window();
  EXPECT_EQ(sheet->windowTitle(), "Changes vs Saved");
  EXPECT_EQ(sheet->size(), QSize(680, 520));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->parentWidget(), &p.window);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(p.open()->parentWindow(), &p.window);
  // With nothing to review no review view is made; callers have to reckon with null.
  EXPECT_EQ(p.open()->reviewView(), nullptr);
  EXPECT_EQ(p.notice(), "No unsaved changes.");
  p.click("Close");
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
  EXPECT_EQ(p.applied, 0);
}

TEST(SelfDiffWindowControllerTest, ReviewsUpToEightMebibytesOfChanges) {
  // Lines of 64 bytes, 8 MiB of them inserted: only current bytes, so the changed count is exact.
  std::string lines;
  for (int k = 0; lines.size() < 8'388'608; ++k) {
    std::string line = "inserted line " + std::to_string(k);
    line.resize(63, '.');
    lines += line + "\n";
  }
  ASSERT_EQ(lines.size(), 8'388'608u);
  {
    Presenting p("saved\n");
    p.h.controller->replace({0, 0}, lines, "Paste");
    p.present();
    ASSERT_NE(p.open()->reviewView(), nullptr);
    EXPECT_EQ(p.open()->reviewView()->hunks().size(), 1u);
    EXPECT_EQ(p.open()->reviewView()->hunks()[0].newText, lines);
  }
  {
    Presenting p("saved\n");
    // One byte more than the limit is enough to get the notice in place of the review.
    p.h.controller->replace({0, 0}, lines + "x", "Paste");
    p.present();
    EXPECT_EQ(p.open()->reviewView(), nullptr);
    EXPECT_EQ(p.notice().toStdString(), "This document's changes are too large to review here (" +
                                            DisplayText::fileSize(8'388'609) +
                                            "). Use Undo or the gutter change bars instead.");
    // The size is in decimal megabytes: 8,388,609 / 1,000,000 rounds to 8.4, where units of
    // 1,048,576 bytes would give 8.0.
    EXPECT_EQ(DisplayText::fileSize(8'388'609), "8.4 MB");
  }
}

TEST(SelfDiffWindowControllerTest, PresentingAgainBringsTheOpenWindowForward) {
  Presenting p(kSixLines);
  editThreeHunks(p.h);
  p.present();
  QDialog* first = p.open()->window();
  p.present();
  EXPECT_EQ(SelfDiffWindowController::retained().size(), 1u);
  EXPECT_EQ(p.open()->window(), first);

  // Another document window gets its own, and so does a document with no window at all.
  QMainWindow other;
  p.present(&other);
  p.present(nullptr);
  p.present(nullptr);
  // One each for the fixture's window, the other window and no window; the second call with null
  // found the one already open. The list is in order of opening, so the free window is at index 2.
  ASSERT_EQ(SelfDiffWindowController::retained().size(), 3u);
  QDialog* free = SelfDiffWindowController::retained()[2]->window();
  EXPECT_EQ(free->parentWidget(), nullptr);
  EXPECT_TRUE(free->isVisible());
  // Without a parent there is no window to block, so the dialog is not modal.
  EXPECT_EQ(free->windowModality(), Qt::NonModal);
}

TEST(SelfDiffWindowControllerTest, ApplyRevertsTheTickedHunksInOneUndoStep) {
  Presenting p(kSixLines);
  editThreeHunks(p.h);
  const std::string edited = p.h.text();
  p.present();
  SelfDiffReviewView* review = p.open()->reviewView();
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(review->hunks().size(), 3u);
  for (int64_t index = 0; index < 3; ++index) EXPECT_FALSE(review->checkbox(index)->isChecked());
  settle();
  // The review has the focus as soon as events have settled, so its keys work without a click
  // first.
  EXPECT_EQ(p.open()->window()->focusWidget(), review);

  p.tick(0);
  p.tick(2);
  p.click("Apply");
  // The deleted "five" is back, the insertion stays.
  EXPECT_EQ(p.h.text(), "one\ntwo\nnew\nthree\nfour\nfive\nsix\n");
  EXPECT_EQ(p.applied, 1);
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
  EXPECT_EQ(p.h.undoManager().undoActionName(), "Revert Changes");
  // A single undo brings back both reverted hunks, which shows that they were one step.
  p.h.undoManager().undo();
  EXPECT_EQ(p.h.text(), edited);
}

// After a replace-all over a long document: a hunk far below the first screen, reached hunk by
// hunk with Alt+Down and ticked with the keyboard, is the one reverted.
TEST(SelfDiffWindowControllerTest, AHunkFarDownReachedByTheKeyboardIsTheOneReverted) {
  std::string text;
  std::vector<EditPair> edits;
  for (int n = 0; n < 600; ++n) {
    const std::string line = "row " + std::to_string(n) + " old\n";
    // Every other line, so that each edit is a hunk of its own.
    if (n % 2 == 0) {
      // The line is not appended yet, so text.size() is where it starts. All offsets refer to the
      // unedited text, in ascending order; "old" and "new" are equally long, so no edit shifts the
      // next.
      const auto at = int64_t(text.size() + line.find("old"));
      edits.push_back({{at, at + 3}, Bytes{'n', 'e', 'w'}});
    }
    text += line;
  }
  Presenting p(text);
  p.h.controller->applyBatch(edits, "Replace All");
  const std::string edited = p.h.text();
  p.present();
  settle();
  SelfDiffReviewView* review = p.open()->reviewView();
  ASSERT_NE(review, nullptr);
  // Half of the 600 rows changed, so hunk k is row 2 * k.
  ASSERT_EQ(review->hunks().size(), 300u);
  // Makes sure the target starts out without a block, or the walk below would not test blocks made
  // on the way.
  EXPECT_FALSE(review->isRealised(250));

  for (int k = 0; k < 250; ++k) QTest::keyClick(review, Qt::Key_Down, Qt::AltModifier);
  ASSERT_EQ(review->selectedIndex(), 250);
  QCheckBox* box = review->checkbox(250);
  // True when nothing between the box and the review is hidden; it says nothing about the scroll
  // position.
  EXPECT_TRUE(box->isVisibleTo(review));
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  p.click("Apply");

  std::string expected = edited;
  // Hunk 250 is row 500. Its 11 characters are put back in a copy of the edited text, so a revert
  // of any other row would show as a difference too.
  const size_t at = expected.find("row 500 new");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, 11, "row 500 old");
  EXPECT_EQ(p.h.text(), expected);
  EXPECT_EQ(p.applied, 1);
}

TEST(SelfDiffWindowControllerTest, ApplyWithNothingTickedOnlyCloses) {
  Presenting p(kSixLines);
  editThreeHunks(p.h);
  const std::string edited = p.h.text();
  const size_t steps = p.h.undoManager().undoCount();
  p.present();
  p.click("Apply");
  EXPECT_EQ(p.h.text(), edited);
  // Comparing the count also rules out an empty undo step, which the text alone would not reveal.
  EXPECT_EQ(p.h.undoManager().undoCount(), steps);
  EXPECT_EQ(p.applied, 0);
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
}

TEST(SelfDiffWindowControllerTest, ALockedDocumentKeepsTheWindowAndSaysNothingWasReverted) {
  Presenting p(kSixLines);
  editThreeHunks(p.h);
  const std::string edited = p.h.text();
  p.present();
  // Locked only once the review is open, so it is Apply that runs into the lock.
  p.h.buffer->explicitLock = true;
  p.tick(1);
  p.click("Apply");
  EXPECT_EQ(p.h.text(), edited);
  // The callback runs for a refused Apply as well, so it does not prove that the text changed.
  // With nothing ticked it does not run at all.
  EXPECT_EQ(p.applied, 1);
  ASSERT_EQ(SelfDiffWindowController::retained().size(), 1u);
  QDialog* sheet = p.open()->window();
  EXPECT_TRUE(sheet->isVisible());
  const QList<QMessageBox*> alerts = sheet->findChildren<QMessageBox*>();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0]->text(), "Nothing was reverted");
  EXPECT_EQ(alerts[0]->informativeText(),
            "The document can\u2019t be edited right now. Unlock it, wait for indexing to finish, or reload it, then "
            "try again.");
  EXPECT_EQ(alerts[0]->icon(), QMessageBox::Warning);
  EXPECT_TRUE(alerts[0]->isVisible());

  // Unlocked, the same ticks go through.
  QTest::mouseClick(alerts[0]->buttons().front(), Qt::LeftButton);
  p.h.buffer->explicitLock = false;
  p.click("Apply");
  // Only the inserted "new" is taken out; "ONE" and the missing "five" belong to hunks that were
  // not ticked.
  EXPECT_EQ(p.h.text(), "ONE\ntwo\nthree\nfour\nsix\n");
  EXPECT_EQ(p.applied, 2);
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
}

TEST(SelfDiffWindowControllerTest, EveryWayOfClosingLeavesRetained) {
  struct Route {
    const char* name;
    // Decides what the dialog shows: a review for an edited document, a notice for an untouched
    // one.
    bool edited;
    std::function<void(Presenting&)> close;
  };
  const std::vector<Route> routes = {
      {"notice Close", false, [](Presenting& p) { p.click("Close"); }},
      {"review Cancel", true, [](Presenting& p) { p.click("Cancel"); }},
      {"review Apply", true, [](Presenting& p) { p.click("Apply"); }},
      {"the window's close", true, [](Presenting& p) { p.open()->window()->close(); }},
      {"Escape", true, [](Presenting& p) { QTest::keyClick(p.open()->reviewView(), Qt::Key_Escape); }},
      {"the sheet ended", false, [](Presenting& p) { p.open()->window()->reject(); }},
      {"the controller's close", true, [](Presenting& p) { p.open()->close(); }},
      {"the window destroyed", true, [](Presenting& p) { delete p.open()->window(); }},
  };
  for (const Route& route : routes) {
    Presenting p(kSixLines);
    if (route.edited) editThreeHunks(p.h);
    p.present();
    ASSERT_EQ(SelfDiffWindowController::retained().size(), 1u) << route.name;
    // QPointers turn null when their object is destroyed, so they can be checked after the close
    // without touching freed memory.
    QPointer<SelfDiffWindowController> controller = p.open();
    QPointer<QDialog> window = controller->window();
    route.close(p);
    settle();
    EXPECT_TRUE(SelfDiffWindowController::retained().empty()) << route.name;
    EXPECT_TRUE(controller.isNull()) << route.name;
    // The dialog may be either destroyed or merely hidden by now, whereas the controller must be
    // gone.
    EXPECT_TRUE(window.isNull() || !window->isVisible()) << route.name;
    // A closed window is not brought forward: presenting opens a new one.
    p.present();
    EXPECT_EQ(SelfDiffWindowController::retained().size(), 1u) << route.name;
  }
}

TEST(SelfDiffWindowControllerTest, ClosingTheDocumentWindowTakesItsChangesWindowAlong) {
  Presenting p(kSixLines);
  editThreeHunks(p.h);
  // On the heap, so that it can be destroyed in the middle of the test while the fixture's own
  // window lives on.
  auto* document = new QMainWindow;
  document->show();
  p.present(document);
  QPointer<QDialog> sheet = p.open()->window();
  delete document;
  settle();
  // The sheet is a child of the document window and is deleted with it; the controller has to
  // leave the list without its own close being called.
  EXPECT_TRUE(sheet.isNull());
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
}
