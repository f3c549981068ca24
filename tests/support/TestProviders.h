#pragma once
// Providers and schedulers with controlled behaviour for tests of what reads them.
#include <functional>
#include <mutex>
#include <vector>

#include "Model/CallbackScheduler.h"
#include "Model/ContentProvider.h"

namespace quarn::test {

// Serves bytes from memory, with a hook that may change each answer (to fail, shorten, delay).
class ScriptedProvider final : public ContentProvider {
 public:
  // Gets the range asked for and the honest answer; returns what the provider answers.
  using Script = std::function<Bytes(UByteRange, Bytes)>;

  explicit ScriptedProvider(Bytes data, Script script = nullptr) : data_(std::move(data)), script_(std::move(script)) {}
  uint64_t byteCount() const override { return data_.size(); }
  Bytes bytes(UByteRange in) override;
  std::string storageDescription() override { return "Scripted"; }
  int reads() const;

 private:
  Bytes data_;
  Script script_;
  mutable std::mutex mutex_;
  int reads_ = 0;
};

// Holds callbacks until the test runs them.
class ManualScheduler final : public CallbackScheduler {
 public:
  void schedule(std::function<void()> callback) override;
  size_t pending() const;
  void runAll();

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> queued_;
};

}  // namespace quarn::test
