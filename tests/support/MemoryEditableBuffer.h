#pragma once
// A plain byte array behind the editing interface, for the editing machinery's tests. Content it
// hands out by reference reads a frozen copy and stays insertable until rebaseline().
#include "Model/EditableTextBuffer.h"

namespace quarn::test {

class MemoryEditableBuffer final : public EditableTextBuffer {
 public:
  explicit MemoryEditableBuffer(Bytes data = {}) : data(std::move(data)) {}

  int64_t byteCount() const override { return int64_t(data.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  bool isEditable() override { return editable; }
  Bytes bytes(ByteRange in) override;
  void insertBytes(const Bytes& bytes, int64_t at) override;
  void remove(ByteRange range) override;
  void endCoalescing() override { ++coalescingEnds; }
  ByteContent content(ByteRange in) override;
  bool canInsert(const ByteContent& content) const override;
  bool insertContent(const ByteContent& content, int64_t at) override;

  // Content taken by reference before this call can no longer be inserted.
  void rebaseline() { ++baseline; }

  Bytes data;
  bool editable = true;
  int coalescingEnds = 0;
  int64_t bytesRead = 0;  // bytes copied out by bytes(in:) and read()
  int baseline = 0;
};

}  // namespace quarn::test
