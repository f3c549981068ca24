#pragma once
// Content whose bytes arrive later (remote pages). Views draw pending ranges as loading rows.
#include <functional>
#include <memory>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/PieceTree.h"

namespace quarn {

class ProgressiveByteSource {
 public:
  virtual ~ProgressiveByteSource() = default;
  // Sub-ranges of the range whose bytes have not arrived yet; empty when all are present.
  virtual std::vector<ByteRange> pendingRanges(ByteRange in) = 0;
  // Asks for the range to be fetched soon; returns at once.
  virtual void warm(ByteRange range) = 0;
  // Called on the main queue when fetched bytes have arrived.
  virtual std::function<void()> onReady() const = 0;
  virtual void setOnReady(std::function<void()> callback) = 0;
};

// Presents a source's offsets as document offsets of a document that hides a leading
// byte-order mark of bomLength bytes.
class BOMShiftedProgressiveByteSource final : public ProgressiveByteSource {
 public:
  BOMShiftedProgressiveByteSource(std::shared_ptr<ProgressiveByteSource> base, int64_t bomLength)
      : base(std::move(base)), bomLength(bomLength) {}

  std::vector<ByteRange> pendingRanges(ByteRange in) override;
  void warm(ByteRange range) override;
  std::function<void()> onReady() const override { return base->onReady(); }
  void setOnReady(std::function<void()> callback) override { base->setOnReady(std::move(callback)); }

  const std::shared_ptr<ProgressiveByteSource> base;
  const int64_t bomLength;
};

// Presents the source's offsets (the content's, a hidden mark included) as offsets of an edited
// document made of pieces: what of a range is pending is what is pending of its original pieces;
// typed bytes are always here. Holds the pieces as they were when it was made.
class PieceProgressiveByteSource final : public ProgressiveByteSource {
 public:
  PieceProgressiveByteSource(std::shared_ptr<ProgressiveByteSource> base, PieceTree pieces)
      : base(std::move(base)), pieces(std::move(pieces)) {}

  std::vector<ByteRange> pendingRanges(ByteRange in) override;
  void warm(ByteRange range) override;
  std::function<void()> onReady() const override { return base->onReady(); }
  void setOnReady(std::function<void()> callback) override { base->setOnReady(std::move(callback)); }

  const std::shared_ptr<ProgressiveByteSource> base;
  const PieceTree pieces;

 private:
  // Calls `visit` with each original piece's part of the range: its offset in the document and
  // the content's range it comes from, in document order.
  void forEachOriginalPart(ByteRange in, const std::function<void(int64_t at, ByteRange content)>& visit) const;
};

// The source itself when bomLength is 0, else a shifted wrapper.
std::shared_ptr<ProgressiveByteSource> inDocumentCoordinates(std::shared_ptr<ProgressiveByteSource> source,
                                                             int64_t bomLength);

}  // namespace quarn
