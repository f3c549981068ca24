#include "Edits/ProposalApplier.h"

#include "Editing/EditController.h"

namespace quarn::ProposalApplier {

int64_t apply(const std::vector<DiffHunk>& hunks, const std::set<size_t>& accepting, EditController& controller,
              const std::string& actionName) {
  std::vector<TextEdit> edits;
  for (size_t position = 0; position < hunks.size(); ++position) {
    if (accepting.count(position)) edits.push_back(TextEdit{hunks[position].range, hunks[position].newText});
  }
  if (edits.empty()) return 0;
  // The controller plans the batch: sorted by start, overlaps with an earlier kept edit dropped.
  return controller.applyEdits(edits, actionName);
}

}  // namespace quarn::ProposalApplier
