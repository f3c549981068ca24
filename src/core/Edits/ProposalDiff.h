#pragma once
// Turns an edit proposal into the hunks the review shows: one per op, ordered by where it starts.
// The old text of a huge range is read only up to a preview limit, so a proposal that replaces a
// whole multi-gigabyte document stays cheap to show. Main thread.
#include <cstdint>
#include <vector>

#include "Edits/DiffHunk.h"
#include "Edits/EditProposal.h"
#include "Model/TextBuffer.h"

namespace quarn::ProposalDiff {

inline constexpr int64_t kOldTextPreviewLimit = 262'144;
// Appended to an old text that was cut at the limit.
inline constexpr const char* kTruncationNote = "\n\u2026 (truncated \u2014 change too large to preview in full)";

// Old texts are read from the document as it is now (unsaved edits included), decoded as UTF-8
// with invalid sequences replaced. Ops starting at the same offset keep their proposal order.
std::vector<DiffHunk> hunks(const EditProposal& proposal, const EditableTextBuffer& in);

}  // namespace quarn::ProposalDiff
