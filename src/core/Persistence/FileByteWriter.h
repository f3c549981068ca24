#pragma once
// The buffered writer over an atomic save's staging file: many small writes of a producer
// (formatter, exporter) become writes of about 1 MiB. It never throws; it keeps the first error,
// drops everything after it, and the caller reports that error once at the end.
#include <cstdint>
#include <exception>

#include "Model/ByteWriter.h"
#include "platform/FileHandle.h"

namespace quarn {

class FileByteWriter final : public ByteWriter {
 public:
  static constexpr int64_t defaultFlushThreshold = 1'048'576;

  // The handle must outlive the writer, which never closes it.
  explicit FileByteWriter(FileHandle& handle, int64_t flushThreshold = defaultFlushThreshold)
      : handle(handle), flushThreshold(flushThreshold) {}

  using ByteWriter::write;
  std::exception_ptr firstError() const override { return firstError_; }
  void write(std::span<const uint8_t> bytes) override;
  void finish() override { flushBuffer(); }
  // Writes out the whole buffer with one write of the handle; nothing after an error.
  void flushBuffer();

  size_t bufferedByteCount() const { return buffer_.size(); }

  FileHandle& handle;
  const int64_t flushThreshold;

 private:
  Bytes buffer_;
  std::exception_ptr firstError_;
};

}  // namespace quarn
