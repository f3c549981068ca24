#pragma once
// The numbers the minimap strip draws, computed from the document by its editor: a profile of line
// lengths with one sample per point of height, lines marked for search matches, and where the strip
// puts a line and scrolls to. The strip scales by line number, so every line gets the same height
// and a document of any size fits; nothing here costs more than the strip's height.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Model/TextBuffer.h"

namespace quarn::MinimapModel {

// The strip's width in points.
inline constexpr double kWidth = 64;
// Matches the editor buckets at most, the first ones in their order.
inline constexpr size_t kMaxMatches = 10'000;
// Samples (and match buckets) of no strip exceed this, whatever height it is given.
inline constexpr int64_t kMaxSamples = int64_t(1) << 20;

// The samples of a strip `height` points high: the height rounded (halves away from zero), at
// least 1.
int64_t sampleCount(double height);

// One sample per point of height: sample i stands for line min(i × lines / samples, lines − 1)
// and is min(max(bytes of that line with its terminator − 1, 0) / 100, 1), so a line of 100
// characters or more fills the strip's width. Empty for a document without lines. Reads no bytes.
std::vector<double> profile(const TextBuffer& buffer, double height);

// The lines marked for matches starting at the offsets, at most one per bucket: an offset falls
// into bucket min(trunc(offset / byteCount × bucketCount), bucketCount − 1) and a bucket stands
// for line bucket × lineCount / bucketCount, as if all lines were equally long. Ascending and
// distinct; empty without bytes or buckets.
std::vector<int64_t> matchDensityLines(std::span<const int64_t> matchOffsets, int64_t byteCount, int64_t lineCount,
                                       int64_t bucketCount);

// Where line L lies in a strip `height` high: L / lineCount × height, 0 without lines.
double lineY(int64_t line, int64_t lineCount, double height);

// The line a press or drag at `y` scrolls to, so that the line under the pointer comes to about
// the middle of the editor: trunc(y / height × lineCount) − visibleLineCount / 2, clamped to the
// document. Nothing without lines or height.
std::optional<int64_t> scrollTarget(double y, double height, int64_t lineCount, int64_t visibleLineCount);

}  // namespace quarn::MinimapModel
