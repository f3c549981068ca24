#pragma once
#include "Model/ContentProvider.h"

namespace quarn {

// The bytes of a document without a file: untitled documents, terminals, converted text.
class InMemoryContentProvider final : public ContentProvider {
 public:
  explicit InMemoryContentProvider(Bytes data) : data_(std::move(data)) {}
  uint64_t byteCount() const override { return data_.size(); }
  Bytes bytes(UByteRange in) override;
  size_t read(uint64_t offset, std::span<uint8_t> into) override;
  std::string storageDescription() override { return "In-memory (untitled)"; }

 private:
  const Bytes data_;
};

}  // namespace quarn
