/*
 * Checks how a stored font name and size become the editor's font, and how that font's
 * measurements reach the theme. The first two tests call EditorFont directly; the last goes
 * through the settings, where each change is followed by Theme::reload() before anything is read
 * back. Expected measurements come from Qt's own font classes rather than from fixed pixel
 * numbers.
 */
#include "ui/Toolkit/EditorFont.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <cmath>

#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

// QFontInfo resolves the request to the family really used; the QFont itself may carry just an
// alias.
QString systemFixedFamily() { return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(); }

}  // namespace

TEST(EditorFontTest, TakesOnlyAnInstalledFixedPitchFamilyElseTheSystemFixedFont) {
  // Without this family the rows expected to be taken would fail for a reason unrelated to
  // EditorFont.
  ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans Mono")) << "fonts-dejavu-core is not installed";
  ASSERT_TRUE(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch());
  struct Case {
    const char* family;
    bool taken;
  };
  const Case cases[] = {
      {"DejaVu Sans Mono", true},
      {"dejavu sans mono", true},
      {"Menlo", false},        // not installed: Qt would substitute silently
      {"DejaVu Sans", false},  // installed but proportional
      {"Monospace", false},    // an alias, not a family
      {"", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a flag that fontFor leaves unwritten fails
    // the check.
    bool taken = !c.taken;
    QFont font = EditorFont::fontFor(c.family, 12.5, &taken);
    EXPECT_EQ(taken, c.taken) << c.family;
    EXPECT_EQ(font.pointSizeF(), 12.5) << c.family;
    QFontInfo info(font);
    EXPECT_TRUE(info.fixedPitch()) << c.family;
    if (!c.taken) {
      EXPECT_EQ(info.family(), systemFixedFamily()) << c.family;
    }
  }
}

TEST(EditorFontTest, MetricsAreTheWholeLineBoxAndTheAdvanceOfZero) {
  QFont font = EditorFont::fontFor("DejaVu Sans Mono", 13);
  EditorFontMetrics metrics = EditorFont::measure(font);
  QFontMetricsF qt(font);
  EXPECT_EQ(metrics.family, "DejaVu Sans Mono");
  EXPECT_EQ(metrics.pointSize, 13);
  // Rounded up to a whole number: a sum of 15.2 gives a line of 16.
  EXPECT_EQ(metrics.lineHeight, std::ceil(qt.ascent() + qt.descent() + qt.leading()));
  EXPECT_GE(metrics.lineHeight, qt.height());
  EXPECT_EQ(metrics.lineHeight, std::floor(metrics.lineHeight));
  EXPECT_EQ(metrics.charWidth, qt.horizontalAdvance("0"));
  EXPECT_EQ(metrics.charWidth, qt.horizontalAdvance("W"));  // fixed pitch
  // A larger size gives larger metrics.
  EditorFontMetrics larger = EditorFont::measure(EditorFont::fontFor("DejaVu Sans Mono", 26));
  EXPECT_GT(larger.lineHeight, metrics.lineHeight);
  EXPECT_GT(larger.charWidth, metrics.charWidth);
}

TEST(EditorFontTest, ThemeMeasuresTheConfiguredFontWithQt) {
  test::ThemeSources sources;
  EditorFont::install();
  Theme::reload();
  // The stored default "Menlo" is not on Linux: the system fixed font stands in at 13 points.
  EXPECT_EQ(Theme::editorFont().family, systemFixedFamily().toStdString());
  EXPECT_EQ(EditorFont::font().pointSizeF(), 13);
  EXPECT_EQ(Theme::lineHeight(), EditorFont::measure(EditorFont::font()).lineHeight);

  struct Case {
    double stored;
    double size;
  };
  // A stored 0 stands for the default of 13. Other sizes are held between 6 and 96, so 4 becomes 6
  // and 200 becomes 96, while 12.5 passes through unrounded.
  for (Case c : {Case{0, 13}, Case{4, 6}, Case{200, 96}, Case{12.5, 12.5}}) {
    sources.settings->setFontSize(c.stored);
    Theme::reload();
    EXPECT_EQ(EditorFont::font().pointSizeF(), c.size) << c.stored;
    EXPECT_EQ(Theme::editorFont().pointSize, c.size) << c.stored;
  }
  sources.settings->setFontName("DejaVu Sans Mono");
  sources.settings->setFontSize(20);
  Theme::reload();
  EXPECT_EQ(EditorFont::font().family(), "DejaVu Sans Mono");
  EXPECT_EQ(Theme::charWidth(), QFontMetricsF(EditorFont::font()).horizontalAdvance("0"));
}
