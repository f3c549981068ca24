#pragma once
// Providers and schedulers with controlled behaviour for tests of what reads them.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Model/CallbackScheduler.h"
#include "Model/ContentProvider.h"
#include "Model/DocumentByteReader.h"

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

// A document reader straight over a provider's bytes, as an unedited document reads.
class ProviderByteReader final : public DocumentByteReader {
 public:
  explicit ProviderByteReader(std::shared_ptr<ContentProvider> provider) : provider_(std::move(provider)) {}
  int64_t byteCount() const override { return int64_t(provider_->byteCount()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;

 private:
  std::shared_ptr<ContentProvider> provider_;
};

// Serves bytes from memory, at most maxRead bytes per read, with a hook called before each read
// (from the reading thread) with the offset; the hook may shorten the answer by returning a limit.
class ScriptedReader final : public DocumentByteReader {
 public:
  using Hook = std::function<std::optional<int64_t>(int64_t from)>;

  explicit ScriptedReader(Bytes data, int64_t maxRead = INT64_MAX, Hook hook = nullptr)
      : data_(std::move(data)), maxRead_(maxRead), hook_(std::move(hook)) {}
  int64_t byteCount() const override { return int64_t(data_.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override { return progressive; }

  std::shared_ptr<ProgressiveByteSource> progressive;

 private:
  Bytes data_;
  int64_t maxRead_;
  Hook hook_;
};

// A document whose length can be set to anything, however long: the text, then spaces.
class StretchableReader final : public DocumentByteReader {
 public:
  explicit StretchableReader(std::string text) : text(std::move(text)), count(int64_t(this->text.size())) {}
  StretchableReader(std::string text, int64_t count) : text(std::move(text)), count(count) {}
  int64_t byteCount() const override { return count; }
  int64_t read(int64_t from, std::span<uint8_t> into) override;

  const std::string text;
  int64_t count;
};

}  // namespace quarn::test
