#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/LineIndex.h"

namespace quarn {

// A provider whose host indexes the file elsewhere (the remote agent). Batches of absolute line
// starts arrive in order, the first beginning with 0, the last with done set.
class HostLineIndexing {
 public:
  virtual ~HostLineIndexing() = default;
  virtual void indexLines(std::function<void(std::vector<int64_t> lineStarts, bool done)> onProgress) = 0;
};

// Scans the provider's bytes in chunks, reading each chunk into one reused buffer and finding line
// feeds with memchr.
class LocalScanLineIndexBuilder final : public LineIndexBuilder {
 public:
  LocalScanLineIndexBuilder(std::shared_ptr<ContentProvider> provider, int64_t chunkSize);
  void build(const std::shared_ptr<LineIndexSink>& into) override;

  const std::shared_ptr<ContentProvider> provider;
  const int64_t chunkSize;
};

class HostLineIndexBuilder final : public LineIndexBuilder {
 public:
  HostLineIndexBuilder(std::shared_ptr<ContentProvider> provider, std::shared_ptr<HostLineIndexing> host)
      : provider(std::move(provider)), host(std::move(host)) {}
  void build(const std::shared_ptr<LineIndexSink>& into) override;

  const std::shared_ptr<ContentProvider> provider;
  const std::shared_ptr<HostLineIndexing> host;
};

}  // namespace quarn
