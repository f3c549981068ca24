#pragma once
// A block device that passes every request to another one and records it, so tests can see which
// blocks were read and written.
#include <memory>
#include <vector>

#include "Storage/BlockDevice.h"

namespace quarn::test {

class RecordingBlockDevice final : public BlockDevice {
 public:
  struct Request {
    char kind;  // 'r' read, 'c' checked read, 'w' write, 's' sync
    int64_t at;
    int64_t count;
    friend bool operator==(const Request&, const Request&) = default;
  };

  explicit RecordingBlockDevice(std::shared_ptr<BlockDevice> base) : base(std::move(base)) {}
  int64_t byteCount() const override { return base->byteCount(); }
  int64_t blockSize() const override { return base->blockSize(); }
  Bytes readRaw(int64_t at, int64_t count) override {
    requests.push_back({'r', at, count});
    return base->readRaw(at, count);
  }
  Bytes readRawChecked(int64_t at, int64_t count) override {
    requests.push_back({'c', at, count});
    return base->readRawChecked(at, count);
  }
  void writeRaw(std::span<const uint8_t> bytes, int64_t at) override {
    requests.push_back({'w', at, int64_t(bytes.size())});
    base->writeRaw(bytes, at);
  }
  void sync() override {
    requests.push_back({'s', 0, 0});
    base->sync();
  }
  void checkUnchanged() override { base->checkUnchanged(); }

  const std::shared_ptr<BlockDevice> base;
  std::vector<Request> requests;
};

}  // namespace quarn::test
