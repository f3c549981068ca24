/*
 * Shows a proposal's hunks in a window-modal sheet and applies the accepted ones if the document
 * has not changed since. present() computes the hunks and the constructor records the editor and
 * its undo revision. Apply then queues a task on that editor, which compares both again when its
 * turn comes and either applies the hunks or beeps. The sheet closes without waiting for the
 * outcome.
 */
#include "ui/Edits/ProposalReviewSheet.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "Editing/EditController.h"
#include "Edits/ProposalApplier.h"
#include "Edits/ProposalDiff.h"
#include "ui/Edits/DiffView.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

ProposalReviewSheet::ProposalReviewSheet(QWidget* window, const std::shared_ptr<EditController>& editController,
                                         std::function<std::shared_ptr<EditController>()> currentEditController,
                                         std::function<void()> beep)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      controller_(editController),
      revision_(editController->undo->revision()),
      currentEditController_(std::move(currentEditController)),
      beep_(std::move(beep)) {}

ProposalReviewSheet* ProposalReviewSheet::present(const EditProposal& proposal, QWidget* window,
                                                  const EditableTextBuffer& buffer,
                                                  const std::shared_ptr<EditController>& editController,
                                                  std::function<std::shared_ptr<EditController>()> currentEditController,
                                                  std::function<void()> beep) {
  if (!editController) return nullptr;
  std::vector<DiffHunk> hunks = ProposalDiff::hunks(proposal, buffer);
  if (hunks.empty()) return nullptr;

  auto* sheet = new ProposalReviewSheet(window, editController, std::move(currentEditController), std::move(beep));
  sheet->setWindowTitle(QString::fromUtf8(kTitle));
  sheet->resize(kWidth, kHeight);
  // The sheet deletes itself once closed, so a caller must not use the returned pointer after
  // that.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  WindowTheme::adopt(sheet, false);

  sheet->diffView_ = new DiffView(std::move(hunks));
  auto* scroll = new QScrollArea;
  scroll->setWidget(sheet->diffView_);
  // The diff view follows the sheet's width and wraps its lines, so no horizontal scroll bar is
  // needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);

  // Capturing the bare pointer works because the diff view is a descendant of the sheet and is
  // destroyed with it.
  sheet->diffView_->onApply = [sheet](const std::set<size_t>& accepting) { sheet->apply(accepting); };
  sheet->diffView_->onCancel = [sheet] { sheet->reject(); };
  // Returns at once; the user's answer arrives through the two callbacks above.
  sheet->open();
  sheet->diffView_->setFocus();
  return sheet;
}

void ProposalReviewSheet::apply(const std::set<size_t>& accepting) {
  const std::shared_ptr<EditController> stamped = controller_.lock();
  // In its turn after what the user did before that waits for the document: the proposal is for
  // the document as it was shown, so edits that land first make it stale.
  auto applyInTurn = [weak = controller_, current = currentEditController_, beep = beep_, hunks = diffView_->hunks(),
                      accepting, revision = revision_] {
    const std::shared_ptr<EditController> stamped = weak.lock();
    const std::shared_ptr<EditController> shown = current ? current() : nullptr;
    // If the hunks were made at revision 12 and an edit ahead in the queue moves it to 13, the
    // hunks are refused.
    if (stamped && shown == stamped && stamped->undo->revision() == revision) {
      ProposalApplier::apply(hunks, accepting, *stamped, kActionName);
    } else if (beep) {
      beep();
    }
  };
  if (stamped) {
    stamped->inTurn(std::move(applyInTurn));
  } else {
    // The editor is gone and has no queue to wait in; run directly, the task finds no controller
    // and beeps.
    applyInTurn();
  }
  accept();
}

}  // namespace quarn
