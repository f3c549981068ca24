#pragma once
// A document model for tests of what journals and restores it: pieces of the original file and
// added bytes, in file coordinates (a byte-order mark piece included), over a real provider.
#include <memory>
#include <vector>

#include "Persistence/JournalCoordinator.h"

namespace quarn::test {

class FakeDocumentBuffer final : public JournalBuffer {
 public:
  // Unedited: the whole file, its byte-order mark hidden when hasBOM.
  FakeDocumentBuffer(std::shared_ptr<ContentProvider> provider, bool hasBOM);

  // Replaces the document by these pieces (file coordinates, the mark's piece first when hasBOM).
  void setPieces(std::vector<SaveSegment> pieces);
  // The document's bytes as the user sees them.
  Bytes documentBytes() const;
  // Reads stop short after this many bytes (to fail reads of the current document).
  void limitReadsTo(int64_t bytes) { readLimit_ = bytes; }

  std::vector<SaveSpan> saveSpans() const override;
  std::shared_ptr<ContentProvider> contentProvider() const override { return provider_; }
  int64_t copyAddedBytes(int64_t from, std::span<uint8_t> into) const override;
  int64_t byteCount() const override;
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  bool hasBOM() const override { return hasBOM_; }

 private:
  std::shared_ptr<ContentProvider> provider_;
  bool hasBOM_;
  std::vector<SaveSpan> spans_;
  Bytes addBuffer_;
  int64_t readLimit_ = -1;
};

}  // namespace quarn::test
