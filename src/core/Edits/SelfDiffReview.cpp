/*
 * Prepares the review of a document's unsaved changes and carries out the reverts chosen in it.
 * contentOf turns the hunks of the piece diff into decoded text for showing and, in parallel, into
 * raw edits that restore the saved bytes. paneRows lays one such hunk out as two columns of equal
 * length, and revert takes the edits back together with the ticked positions.
 */
#include "Edits/SelfDiffReview.h"

#include <charconv>

#include "Editing/EditController.h"
#include "Edits/DiffSyntaxMapper.h"
#include "Edits/HunkLineDiff.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Encoding/UTF8Decoding.h"
#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"

namespace quarn::SelfDiffReview {

std::string tooLargeMessage(int64_t byteCount) {
  return "This document's changes are too large to review here (" + DisplayText::fileSize(byteCount) +
         "). Use Undo or the gutter change bars instead.";
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      break;
    }
    lines.emplace_back(text.substr(from, feed - from));
    from = feed + 1;
  }
  // The empty piece after a final line feed is not a line of its own: a, feed, b, feed gives two
  // lines. An empty text still gives one empty line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string gutterLabel(int64_t number, std::string_view mark) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  std::string label(digits, end);
  // Pads to four places so that the marks line up: 7 with + becomes three spaces, 7, a space and
  // +. Longer numbers are kept whole.
  if (label.size() < 4) label.insert(0, 4 - label.size(), ' ');
  label += ' ';
  label += mark;
  return label;
}

PaneRows paneRows(const Hunk& hunk) {
  const std::vector<std::string> old = splitLines(hunk.oldText);
  const std::vector<std::string> now = splitLines(hunk.newText);
  const std::vector<HunkLineDiff::AlignedRow> aligned = HunkLineDiff::align(old, now);
  const std::vector<std::vector<HighlightSpan>> spans =
      DiffSyntaxMapper::perLine(now, hunk.currentStartByte, hunk.currentSpans);
  // The bounds check is needed because perLine returns no lists at all when there are no spans.
  auto spansOf = [&](std::optional<int64_t> index) {
    return index && *index < int64_t(spans.size()) ? spans[size_t(*index)] : std::vector<HighlightSpan>{};
  };
  PaneRows rows;
  rows.saved.reserve(aligned.size());
  rows.current.reserve(aligned.size());
  for (const HunkLineDiff::AlignedRow& row : aligned) {
    if (!row.oldIndex) {
      rows.saved.push_back(DiffPaneRow::filler());
    } else {
      const std::string& line = old[size_t(*row.oldIndex)];
      // Only current text has syntax spans, so a saved line borrows those of the line facing it,
      // and only when the bytes are identical. Lines that are merely canonically equivalent pair
      // up in align but get no spans here.
      const bool same = row.newIndex && line == now[size_t(*row.newIndex)];
      rows.saved.push_back(DiffPaneRow{gutterLabel(hunk.savedLine + *row.oldIndex, "\u2212"), line, row.oldHighlight,
                                       same ? spansOf(row.newIndex) : std::vector<HighlightSpan>{}, false});
    }
    if (!row.newIndex) {
      rows.current.push_back(DiffPaneRow::filler());
    } else {
      rows.current.push_back(DiffPaneRow{gutterLabel(hunk.line + *row.newIndex, "+"), now[size_t(*row.newIndex)],
                                         row.newHighlight, spansOf(row.newIndex), false});
    }
  }
  return rows;
}

Content contentOf(const PieceTableBuffer& buffer, const SpanLookup& spans, int64_t limit) {
  const PieceTableSelfDiff diff(buffer);
  Content content;
  // Measured from the pieces alone, before anything is read.
  content.changeByteCount = diff.changeByteCount();
  if (!diff.hasChanges()) {
    content.kind = Content::Kind::noChanges;
    content.notice = kNoChangesMessage;
    return content;
  }
  // The limit applies to the sum over all hunks, saved and current bytes together, so many small
  // changes can exceed it too.
  if (content.changeByteCount > limit) {
    content.kind = Content::Kind::tooLarge;
    content.notice = tooLargeMessage(content.changeByteCount);
    return content;
  }
  for (const SelfDiff::Hunk& hunk : diff.hunks()) {
    // The total already fits the limit, so no single hunk can exceed it, and an empty result here
    // means the saved bytes could not be read in full.
    std::optional<Bytes> saved = diff.savedBytes(hunk, limit);
    Bytes current = hunk.currentRange.isEmpty() ? Bytes{} : buffer.bytes(hunk.currentRange);
    if (!saved || int64_t(current.size()) != hunk.currentRange.count()) {
      // One unreadable hunk gives up the whole review: a fresh value is returned so that the hunks
      // and reverts gathered so far are dropped.
      Content unreadable;
      unreadable.kind = Content::Kind::unreadable;
      unreadable.changeByteCount = content.changeByteCount;
      unreadable.notice = kUnreadableMessage;
      return unreadable;
    }
    Hunk reviewed;
    reviewed.line = hunk.startLine + 1;
    reviewed.savedLine = hunk.savedStartLine + 1;
    reviewed.oldText = decodeUTF8Replacing(std::span<const uint8_t>(*saved));
    reviewed.newText = decodeUTF8Replacing(std::span<const uint8_t>(current));
    if (!hunk.currentRange.isEmpty() && spans) reviewed.currentSpans = spans(hunk.currentRange);
    reviewed.currentStartByte = hunk.currentRange.lower;
    content.hunks.push_back(std::move(reviewed));
    // Pushed together with the hunk, so both lists share their positions, which is what revert's
    // indices refer to. The edit takes the raw bytes, as decoding may have replaced invalid
    // sequences; they are moved out only after oldText has been decoded from them.
    content.reverts.push_back(EditPair{hunk.currentRange, ByteContent(std::move(*saved))});
  }
  content.kind = Content::Kind::review;
  return content;
}

RevertOutcome revert(const std::vector<EditPair>& reverts, const std::set<int64_t>& accepting,
                     EditController& controller) {
  std::vector<EditPair> ticked;
  for (int64_t index : accepting) {
    // Positions outside the list are ignored; if no others were ticked, the outcome is
    // nothingTicked.
    if (index >= 0 && index < int64_t(reverts.size())) ticked.push_back(reverts[size_t(index)]);
  }
  if (ticked.empty()) return RevertOutcome::nothingTicked;
  if (!controller.buffer->isEditable()) return RevertOutcome::notReverted;
  // All ticked edits go to the controller in one batch, because their ranges are offsets of the
  // same document state and separate edits would shift the later ones. A count of 0 is reported as
  // notReverted.
  return controller.applyBatch(ticked, kRevertActionName) > 0 ? RevertOutcome::reverted : RevertOutcome::notReverted;
}

}  // namespace quarn::SelfDiffReview
