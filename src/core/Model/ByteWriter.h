#pragma once
// The streaming output of formatters and exporters. After the first error further writes are
// dropped; the consumer checks once at the end.
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "Model/ByteRange.h"

namespace quarn {

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual std::exception_ptr firstError() const = 0;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  virtual void finish() = 0;

  void write(uint8_t byte) { write(std::span<const uint8_t>(&byte, 1)); }
  void write(std::string_view text) {
    write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // Rethrows the first error, if any.
  void checkForError() const {
    if (std::exception_ptr error = firstError()) std::rethrow_exception(error);
  }
};

class InMemoryByteWriter final : public ByteWriter {
 public:
  using ByteWriter::write;
  std::exception_ptr firstError() const override { return nullptr; }
  void write(std::span<const uint8_t> more) override { bytes.insert(bytes.end(), more.begin(), more.end()); }
  void finish() override {}

  Bytes bytes;
};

}  // namespace quarn
