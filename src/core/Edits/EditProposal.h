#pragma once
// A set of byte-range replacements the assistant wants to make to the open document. It is never
// applied directly: it becomes reviewable hunks (ProposalDiff) and only the hunks the user accepts
// are applied (ProposalApplier). Whoever makes one checks it first (RequestScope::proposalError):
// at least one op, every range inside the document. Ops may come in any order.
#include <string>
#include <vector>

#include "Model/ByteRange.h"

namespace quarn {

struct EditProposal {
  struct Op {
    // The bytes to replace; empty for a pure insertion.
    ByteRange range;
    // Written as UTF-8.
    std::string replacement;
    friend bool operator==(const Op&, const Op&) = default;
  };

  std::vector<Op> ops;
  friend bool operator==(const EditProposal&, const EditProposal&) = default;
};

}  // namespace quarn
