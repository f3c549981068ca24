#pragma once
// Random access to the bytes of a document as the user sees it. A read copies up to the buffer's
// length and returns the count; reads past the end, into an empty buffer, or that fail return 0.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Model/ByteRange.h"
#include "Model/ProgressiveByteSource.h"

namespace quarn {

class DocumentByteReader {
 public:
  virtual ~DocumentByteReader() = default;
  virtual int64_t byteCount() const = 0;
  virtual int64_t read(int64_t from, std::span<uint8_t> into) = 0;
  // Set when some of the bytes may still be loading.
  virtual std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const { return nullptr; }
};

// The range's bytes decoded as UTF-8 (invalid sequences replaced); nothing when the range is empty
// or holds maxBytes bytes or more, so a label is never silently truncated.
std::optional<std::string> boundedText(DocumentByteReader& reader, ByteRange in, int64_t maxBytes);

class ArrayByteReader final : public DocumentByteReader {
 public:
  explicit ArrayByteReader(Bytes bytes) : bytes(std::move(bytes)) {}
  int64_t byteCount() const override { return int64_t(bytes.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;

  const Bytes bytes;
};

// A window of another reader, with offsets counted from the window's start.
class RangeByteReader final : public DocumentByteReader {
 public:
  RangeByteReader(std::shared_ptr<DocumentByteReader> base, ByteRange range)
      : base(std::move(base)), start(range.lower), count_(range.count()) {}
  int64_t byteCount() const override { return count_; }
  int64_t read(int64_t from, std::span<uint8_t> into) override;

  const std::shared_ptr<DocumentByteReader> base;
  const int64_t start;

 private:
  int64_t count_;
};

}  // namespace quarn
