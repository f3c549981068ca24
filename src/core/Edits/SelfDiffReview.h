#pragma once
// What the changes-vs-saved window shows and does, without the window: whether there is anything to
// review, the reviewed hunks with both sides' text and the rows of their two panes, and the revert
// of the hunks the user ticked as one undo step. Everything is decided when the window opens and
// not refreshed while it is open. The size of the changes is settled from the pieces before any
// saved byte is read, so a huge change set costs nothing to refuse; the saved bytes of a reviewed
// set are read once and kept byte for byte for the revert. Main thread.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Editing/EditPair.h"
#include "Edits/DiffPaneRow.h"
#include "Language/HighlightSpan.h"
#include "Model/ByteRange.h"

namespace quarn {

class EditController;
class PieceTableBuffer;

namespace SelfDiffReview {

// Saved plus current bytes of all changes that are still reviewed (8 MiB, itself included).
inline constexpr int64_t kMaxReviewBytes = 8'388'608;

inline constexpr const char* kNoChangesMessage = "No unsaved changes.";
inline constexpr const char* kUnreadableMessage =
    "The saved file can\u2019t be read, so the changes can\u2019t be shown here. Use Undo or the gutter change "
    "bars instead.";
inline constexpr const char* kNotRevertedMessage = "Nothing was reverted";
inline constexpr const char* kNotRevertedInformative =
    "The document can\u2019t be edited right now. Unlock it, wait for indexing to finish, or reload it, then try "
    "again.";

std::string tooLargeMessage(int64_t byteCount);

// The syntax spans of a range of the current document, in document byte offsets.
using SpanLookup = std::function<std::vector<HighlightSpan>(ByteRange)>;

// One reviewed hunk.
struct Hunk {
  // Lines, from 1, of the hunk's first line in the current document and in the saved file.
  int64_t line = 1;
  int64_t savedLine = 1;
  // Both sides as text, invalid UTF-8 replaced by U+FFFD.
  std::string oldText;
  std::string newText;
  // Over the current text, in document byte offsets.
  std::vector<HighlightSpan> currentSpans;
  int64_t currentStartByte = 0;
  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// Display lines: an empty text is one empty line, and a final line feed starts no extra line.
std::vector<std::string> splitLines(std::string_view text);

// "%4d " and the mark, whatever the locale.
std::string gutterLabel(int64_t number, std::string_view mark);

struct PaneRows {
  std::vector<DiffPaneRow> saved;
  std::vector<DiffPaneRow> current;
};

// The two sides of a hunk aligned line by line. Only saved lines equal to the current line facing
// them take its syntax colours.
PaneRows paneRows(const Hunk& hunk);

struct Content {
  enum class Kind { noChanges, tooLarge, unreadable, review };
  Kind kind = Kind::noChanges;
  // Saved plus current bytes of all changes.
  int64_t changeByteCount = 0;
  // What a notice says; empty for a review.
  std::string notice;
  std::vector<Hunk> hunks;
  // For each hunk, its current bytes replaced by the saved bytes.
  std::vector<EditPair> reverts;
};

// Reads the saved and current bytes only for a set of at most `limit` changed bytes. A set some of
// whose bytes cannot be read is not reviewed: a revert must never put back part of a hunk.
Content contentOf(const PieceTableBuffer& buffer, const SpanLookup& spans, int64_t limit = kMaxReviewBytes);

enum class RevertOutcome { nothingTicked, reverted, notReverted };

// The ticked hunks (positions in `reverts`) back to their saved bytes as one batch named "Revert
// Changes". Nothing is changed when nothing is ticked, or when the document refuses the edit (not
// editable, or bytes it would have to keep for undo cannot be read).
RevertOutcome revert(const std::vector<EditPair>& reverts, const std::set<int64_t>& accepting,
                     EditController& controller);

inline constexpr const char* kRevertActionName = "Revert Changes";

}  // namespace SelfDiffReview

}  // namespace quarn
