/*
 * Drives a status bar through its setters and reads the two labels back after each change. The
 * document label shows a hint while no document is set, and then joins name, size, line count and
 * filter matches with dashes; the position label joins a position text and a byte offset. The
 * locale name given at construction decides how numbers are grouped.
 */
#include "ui/Chrome/StatusBarView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ui/Chrome/ChromeLabel.h"

using namespace quarn;

TEST(StatusBarViewTest, ShowsTheHintUntilADocumentThenItsProgress) {
  StatusBarView bar(nullptr, "en_US.UTF-8");
  EXPECT_EQ(bar.height(), StatusBarView::kHeight);
  EXPECT_EQ(StatusBarView::kHeight, 24);
  EXPECT_EQ(bar.documentLabel()->text(), "Open a file with Ctrl+O, or drop one here");
  EXPECT_EQ(bar.positionLabel()->text(), "");
  bar.setLineCount(5, true);
  EXPECT_EQ(bar.documentLabel()->text(), "Open a file with Ctrl+O, or drop one here");

  bar.setDocument("big.log", "2.1 GB");
  // A new document starts from zero: the count of 5 and the indexed flag passed earlier must not
  // carry over.
  EXPECT_EQ(bar.lineCount(), 0);
  EXPECT_FALSE(bar.isFullyIndexed());
  bar.setLineCount(120'000, false);
  EXPECT_EQ(bar.documentLabel()->text(), "big.log — 2.1 GB — Indexing… 120,000 lines");
  bar.setLineCount(120'000, true);
  bar.setFilterMatches(FilterReadout{42, false});
  EXPECT_EQ(bar.documentLabel()->text(), "big.log — 2.1 GB — 120,000 lines — 42 matching…");
  bar.setFileSizeText("2.2 GB");
  bar.setFilterMatches(std::nullopt);
  EXPECT_EQ(bar.documentLabel()->text(), "big.log — 2.2 GB — 120,000 lines");

  bar.setPositionText("Ln 3 · Col 7");
  bar.setByteOffset(255);
  EXPECT_EQ(bar.positionLabel()->text(), "Ln 3 · Col 7   0xFF · 255");
  bar.setPositionText("");
  bar.setByteOffset(std::nullopt);
  EXPECT_EQ(bar.positionLabel()->text(), "");
}

TEST(StatusBarViewTest, GroupsForItsLocale) {
  StatusBarView bar(nullptr, "de_DE.UTF-8");
  bar.setDocument("big.log", "2,1 GB");
  bar.setLineCount(1'234'567, true);
  EXPECT_EQ(bar.documentLabel()->text(), "big.log — 2,1 GB — 1.234.567 lines");
  EXPECT_EQ(bar.formatted(1'000), "1.000");
}

TEST(StatusBarViewTest, ALongDocumentTextGivesWayToThePosition) {
  QWidget window;
  window.resize(300, 24);
  StatusBarView* bar = new StatusBarView(&window, "en_US");
  bar->resize(300, StatusBarView::kHeight);
  window.show();
  bar->setDocument(std::string(200, 'x') + ".log", "2.1 GB");
  bar->setPositionText("Ln 3 · Col 7");
  bar->setByteOffset(255);
  // Layout requests are posted events, so they are delivered by hand here; otherwise the labels
  // could still have the widths they had before the long text was set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(bar->positionLabel()->shownText(), "Ln 3 · Col 7   0xFF · 255");
  EXPECT_TRUE(bar->documentLabel()->shownText().endsWith(QStringLiteral("…")));
}
