#pragma once
// Line-addressed access to a document, as views, renderers and the editing machinery see it.
// TextBuffer reads; EditableTextBuffer adds the editing side. The document model is the one
// conformer of both that the application creates.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Model/ByteContent.h"
#include "Model/ByteRange.h"
#include "Model/LineIndex.h"
#include "Model/ProgressiveByteSource.h"
#include "Model/SavePlanSource.h"

namespace quarn {

class DocumentByteReader;

class TextBuffer {
 public:
  // Line text is cut to this many bytes so that one huge line cannot stall the main thread.
  static constexpr int64_t kMaxLineTextBytes = 262144;
  // Line count, finished and failed flags of the line index, delivered on the main queue.
  using IndexProgressCallback = std::function<void(const LineIndex::Progress&)>;

  virtual ~TextBuffer() = default;

  // Lines, not counting an empty line after a final line feed.
  virtual int64_t lineCount() const = 0;
  // Lines to show: once indexed (and always once edited) includes the empty line after a final
  // line feed.
  virtual int64_t displayLineCount() const = 0;
  virtual int64_t byteCount() const = 0;
  virtual bool isFullyIndexed() const = 0;
  // The line without its line feed (and without a carriage return before one), UTF-8 decoded with
  // invalid bytes replaced, at most kMaxLineTextBytes of it; empty for a line that does not exist.
  // The rest of a longer line is read by offset: textByteRange(ofLine) and bytes(in).
  virtual std::string lineText(int64_t line) const = 0;
  // Where the line starts; 0 for a line that does not exist.
  virtual int64_t byteOffset(int64_t ofLine) const = 0;
  // The bytes of any document range (clamped to the document; fewer when a read fails).
  virtual Bytes bytes(ByteRange in) const = 0;
  virtual const IndexProgressCallback& onIndexProgress() const = 0;
  virtual void setOnIndexProgress(IndexProgressCallback callback) = 0;
  virtual std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const = 0;

  // The range a row shows for a line, its line feed (and any carriage return) included; the last
  // line runs to the end of the document; lines outside [0, lineCount) get the empty range at the
  // end.
  ByteRange displayByteRange(int64_t ofLine) const;
  // The whole of the line's text, uncut: the display range without its line feed and without a
  // carriage return before one. Nothing for a line outside [0, lineCount).
  std::optional<ByteRange> textByteRange(int64_t ofLine) const;
  // Whether bytes of the line's display range are still arriving (a remote page not here yet):
  // reading the line, or its text range, would wait for them.
  bool isLineArriving(int64_t line) const;

  // Names the buffer's content as it is now: no other state of any buffer in the process has had
  // the same stamp, so what was measured from the bytes can be kept under it without going stale
  // after an edit, a reload or a buffer being replaced by another at the same address.
  uint64_t contentStamp() const { return contentStamp_; }

 protected:
  // Where the last counted line ends, its line feed included: the end of the document, except
  // while the index runs, when more lines follow it and it ends where the next one starts.
  virtual int64_t lastCountedLineEnd(int64_t line) const { return byteCount(); }
  // Conformers call it whenever bytes already counted may have changed.
  void contentChanged() { contentStamp_ = nextContentStamp(); }

 private:
  static uint64_t nextContentStamp();

  uint64_t contentStamp_ = nextContentStamp();
};

struct TextPosition {
  int64_t line = 0;
  // Bytes from the line's start.
  int64_t column = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

class EditableTextBuffer : public TextBuffer, public SavePlanSource {
 public:
  // False while the line index runs or failed, while locked, while the owner's permission says
  // no and while the original bytes are unavailable. Edits are ignored silently then.
  virtual bool isEditable() const = 0;
  // Inserts text, extending the piece of a typing run where it can.
  virtual void insert(std::string_view text, int64_t at) = 0;
  // Inserts bytes as a piece of their own.
  virtual void insertBytes(std::span<const uint8_t> bytes, int64_t at) = 0;
  virtual void deleteRange(ByteRange range) = 0;
  // Ends the typing run: the next insertion starts a new piece.
  virtual void endCoalescing() = 0;
  virtual std::optional<uint8_t> byte(int64_t at) const = 0;
  virtual TextPosition position(int64_t at) const = 0;
  virtual int64_t offset(int64_t line, int64_t column) const = 0;
  virtual int64_t snapToScalarBoundary(int64_t offset, bool forward) const = 0;
  // A reader of the document as it is now, safe to read on any thread.
  virtual std::shared_ptr<DocumentByteReader> searchSnapshotReader() const = 0;

  // The range's bytes by provenance: the pieces that hold them, found without reading them. Undo
  // keeps what a huge edit removed this way.
  virtual ByteContent content(ByteRange in) const = 0;
  // Whether insertContent can put the content back: copied bytes always; pieces only while the
  // document still has the content they were taken from (no save or reload since).
  virtual bool canInsert(const ByteContent& content) const = 0;
  // Inserts the content as pieces of their own (copied bytes as by insertBytes). False, changing
  // nothing, when the document is not editable or the content cannot be inserted.
  virtual bool insertContent(const ByteContent& content, int64_t at) = 0;
};

}  // namespace quarn
