#pragma once
// Applies the hunks of a reviewed proposal that the user accepted, through the edit controller, as
// one undo step with the given name. Main thread.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Edits/DiffHunk.h"

namespace quarn {

class EditController;

namespace ProposalApplier {

// `accepting` holds positions in `hunks` (not op indices). Returns the number of replacements
// made: 0, with nothing touched and no undo step, when none is accepted or the document is not
// editable. Accepted hunks overlapping an earlier one (by start) are left out.
int64_t apply(const std::vector<DiffHunk>& hunks, const std::set<size_t>& accepting, EditController& controller,
              const std::string& actionName);

}  // namespace ProposalApplier

}  // namespace quarn
