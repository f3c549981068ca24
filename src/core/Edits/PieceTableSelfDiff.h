#pragma once
// The changes of one document against its saved file: regions for a byte window (gutter, minimap),
// hunks with the saved range they replaced (changes review, revert), and cheap questions about
// whether anything changed. Every answer comes from one walk over the pieces, or from the pieces
// reaching a window found by binary search, so the cost follows the number of pieces and never the
// size of the file; saved bytes are read one hunk at a time, when asked for. Nothing is cached:
// each call sees the document as it is then.
//
// Runs on the caller's thread: the main thread over the live document, a background queue over a
// snapshot of it, never over the live document off the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Edits/SelfDiff.h"
#include "Edits/SelfDiffSource.h"
#include "Model/PieceTableBuffer.h"

namespace quarn {

// The document model as a self-diff source. It reads the buffer when asked, so it must not
// outlive it.
class PieceTableSelfDiffSource final : public SelfDiffSource {
 public:
  explicit PieceTableSelfDiffSource(const PieceTableBuffer& buffer) : buffer(buffer) {}

  std::vector<ChangeSpan> spans() const override { return buffer.spans(); }
  Bytes spanBytes(const ChangeSpan& span) const override { return buffer.spanBytes(span); }
  Bytes savedBytes(ByteRange in) const override;
  int64_t savedStart() const override { return buffer.bomLength(); }
  int64_t savedEnd() const override { return buffer.sourceByteCount(); }
  int64_t currentLine(int64_t offset) const override;
  int64_t savedLine(int64_t savedOffset) const override;
  bool isEdited() const override { return buffer.isEdited(); }
  int64_t pieceCount() const override { return buffer.pieceTree().pieceCount(); }
  ChangeSpan piece(int64_t at) const override;
  int64_t pieceStart(int64_t at) const override { return buffer.pieceTree().bytesBefore(at); }

  const PieceTableBuffer& buffer;
};

class PieceTableSelfDiff {
 public:
  // Retyped runs of saved bytes longer than this always show as changed.
  static constexpr int64_t kPhantomLimit = 65'536;
  // The most saved bytes read for one hunk: what the changes review shows at most.
  static constexpr int64_t kSavedBytesLimit = 8'388'608;

  explicit PieceTableSelfDiff(std::shared_ptr<const SelfDiffSource> source) : source(std::move(source)) {}
  // Over the document model, which must outlive the diff (make one per query).
  explicit PieceTableSelfDiff(const PieceTableBuffer& buffer)
      : source(std::make_shared<PieceTableSelfDiffSource>(buffer)) {}

  // The regions of the current document's window lower ..< upper (see SelfDiff::regions). A run
  // deleted and typed again identically is not shown.
  std::vector<SelfDiff::ChangeRegion> regions(ByteRange in) const;
  // Every change in document order, with the saved range it replaced. A retyped run counts.
  // Reads no document bytes.
  std::vector<SelfDiff::Hunk> hunks() const;
  // The saved bytes a hunk of this document replaced, read now; nothing when there are more than
  // the limit or they cannot all be read (a revert must never put back part of them).
  std::optional<Bytes> savedBytes(const SelfDiff::Hunk& hunk, int64_t limit = kSavedBytesLimit) const;
  // Whether anything differs from the saved file; reads no bytes.
  bool hasChanges() const;
  // The saved and current bytes all hunks involve; reads no bytes.
  int64_t changeByteCount() const;

  const std::shared_ptr<const SelfDiffSource> source;

 private:
  // Lines are left at 0 when not asked for: counting bytes needs none.
  std::vector<SelfDiff::Hunk> walk(bool withLines) const;
};

}  // namespace quarn
