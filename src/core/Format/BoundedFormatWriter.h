#pragma once
// Passes bytes on to another writer until a byte budget is spent, then refuses the write that
// would exceed it and every later one, so a formatter running into memory stops at once.
#include <cstdint>
#include <exception>
#include <memory>

#include "Format/FormatError.h"
#include "Model/ByteWriter.h"

namespace quarn {

class BoundedFormatWriter final : public ByteWriter {
 public:
  BoundedFormatWriter(ByteWriter& sink, int64_t limit = FormatLimits::inMemoryOutput) : sink(sink), limit(limit) {}

  using ByteWriter::write;
  std::exception_ptr firstError() const override { return limitError ? limitError : sink.firstError(); }
  void write(std::span<const uint8_t> bytes) override;
  void finish() override;

  ByteWriter& sink;
  const int64_t limit;
  int64_t written = 0;
  // FormatError(-1, "Formatted output exceeds the in-memory limit (<limit> bytes). ...").
  std::exception_ptr limitError;
};

}  // namespace quarn
