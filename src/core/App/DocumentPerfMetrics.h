#pragma once
// How long a window's document took to open and to index. Opens nest (a gzip file is decompressed,
// then its copy is opened), so the metrics count the opens in progress and time the outermost one
// from its begin to its end. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>

namespace quarn {

class DocumentPerfMetrics {
 public:
  // Monotonic nanoseconds; the system's clock unless a test gives its own.
  using Clock = std::function<uint64_t()>;
  explicit DocumentPerfMetrics(Clock clock = {});

  void beginOpen();
  // The open has installed its document.
  void markReady();
  // The open failed: a failed outermost open leaves no timings behind.
  void abandonOpen();
  // After a decompression that started at `startedAt`; only while an open is in progress.
  void recordDecompress(uint64_t startedAt);
  void beginIndexScan();
  void markIndexScanComplete();

  uint64_t now() const;

  std::optional<uint64_t> openStartedAt;
  std::optional<uint64_t> indexScanStartedAt;
  int64_t openDepth = 0;
  std::optional<double> openToReadyMs;
  std::optional<double> decompressMs;
  std::optional<double> indexScanMs;

 private:
  double millisecondsSince(uint64_t start) const;
  void clearTimings();

  Clock clock_;
};

}  // namespace quarn
