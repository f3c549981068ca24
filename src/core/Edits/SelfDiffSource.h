#pragma once
// What the self diff needs of a document: its pieces in order with their provenance, their bytes,
// the saved file's bytes and lines, and the current lines. The document model answers all of it
// without reading the document (PieceTableSelfDiffSource); tests give made-up pieces.
#include <cstdint>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ChangeSpan.h"

namespace quarn {

class SelfDiffSource {
 public:
  virtual ~SelfDiffSource() = default;

  // Every piece of the document in order (one walk).
  virtual std::vector<ChangeSpan> spans() const = 0;
  // The bytes of one span: added bytes, or the saved file's bytes of an original span.
  virtual Bytes spanBytes(const ChangeSpan& span) const = 0;
  // Bytes of the saved file, by saved-file offset (a byte-order mark counted).
  virtual Bytes savedBytes(ByteRange in) const = 0;
  // The document text's start in the saved file (after a byte-order mark) and the saved file's
  // byte count.
  virtual int64_t savedStart() const = 0;
  virtual int64_t savedEnd() const = 0;
  // Line (from 0) of the current document holding the offset.
  virtual int64_t currentLine(int64_t offset) const = 0;
  // Line (from 0) of the saved file holding the saved-file offset.
  virtual int64_t savedLine(int64_t savedOffset) const = 0;
  // Whether the document has been edited since it was opened or last saved.
  virtual bool isEdited() const = 0;

  // The pieces one at a time, in logarithmic time each.
  virtual int64_t pieceCount() const = 0;
  virtual ChangeSpan piece(int64_t at) const = 0;
  // Document offset at which the piece begins.
  virtual int64_t pieceStart(int64_t at) const = 0;
};

}  // namespace quarn
