#pragma once
// The document model. It opens over any content provider after reading at most the three bytes of
// a UTF-8 byte-order mark (which it hides: document offset 0 is the byte after it) and is readable
// at once while the line index is built in the background. Unedited, it answers straight from the
// provider and the index; the first edit switches it to a persistent piece tree over the original
// content and an append-only add buffer. A snapshot copies a few references and never changes,
// which is how background work reads a document that the main thread keeps editing.
//
// Everything but the snapshot constructor and the reads of a snapshot belongs to the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Model/AddBuffer.h"
#include "Model/BulkReplacement.h"
#include "Model/CallbackScheduler.h"
#include "Model/ChangeSpan.h"
#include "Model/ContentProvider.h"
#include "Model/DocumentByteReader.h"
#include "Model/LineIndex.h"
#include "Model/LineMathBacking.h"
#include "Model/TextBuffer.h"
#include "platform/QuarnError.h"

namespace quarn {

// Reads a fixed state of a document on any thread.
class SearchSnapshotReader final : public DocumentByteReader {
 public:
  explicit SearchSnapshotReader(LineMathBacking backing) : backing(std::move(backing)) {}
  int64_t byteCount() const override { return backing.documentLength(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override { return backing.read(from, into); }

  const LineMathBacking backing;
};

class PieceTableBuffer final : public EditableTextBuffer, public DocumentByteReader {
 public:
  class OpenError : public QuarnError {
   public:
    explicit OpenError(const std::string& message) : QuarnError(message), message(message) {}
    std::string message;
  };
  static constexpr const char* kTooLargeMessage = "File is too large for this editor's byte offsets.";
  static constexpr const char* kBadChunkSizeMessage = "Index chunk size must be positive.";

  struct SnapshotOf {
    const PieceTableBuffer& buffer;
  };

  // Throws OpenError, or the DocumentReadError of the byte-order-mark probe. addBlockSize is the
  // add buffer's block size (tests use tiny ones).
  PieceTableBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                   std::shared_ptr<CallbackScheduler> scheduler, size_t addBlockSize = AddBuffer::kDefaultBlockSize);
  // The document exactly as the other one is now, in O(1). It has no typing run, no lock, no edit
  // permission and no progress callback. An unedited snapshot shares the live line index.
  explicit PieceTableBuffer(SnapshotOf source);
  // A new, unedited document over content that only grew past what `from` was opened on (the same
  // file, appended to): its line index goes on from the old end instead of scanning it all again
  // (LineIndex::continuing). Nothing when that cannot be shown: `from`'s index has not finished,
  // the content is not longer, or its bytes before the old end differ at their end.
  static std::shared_ptr<PieceTableBuffer> grown(const PieceTableBuffer& from,
                                                 std::shared_ptr<ContentProvider> provider);
  ~PieceTableBuffer() override;
  PieceTableBuffer(const PieceTableBuffer&) = delete;
  PieceTableBuffer& operator=(const PieceTableBuffer&) = delete;

  // Adopts new content after a save or reload: unedited again and read-only until the new index
  // finishes. Throws like opening, and then changes nothing.
  void rebaseline(std::shared_ptr<ContentProvider> provider);

  std::shared_ptr<DocumentByteReader> searchSnapshotReader() const override;

  // MARK: Reading (safe on a snapshot from any thread)
  int64_t byteCount() const override;
  int64_t lineCount() const override;
  int64_t displayLineCount() const override;
  bool isFullyIndexed() const override;
  std::optional<uint8_t> byte(int64_t at) const override;
  Bytes bytes(ByteRange in) const override;
  std::string lineText(int64_t line) const override;
  int64_t byteOffset(int64_t ofLine) const override;
  TextPosition position(int64_t at) const override;
  int64_t offset(int64_t line, int64_t column) const override;
  int64_t snapToScalarBoundary(int64_t offset, bool forward) const override;
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override;

  const IndexProgressCallback& onIndexProgress() const override { return onIndexProgress_; }
  // Stores the callback and schedules one call with the current state, so a late callback still
  // learns it; afterwards it hears every report of the line index.
  void setOnIndexProgress(IndexProgressCallback callback) override;

  // MARK: Editing (main thread)
  bool isEditable() const override;
  void insert(std::string_view text, int64_t at) override;
  void insertBytes(std::span<const uint8_t> bytes, int64_t at) override;
  void deleteRange(ByteRange range) override;
  void endCoalescing() override { coalesce_.reset(); }
  ByteContent content(ByteRange in) const override;
  bool canInsert(const ByteContent& content) const override;
  bool insertContent(const ByteContent& content, int64_t at) override;

  // Set by the owner: the user or a pending save locked the document.
  bool explicitLock = false;
  // Asked before every edit; false refuses it.
  std::function<bool()> editPermission;

  // MARK: Save plan and diff
  std::vector<SaveSpan> saveSpans() const override;
  std::shared_ptr<ContentProvider> contentProvider() const override { return provider_; }
  int64_t copyAddedBytes(int64_t from, std::span<uint8_t> into) const override;
  // The pieces in document order; empty until the index has finished.
  std::vector<ChangeSpan> spans() const;
  Bytes spanBytes(const ChangeSpan& span) const;
  // The piece tree as it is now (a copy is one reference).
  PieceTree pieceTree() const { return pieceMath_->tree(); }
  // The document has been edited since it was opened or rebaselined.
  bool isEdited() const { return backing_->isPieces(); }

  bool isDirty() const { return isDirty_; }
  // After the document's bytes were written out whole.
  void clearDirty() { isDirty_ = false; }
  bool hasBOM() const { return bomLength_ > 0; }
  int64_t bomLength() const { return bomLength_; }
  int64_t sourceByteCount() const { return sourceByteCount_; }
  const std::shared_ptr<LineIndex>& index() const { return index_; }

  // MARK: Many replacements at once (BulkReplacement)

  // Takes a built replacement made over the document as it still is, as one change; false, and
  // nothing changes, when the document changed since, or cannot be edited.
  bool adopt(BulkReplacement& replacement);
  // The pieces of the document, for undoing and redoing a change made by swapping them whole.
  struct Pieces {
    PieceTree tree;
    std::shared_ptr<const void> baseline;
  };
  Pieces pieces() const;
  // Puts the pieces back as one change; false (nothing changes) when they belong to content the
  // document no longer has (it was saved or reloaded since) or it cannot be edited.
  bool restore(const Pieces& pieces);

  // Checks the piece tree, each piece's line-feed count against its bytes' positions and the add
  // buffer; the first fault found, or nothing. For tests and fuzzers.
  std::optional<std::string> check() const;

 protected:
  int64_t lastCountedLineEnd(int64_t line) const override;

 private:
  friend class BulkReplacement;
  struct Coalesce {
    int64_t docEnd = 0;
    int64_t addEnd = 0;
  };
  // Lets index reports find a buffer that may be gone; reports run on the owner's thread.
  // A new token at every rebaseline drops the reports of the index it replaced.
  struct Token {
    PieceTableBuffer* buffer;
  };

  // Over the provider, with the index LineIndex::continuing makes of `continued`; none when it
  // refuses (grown() then drops the buffer).
  PieceTableBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                   std::shared_ptr<CallbackScheduler> scheduler, size_t addBlockSize, LineIndex& continued);

