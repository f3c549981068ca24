/*
 * Reduces a document to the few numbers a minimap strip needs and turns a pointer position back
 * into a line. The functions keep no state between calls. Samples and match buckets go through the
 * same integer scaling, so when bucket, sample and line counts agree, a match in bucket b is
 * marked on the line that sample b shows.
 */
#include "Rendering/MinimapModel.h"

#include <algorithm>
#include <cmath>

#include "Rendering/EditorGeometry.h"

namespace quarn::MinimapModel {

namespace {

// i × n / d in integers, without overflowing on the way.
int64_t scaled(int64_t i, int64_t n, int64_t d) { return int64_t(__int128(i) * n / d); }

}  // namespace

int64_t sampleCount(double height) {
  return std::clamp<int64_t>(EditorGeometry::truncated(std::round(height)), 1, kMaxSamples);
}

std::vector<double> profile(const TextBuffer& buffer, double height) {
  const int64_t lines = buffer.displayLineCount();
  if (lines <= 0) return {};
  const int64_t samples = sampleCount(height);
  std::vector<double> shape;
  shape.reserve(size_t(samples));
  for (int64_t i = 0; i < samples; ++i) {
    const int64_t line = std::min(scaled(i, lines, samples), lines - 1);
    const int64_t length = buffer.displayByteRange(line).count();
    shape.push_back(std::min(double(std::max<int64_t>(length - 1, 0)) / 100, 1.0));
  }
  return shape;
}

std::vector<int64_t> matchDensityLines(std::span<const int64_t> matchOffsets, int64_t byteCount, int64_t lineCount,
                                       int64_t bucketCount) {
  if (byteCount <= 0 || bucketCount <= 0) return {};
  std::vector<int64_t> buckets;
  buckets.reserve(matchOffsets.size());
  for (int64_t offset : matchOffsets) {
    const double position = double(offset) / double(byteCount) * double(bucketCount);
    // An offset equal to byteCount comes out as bucketCount itself and is pulled back into the
    // last bucket.
    buckets.push_back(std::clamp<int64_t>(EditorGeometry::truncated(position), 0, bucketCount - 1));
  }
  // std::unique drops only neighbouring repeats, so it depends on the sort.
  std::sort(buckets.begin(), buckets.end());
  buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
  const int64_t lines = std::max<int64_t>(lineCount, 0);
  for (int64_t& bucket : buckets) bucket = scaled(bucket, lines, bucketCount);
  return buckets;
}

double lineY(int64_t line, int64_t lineCount, double height) {
  if (lineCount < 1) return 0;
  return double(line) / double(lineCount) * height;
}

std::optional<int64_t> scrollTarget(double y, double height, int64_t lineCount, int64_t visibleLineCount) {
  if (lineCount <= 0 || !(height > 0)) return std::nullopt;
  const int64_t under = EditorGeometry::truncated(y / height * double(lineCount));
  return std::clamp<int64_t>(under - visibleLineCount / 2, 0, lineCount - 1);
}

}  // namespace quarn::MinimapModel
