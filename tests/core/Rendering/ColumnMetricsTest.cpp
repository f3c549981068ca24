#include "Rendering/ColumnMetrics.h"

#include <gtest/gtest.h>

#include "Settings/AppSettings.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;

namespace {

const std::string kAcute = "\xCC\x81";
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";

// Points the theme at settings of the test's own, so it can change the tab width.
class ColumnMetricsThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { Theme::useSources(settings, std::make_shared<CustomThemeStore>(dir / "theme.json")); }
  void TearDown() override {
    settings->setTabWidth(AppSettings::kDefaultTabWidth);
    Theme::reload();
  }
  void useTabWidth(int64_t width) {
    settings->setTabWidth(width);
    Theme::reload();
  }

  TempDir dir;
  std::shared_ptr<AppSettings> settings =
      std::make_shared<AppSettings>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

TEST_F(ColumnMetricsThemeTest, DisplayColumnsFollowTheThemesTabWidth) {
  useTabWidth(4);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 2), 4);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 3), 5);
  EXPECT_EQ(ColumnMetrics::cachedColumnMath(), WrapLayout(1, 4));
  useTabWidth(8);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 2), 8);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 3), 9);
  EXPECT_EQ(ColumnMetrics::cachedColumnMath(), WrapLayout(1, 8));
  // Ends and raw bytes: an invalid byte is one column and offsets stay document offsets.
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 0), 0);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", -4), 0);
  EXPECT_EQ(ColumnMetrics::displayColumns("a\tb", 50), 9);
  EXPECT_EQ(ColumnMetrics::displayColumns(bytesOf("\xC3\x28\tx"), 3), 8);
}

TEST_F(ColumnMetricsThemeTest, TabbedTextStyleStopsEveryTabWidthOfCells) {
  useTabWidth(4);
  const ColumnMetrics::TabbedTextStyle& style = ColumnMetrics::tabbedTextStyle();
  EXPECT_EQ(style.tabWidth, 4);
  EXPECT_EQ(style.charWidth, Theme::charWidth());
  EXPECT_DOUBLE_EQ(style.tabStopDistance, Theme::charWidth() * 4);
  useTabWidth(8);
  EXPECT_DOUBLE_EQ(ColumnMetrics::tabbedTextStyle().tabStopDistance, Theme::charWidth() * 8);
  EXPECT_EQ(&ColumnMetrics::tabbedTextStyle(), &style);
}

TEST(ColumnMetricsTest, TabWidthBelowOneCountsAsOne) {
  EXPECT_EQ(ColumnMetrics::columnMath(0), WrapLayout(1, 1));
  EXPECT_EQ(ColumnMetrics::columnMath(-7).displayColumn(3, byteSpan("\t\t\t")), 3);
  EXPECT_EQ(ColumnMetrics::columnMath(8), WrapLayout(1, 8, 65536));
}

TEST(ColumnMetricsTest, QueryWindowsOfGiantLines) {
  EXPECT_EQ(ColumnMetrics::queryWindowSize(80), 8192);  // 96 × 4 is under the floor
  EXPECT_EQ(ColumnMetrics::queryWindowSize(3000), 12064);
  EXPECT_EQ(ColumnMetrics::queryWindowSize(-40), 8192);  // a view narrower than its gutter
  EXPECT_GT(ColumnMetrics::queryWindowSize(INT64_MAX), 8192);

  struct Case {
    std::vector<ColumnMetrics::QueryLine> lines;
    int64_t startColumn, visibleColumns;
    std::vector<ByteRange> windows;
  };
  const Case cases[] = {
      {{{{1000, 101000}, true}}, 0, 80, {{1000, 9192}}},         // cannot start before the line
      {{{{1000, 101000}, true}}, 99000, 80, {{92808, 101000}}},  // pulled back from the end
      {{{{1000, 101000}, true}}, 50000, 80, {{48952, 57144}}},   // a quarter window before the column
      {{{{1000, 101000}, true}}, INT64_MAX, 80, {{92808, 101000}}},
      {{{{1000, 101000}, true}}, -5, 80, {{1000, 9192}}},
      {{{{0, 8192}, true}}, 500, 80, {{0, 8192}}},  // no longer than the window: whole
      {{{{0, 100000}, false}}, 500, 80, {{0, 100000}}},
      {{{{5, 5}, true}, {{7, 9}, false}, {{9, 9}, false}}, 0, 80, {{7, 9}}},  // empty lines yield nothing
      {{{{0, 20000}, true}}, 0, 3000, {{0, 12064}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnMetrics::wrappedQueryWindows(c.lines, c.startColumn, c.visibleColumns), c.windows) << c.startColumn;
  }
}

TEST(ColumnMetricsTest, CharIndexCountsCharacters) {
  std::string accented = "e" + kAcute;
  const std::pair<int64_t, int64_t> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {3, 1}, {30, 1}};
  for (auto [offset, index] : cases) EXPECT_EQ(ColumnMetrics::charIndex(accented, offset), index) << offset;
  EXPECT_EQ(ColumnMetrics::charIndex("ab" + kFlag + "c", 10), 3);
  EXPECT_EQ(ColumnMetrics::charIndex("\xC3\x28z", 3), 3);
}

TEST(ColumnMetricsTest, GraphemeAlignedMovesForwardOutOfClusters) {
  struct Case {
    std::string line;
    int64_t offset, aligned;
  };
  const Case cases[] = {
      {"e" + kAcute, 1, 3}, {"e" + kAcute, 0, 0},         {"e" + kAcute, 3, 3},      {"e" + kAcute, -2, -2},
      {"e" + kAcute, 9, 9}, {"x" + kFlag + "y", 3, 9},    {"x" + kFlag + "y", 5, 9}, {"x" + kFlag + "y", 9, 9},
      {"ab", 1, 1},         {"a\xC3\x28" + kAcute, 2, 2},  // a bad byte stays a boundary of its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnMetrics::graphemeAligned(c.offset, bytesOf(c.line)), c.aligned) << c.line << " @" << c.offset;
  }
}

TEST(ColumnMetricsTest, GraphemeAlignedLooksOnlyAtAWindow) {
  // A base letter followed by more combining marks than the window holds: the walk starts inside
  // the cluster and finds the next boundary within reach, so a 10 MB line costs a window.
  std::string marks;
  for (int i = 0; i < 200; ++i) marks += kAcute;
  std::string line = std::string(10 << 20, 'a') + "e" + marks + "z";
  int64_t base = int64_t(10 << 20);
  int64_t inside = base + 1 + 2 * 100;
  int64_t aligned = ColumnMetrics::graphemeAligned(inside, bytesOf(line));
  EXPECT_GT(aligned, inside);
  EXPECT_LE(aligned - inside, ColumnMetrics::kGraphemeWindow + 3);
  EXPECT_EQ(ColumnMetrics::graphemeAligned(base - 5, bytesOf(line)), base - 5);
  // A cluster longer than the window ends, as far as snapping can tell, where the window does.
  EXPECT_EQ(ColumnMetrics::graphemeAligned(base + 1, bytesOf(line)), base + 1 + ColumnMetrics::kGraphemeWindow);
}