  void startIndex(LineIndex* continued = nullptr);
  void installBackings();
  void installOriginalPiece();
  void ensureEdited();
  void insertPiece(const Piece& piece, int64_t at);
  void insertPieces(std::span<const Piece> run, int64_t at);
  void handleIndexProgress(const LineIndex::Progress& report);

  std::shared_ptr<ContentProvider> provider_;
  OriginalByteAvailability* availability_ = nullptr;
  int64_t sourceByteCount_ = 0;
  int64_t chunkSize_ = 0;
  size_t addBlockSize_ = AddBuffer::kDefaultBlockSize;
  std::shared_ptr<CallbackScheduler> scheduler_;
  std::shared_ptr<LineIndex> index_;
  // Snapshots share the live index and never stop it; the buffer that started it stops it when
  // it goes, so closing a document mid-index does not leave the whole file being scanned.
  bool ownsIndex_ = false;
  int64_t bomLength_ = 0;
  std::optional<LineMathBacking> backing_;
  std::shared_ptr<PieceLineMath> pieceMath_;
  bool isDirty_ = false;
  std::optional<Coalesce> coalesce_;
  IndexProgressCallback onIndexProgress_;
  // The provider's bytes still to come, in its own offsets; residency_ in the unedited document's.
  std::shared_ptr<ProgressiveByteSource> progressive_;
  std::shared_ptr<ProgressiveByteSource> residency_;
  std::shared_ptr<Token> token_;
  // Renewed when new content is adopted: content taken by reference names the one it came from.
  struct Baseline {};
  std::shared_ptr<const Baseline> baseline_;
  class ContentSource;
};

}  // namespace quarn
