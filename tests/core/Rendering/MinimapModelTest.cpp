/*
 * Checks the arithmetic behind a minimap strip: sampling line lengths into a profile, grouping
 * match offsets into marker lines, placing a line on the strip and turning a pointer height into a
 * line to scroll to. The model functions are called without an object, so every case passes in the
 * document size and strip height it needs. Only the profile tests read a real buffer, opened from
 * a string or a temporary file. The last test covers the on/off preference.
 */
#include "Rendering/MinimapModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Rendering/MinimapPreferences.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

// Lines whose samples tell them apart: line L holds L % 100 letters and, but for the last, a line
// feed, so its sample is (L % 100) / 100.
std::shared_ptr<PieceTableBuffer> numberedLines(const test::TempDir& files, int64_t lines) {
  std::string text;
  for (int64_t line = 0; line < lines; ++line) {
    // The line feed goes in front of each line but the first, so the text has exactly the asked
    // number of lines and no empty one after them.
    if (line > 0) text += "\n";
    text += std::string(size_t(line % 100), 'x');
  }
  test::writeFile(files / "lines.txt", text);
  return openIndexed(std::make_shared<LocalFileProvider>(files / "lines.txt"));
}

TEST(MinimapModelTest, TheProfileSamplesEvenlySpacedLines) {
  test::TempDir files;
  auto thousand = numberedLines(files, 1000);
  ASSERT_EQ(thousand->displayLineCount(), 1000);
  std::vector<double> shape = MinimapModel::profile(*thousand, 500);
  ASSERT_EQ(shape.size(), 500u);
  for (size_t i = 0; i < shape.size(); ++i) {
    ASSERT_DOUBLE_EQ(shape[i], double(2 * i % 100) / 100) << "sample " << i << " reads line " << 2 * i;
  }

  auto hundred = openIndexed(std::string(99, 'x') + "\n" + std::string(150, 'y') + "\n" + std::string(50, 'z') +
                             "\n\n" + std::string(100, 'w'));
  ASSERT_EQ(hundred->displayLineCount(), 5);
  shape = MinimapModel::profile(*hundred, 25.4);
  ASSERT_EQ(shape.size(), 25u);
  // Lengths over 100, capped at 1 for the 150 letters. The last line has 100 letters and no line
  // feed, yet is expected at 0.99, as if one had been taken off its length.
  const double perLine[] = {0.99, 1, 0.5, 0, 0.99};
  for (size_t i = 0; i < shape.size(); ++i) EXPECT_DOUBLE_EQ(shape[i], perLine[i / 5]) << "sample " << i;
}

TEST(MinimapModelTest, ProfileSizes) {
  auto two = openIndexed(std::string("ab\ncd"));
  EXPECT_EQ(MinimapModel::profile(*two, 0.4).size(), 1u) << "a strip 0.4 points high still has a sample";
  EXPECT_EQ(MinimapModel::profile(*two, 2.5).size(), 3u) << "halves round away from zero";
  EXPECT_EQ(MinimapModel::profile(*two, -20).size(), 1u);
  EXPECT_EQ(MinimapModel::profile(*two, std::nan("")).size(), 1u);
  // 1e300 fits no integer type, so the height has to be capped rather than simply converted to a
  // count.
  EXPECT_EQ(MinimapModel::profile(*two, 1e300).size(), size_t(MinimapModel::kMaxSamples));
  auto empty = openIndexed(std::string());
  EXPECT_EQ(MinimapModel::profile(*empty, 500), std::vector<double>(500, 0.0)) << "one empty line";
}

TEST(MinimapModelTest, MatchDensityLines) {
  using Lines = std::vector<int64_t>;
  struct Case {
    const char* what;
    std::vector<int64_t> offsets;
    int64_t bytes, lines, buckets;
    Lines expected;
  };
  const Case cases[] = {
      {"equal buckets count once", {0, 10, 10}, 1000, 100, 100, {0, 1}},
      {"the last byte falls into the last bucket", {999}, 1000, 100, 100, {99}},
      {"ascending whatever the order", {900, 5, 500}, 1000, 100, 10, {0, 50, 90}},
      {"fewer lines than buckets", {0, 500, 999}, 1000, 3, 100, {0, 1, 2}},
      {"an offset past the end stays in the last bucket", {5000}, 1000, 100, 10, {90}},
      {"no bytes", {0}, 0, 100, 100, {}},
      {"no buckets", {0}, 1000, 100, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimapModel::matchDensityLines(c.offsets, c.bytes, c.lines, c.buckets), c.expected) << c.what;
  }
  // The last of 2^40 bytes falls into bucket 1079 of 1080; offset times buckets is about 1.2e15,
  // which needs 64 bits.
  const int64_t many = int64_t(1) << 40;
  const std::vector<int64_t> offsets = {many - 1};
  EXPECT_EQ(MinimapModel::matchDensityLines(offsets, many, many / 50, 1080), Lines{(many / 50) * 1079 / 1080})
      << "no overflow on a huge document";
}

TEST(MinimapModelTest, PlacesLinesAndScrollsToThePointer) {
  EXPECT_DOUBLE_EQ(MinimapModel::lineY(10, 100, 500), 50);
  EXPECT_DOUBLE_EQ(MinimapModel::lineY(11, 100, 500), 55);
  // No lines means y 0, not a division by zero.
  EXPECT_DOUBLE_EQ(MinimapModel::lineY(10, 0, 500), 0);

  struct Case {
    const char* what;
    double y, height;
    int64_t lines, visible;
    std::optional<int64_t> line;
  };
  const Case cases[] = {
      {"the top", 0, 500, 1000, 40, 0},
      {"half height", 250, 500, 1000, 40, 480},
      {"the bottom", 500, 500, 1000, 40, 980},
      {"below the strip", 900, 500, 1000, 40, 999},
      {"above the strip", -30, 500, 1000, 40, 0},
      {"no lines", 250, 500, 0, 40, std::nullopt},
      {"no height", 0, 0, 1000, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimapModel::scrollTarget(c.y, c.height, c.lines, c.visible), c.line) << c.what;
  }
}

TEST(MinimapModelTest, StaticPreferencesHoldTheirSwitch) {
  StaticMinimapPreferences preferences;
  // Set through the base reference and read back through the object, to show that both reach the
  // same switch.
  MinimapPreferences& switched = preferences;
  EXPECT_FALSE(switched.minimapEnabled());
  switched.setMinimapEnabled(true);
  EXPECT_TRUE(preferences.minimapEnabled());
}

}  // namespace
