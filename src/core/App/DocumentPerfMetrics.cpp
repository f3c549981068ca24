/*
 * Times nested opens with a depth counter: the step from 0 to 1 notes the start and the step back
 * to 0 settles the result, while the index scan has a start mark of its own.
 */
#include "App/DocumentPerfMetrics.h"

#include "platform/Clock.h"

namespace quarn {

DocumentPerfMetrics::DocumentPerfMetrics(Clock clock) : clock_(clock ? std::move(clock) : Clock(monotonicNanos)) {}

uint64_t DocumentPerfMetrics::now() const { return clock_(); }

double DocumentPerfMetrics::millisecondsSince(uint64_t start) const {
  // The difference is read as signed, so a start later than now gives a small negative time;
  // 2,500,000 ns gives 2.5.
  return double(int64_t(now() - start)) / 1'000'000.0;
}

void DocumentPerfMetrics::clearTimings() {
  openToReadyMs.reset();
  decompressMs.reset();
  indexScanMs.reset();
}

void DocumentPerfMetrics::beginOpen() {
  if (++openDepth != 1) return;
  openStartedAt = now();
  clearTimings();
}

void DocumentPerfMetrics::markReady() {
  if (openDepth < 1) return;
  if (--openDepth == 0 && openStartedAt) openToReadyMs = millisecondsSince(*openStartedAt);
}

void DocumentPerfMetrics::abandonOpen() {
  if (openDepth < 1) return;
  if (--openDepth != 0) return;
  openStartedAt.reset();
  clearTimings();
}

void DocumentPerfMetrics::recordDecompress(uint64_t startedAt) {
  if (openDepth > 0) decompressMs = millisecondsSince(startedAt);
}

void DocumentPerfMetrics::beginIndexScan() {
  indexScanStartedAt = now();
  indexScanMs.reset();
}

void DocumentPerfMetrics::markIndexScanComplete() {
  if (!indexScanStartedAt) return;
  indexScanMs = millisecondsSince(*indexScanStartedAt);
  // Without a start mark, a second completion leaves the measured time as it is.
  indexScanStartedAt.reset();
}

}  // namespace quarn
