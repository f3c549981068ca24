#pragma once
// The review of an AI edit proposal: its hunks against the document in a DiffView, in a sheet over
// the document window. Apply writes the accepted hunks as one undo step "AI Edit", but only while
// the document is the one the hunks were made from (the same editor at the same undo revision);
// a document edited, replaced or closed meanwhile gets a beep and is never half changed. Main
// thread.
#include <QDialog>
#include <functional>
#include <memory>
#include <set>

#include "Edits/EditProposal.h"
#include "Model/TextBuffer.h"

namespace quarn {

class DiffView;
class EditController;

class ProposalReviewSheet final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 440;
  static constexpr const char* kTitle = "Review AI Edit";
  static constexpr const char* kActionName = "AI Edit";

  // The sheet, shown; nothing when the proposal has no hunks against the buffer. The current edit
  // controller is asked at Apply (none once the window has closed its document); `beep` refuses.
  static ProposalReviewSheet* present(const EditProposal& proposal, QWidget* window, const EditableTextBuffer& buffer,
                                      const std::shared_ptr<EditController>& editController,
                                      std::function<std::shared_ptr<EditController>()> currentEditController,
                                      std::function<void()> beep);

  DiffView* diffView() const { return diffView_; }

 private:
  ProposalReviewSheet(QWidget* window, const std::shared_ptr<EditController>& editController,
                      std::function<std::shared_ptr<EditController>()> currentEditController,
                      std::function<void()> beep);
  void apply(const std::set<size_t>& accepting);

  // The document the hunks were made from.
  std::weak_ptr<EditController> controller_;
  int64_t revision_ = 0;
  std::function<std::shared_ptr<EditController>()> currentEditController_;
  std::function<void()> beep_;
  DiffView* diffView_ = nullptr;
};

}  // namespace quarn
