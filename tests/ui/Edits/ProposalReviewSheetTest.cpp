/*
 * Runs the review of a proposal from presenting it to its end by Apply or Cancel, against a real
 * edit controller and buffer. Reviewing holds the window, the controller and a weak pointer to the
 * sheet, so a test can see the sheet disappear as well as the text it leaves. Apply writes only
 * while the document and its controller are as they were when the sheet opened; otherwise it beeps
 * once and ends.
 */
#include "ui/Edits/ProposalReviewSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include "Editing/EditController.h"
#include "support/EditingFixtures.h"
#include "ui/Edits/DiffView.h"
#include "ui/Edits/EditsTestSupport.h"

using namespace quarn;
using quarn::test::buttonTitled;
using quarn::test::ControllerHarness;
using quarn::test::settle;

namespace {

// A document window over a real edit controller and the proposal's review over it.
struct Reviewing {
  explicit Reviewing(std::string_view text) : h(text) { window.show(); }

  ProposalReviewSheet* present(const EditProposal& proposal) {
    // The controller is passed as it is now, while the first lambda reads current when it is
    // called, so a test can swap it with the sheet open.
    sheet = ProposalReviewSheet::present(
        proposal, &window, *h.buffer, h.controller, [this] { return current; }, [this] { ++beeps; });
    return sheet;
  }
  void click(const char* title) {
    ASSERT_TRUE(sheet);
    QAbstractButton* button = buttonTitled(*sheet, QString::fromUtf8(title));
    ASSERT_NE(button, nullptr) << title;
    QTest::mouseClick(button, Qt::LeftButton);
    // Carries out deferred deletes, so that a sheet due for deletion is gone and its QPointer null
    // when the click returns.
    settle();
  }

  // Must come before current, whose initializer copies h.controller.
  ControllerHarness h;
  QMainWindow window;
  // What the window's current edit controller is at Apply.
  std::shared_ptr<EditController> current = h.controller;
  QPointer<ProposalReviewSheet> sheet;
  int beeps = 0;
};

const EditProposal kTwoChanges{{EditProposal::Op{{0, 5}, "Howdy"}, EditProposal::Op{{13, 18}, "there"}}};

}  // namespace

TEST(ProposalReviewSheetTest, ApplyIsOneUndoStepNamedAIEdit) {
  Reviewing r("Hello, wide world.\n");
  ASSERT_NE(r.present(kTwoChanges), nullptr);
  EXPECT_EQ(r.sheet->windowTitle(), "Review AI Edit");
  EXPECT_EQ(r.sheet->size(), QSize(540, 440));
  EXPECT_TRUE(r.sheet->isVisible());
  EXPECT_EQ(r.sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(r.sheet->diffView()->hunks().size(), 2u);
  auto* scroll = r.sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->widget(), r.sheet->diffView());

  // The second change is left out.
  QTest::mouseClick(r.sheet->diffView()->checkboxes()[1], Qt::LeftButton);
  r.click("Apply");
  EXPECT_EQ(r.h.text(), "Howdy, wide world.\n");
  EXPECT_EQ(r.h.undoManager().undoActionName(), "AI Edit");
  EXPECT_FALSE(r.sheet) << "the sheet ends";
  EXPECT_EQ(r.beeps, 0);
  r.h.undoManager().undo();
  EXPECT_EQ(r.h.text(), "Hello, wide world.\n");
  // One undo restores the text and leaves nothing more to undo, so Apply made a single step.
  EXPECT_FALSE(r.h.undoManager().canUndo());
}

TEST(ProposalReviewSheetTest, AStaleProposalBeepsAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Reviewing&)> meanwhile;
  };
  // The last case keeps the same buffer and text and changes only the controller, so comparing
  // text alone would miss it.
  const std::vector<Case> cases = {
      {"typing while the sheet is open", [](Reviewing& r) { r.h.controller->insertText("!", true, "Typing"); }},
      {"the document closed", [](Reviewing& r) { r.current = nullptr; }},
      {"another document in the window",
       [](Reviewing& r) { r.current = EditController::create(r.h.buffer, r.h.preferences); }},
  };
  for (const Case& c : cases) {
    Reviewing r("Hello, wide world.\n");
    ASSERT_NE(r.present(kTwoChanges), nullptr) << c.name;
    c.meanwhile(r);
    // Taken after the interruption, so the typed ! counts as part of the text to be kept.
    const std::string before = r.h.text();
    r.click("Apply");
    EXPECT_EQ(r.beeps, 1) << c.name;
    EXPECT_EQ(r.h.text(), before) << c.name;
    EXPECT_FALSE(r.sheet) << c.name;
  }
}

TEST(ProposalReviewSheetTest, NoHunksNoSheetAndCancelLeavesTheDocument) {
  Reviewing r("Hello, wide world.\n");
  // Counted with the harness window already open, so equal numbers mean that no sheet was left
  // behind, not even a hidden one.
  const int windows = int(QApplication::topLevelWidgets().size());
  EXPECT_EQ(r.present(EditProposal{}), nullptr);
  EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windows);

  ASSERT_NE(r.present(kTwoChanges), nullptr);
  r.click("Cancel");
  EXPECT_FALSE(r.sheet);
  EXPECT_EQ(r.h.text(), "Hello, wide world.\n");
  EXPECT_EQ(r.beeps, 0);

  // Nothing ticked still ends the sheet, and writes nothing.
  ASSERT_NE(r.present(kTwoChanges), nullptr);
  r.click("Reject All");
  r.click("Apply");
  EXPECT_FALSE(r.sheet);
  EXPECT_EQ(r.h.text(), "Hello, wide world.\n");
  // Applying an empty set must not leave an empty undo step either.
  EXPECT_FALSE(r.h.undoManager().canUndo());
}
