#pragma once
// The rows of a document in an encoding other than plain UTF-8, for the decoded-text lens: an
// encoding-aware line index over a snapshot reader, and a decoder that turns a row's bytes into
// text on the caller's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Encoding/EncodingAwareLineIndex.h"
#include "Encoding/EncodingDecoder.h"
#include "Rendering/RowSource.h"

namespace quarn {

// A row source that can also give the decoded text of a row, for the decoded-text view.
class EncodedRowTextSource : public RowSource {
 public:
  // The number of rows found so far and whether the pass is done, on the main queue.
  using ProgressCallback = std::function<void(int64_t rowCount, bool done)>;

  // At most maxBytes bytes of the row, decoded; empty for a row outside the source.
  virtual std::string rowText(int64_t row, int64_t maxBytes) const = 0;
  // Set when the document's bytes may still be arriving.
  virtual std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const = 0;
  // One callback; registering replaces the previous one.
  virtual void setOnProgress(ProgressCallback callback) = 0;
};

class EncodedRowTextLifecycle {
 public:
  virtual ~EncodedRowTextLifecycle() = default;
  virtual void start() = 0;
  virtual void cancel() = 0;
};

class EncodedDocumentRowSource final : public EncodedRowTextSource, public EncodedRowTextLifecycle {
 public:
  // How much of a row the decoded-text view draws.
  static constexpr int64_t kViewRowBytes = 65'536;

  EncodedDocumentRowSource(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding, int64_t bomLength,
                           std::shared_ptr<CallbackScheduler> scheduler = std::make_shared<MainQueueScheduler>(),
                           EncodingAwareLineIndex::Options options = EncodingAwareLineIndex::lensOptions());
  // A source that is dropped stops its pass.
  ~EncodedDocumentRowSource() override;

  // Starts the pass on its own serial queue ("org.quarn.Quarn.encline"); once per source.
  void start() override;
  void cancel() override;

  int64_t rowCount() const override { return index->rowCount(); }
  ByteRange byteRange(int64_t row) const override { return index->byteRange(row); }
  bool isComplete() const override { return index->isComplete(); }
  int64_t fixedRowCount() const override { return index->fixedRowCount(); }
  // A row cut short at maxBytes ends on a whole character.
  std::string rowText(int64_t row, int64_t maxBytes) const override;
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override {
    return reader->progressiveByteSource();
  }
  void setOnProgress(ProgressCallback callback) override { index->setOnProgress(std::move(callback)); }

  const std::shared_ptr<DocumentByteReader> reader;
  const std::shared_ptr<EncodingAwareLineIndex> index;
  const EncodingDecoder decoder;

 private:
  std::atomic<bool> started_{false};
};

}  // namespace quarn
