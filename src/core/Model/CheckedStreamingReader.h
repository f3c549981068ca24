#pragma once
// Turns a random-access reader into a strictly sequential one for consumers that stream a whole
// document: a gap, a short read or a read out of order becomes a DocumentReadError.
#include <memory>
#include <optional>

#include "Model/DocumentByteReader.h"
#include "Model/DocumentReadError.h"

namespace quarn {

class CheckedStreamingReader final : public DocumentByteReader {
 public:
  explicit CheckedStreamingReader(std::shared_ptr<DocumentByteReader> source)
      : source(std::move(source)), byteCount_(this->source->byteCount()) {}

  int64_t byteCount() const override { return byteCount_; }
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  // Called once read() has returned 0: throws the recorded failure, or a failure when the
  // document was not read to its end.
  void verifyComplete() const;

  const std::shared_ptr<DocumentByteReader> source;
  int64_t nextOffset() const { return nextOffset_; }
  const std::optional<DocumentReadError>& failure() const { return failure_; }

 private:
  int64_t byteCount_;
  int64_t nextOffset_ = 0;
  std::optional<DocumentReadError> failure_;
};

}  // namespace quarn
