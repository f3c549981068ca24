/*
 * Builds the hunks in proposal order, reading each old text from the document, and sorts them only
 * once they are complete.
 */
#include "Edits/ProposalDiff.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"

namespace quarn::ProposalDiff {

std::vector<DiffHunk> hunks(const EditProposal& proposal, const EditableTextBuffer& in) {
  std::vector<DiffHunk> out;
  out.reserve(proposal.ops.size());
  for (size_t k = 0; k < proposal.ops.size(); ++k) {
    const EditProposal::Op& op = proposal.ops[k];
    const int64_t start = op.range.lower;
    // A range of exactly the limit is shown whole. The cut counts bytes, so it can fall inside a
    // character.
    const bool cut = op.range.upper - start > kOldTextPreviewLimit;
    const int64_t readEnd = cut ? start + kOldTextPreviewLimit : op.range.upper;
    std::string oldText;
    if (start < readEnd) oldText = decodeUTF8Replacing(in.bytes({start, readEnd}));
    if (cut) oldText += kTruncationNote;
    // The op's index is stored before sorting, since afterwards a hunk's position no longer tells
    // which op it came from.
    out.push_back(DiffHunk{in.position(start).line + 1, op.range, std::move(oldText), op.replacement, int64_t(k)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DiffHunk& a, const DiffHunk& b) { return a.range.lower < b.range.lower; });
  return out;
}

}  // namespace quarn::ProposalDiff
