/*
 * Builds rich text documents from Markdown blocks and checks the text, formats, margins, tables
 * and pictures that come out, with expected lengths scaled by the font size. Input goes either
 * through the parser or straight in as hand-made blocks, then through one builder into a fresh
 * document that the fixture keeps for the helpers to search. The style used for expected fonts and
 * colours is the one handed to the builder, so it must be taken after the theme is reloaded.
 * Further tests cover the limits on characters, blocks, cells and pixels, the text of a copy, and
 * the match between a parse bounded by a policy and a whole parse.
 */
#include "ui/Markdown/MarkdownAttributedBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <memory>

#include "Markdown/MarkdownParser.h"
#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

// The builder's output at the editor font size of the test's parameter (13 and 26 points).
class MarkdownAttributedBuilderTest : public ::testing::TestWithParam<double> {
 protected:
  // The order matters: the font size goes into the settings, the reload brings it into the theme,
  // and only then is the style read. A style taken earlier would carry the fonts of the former
  // size.
  void SetUp() override {
    theme.settings->setFontSize(GetParam());
    Theme::reload();
    s = GetParam() / 13;
    style = MarkdownStyle::current(nullptr);
  }

  // Takes the builder through its whole sequence: limit the blocks, append, read whether anything
  // was cut, finish, then lay out at a fixed width.
  QTextDocument& build(const std::vector<MarkdownBlock>& blocks, int64_t maxBlockChars = 20'000,
                       std::optional<std::filesystem::path> base = std::nullopt,
                       std::shared_ptr<MarkdownImages> images = nullptr, int64_t maxBlocks = INT64_MAX) {
    // The former document is destroyed here, so blocks, tables and cursors obtained from an
    // earlier build must be looked up again.
    document = std::make_unique<QTextDocument>();
    MarkdownAttributedBuilder builder(*document, std::move(base), maxBlockChars, style, std::move(images));
    builder.limitBlocks(maxBlocks);
    builder.appendBlocks(blocks, {});
    cut = builder.cut();
    builder.finish();
    // The fixed width gives the layout real lines, which the checks through lineAt and cursorToX
    // need.
    document->setTextWidth(2000);
    // Lays the whole text out.
    document->documentLayout()->blockBoundingRect(document->lastBlock());
    return *document;
  }
  QTextDocument& build(std::string_view markdown, int64_t maxBlockChars = 20'000) {
    return build(MarkdownParser::parseDocument(markdown), maxBlockChars);
  }
  // Counts fragments rather than characters. Neighbouring pictures of equal format could share a
  // fragment, so the tests that use this put each picture in a paragraph of its own.
  int pictures() const {
    int count = 0;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) count += it.fragment().charFormat().isImageFormat();
    }
    return count;
  }
  // Looks only at the direct children of the root frame, so a table nested in another frame would
  // not be counted.
  std::vector<QTextTable*> tables() const {
    std::vector<QTextTable*> found;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
      if (auto* table = qobject_cast<QTextTable*>(frame)) found.push_back(table);
    }
    return found;
  }

  // The block whose text starts with `start` (U+2028 stands for a line break).
  QTextBlock block(const QString& start) {
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      if (b.text().startsWith(start)) return b;
    }
    // This failure does not stop the test: the caller goes on with an invalid block, whose text is
    // empty.
    ADD_FAILURE() << "no block starting with " << start.toStdString();
    return {};
  }
  // Fragment positions count from the start of the document, so the block's position is taken off
  // first. In a block at 10, a fragment at 15 of length 2 covers offsets 5 and 6. An offset past
  // the last fragment gives a default format, which holds no colour or font of the style.
  static QTextCharFormat formatAt(const QTextBlock& block, int offset) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      if (offset >= f.position() - block.position() && offset < f.position() - block.position() + f.length()) {
        return f.charFormat();
      }
    }
    return {};
  }
  // Finds a table through the first block that lies in one. Null means the text has no table, so
  // callers assert before they use the result.
  QTextTable* firstTable() {
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      if (QTextTable* table = QTextCursor(b).currentTable()) return table;
    }
    return nullptr;
  }
  // The left edges of the quote bars, outermost first. A block without the property gives an empty
  // list, which is how the tests recognise text outside quotes.
  static QList<qreal> bars(const QTextBlock& block) {
    return block.blockFormat().property(MarkdownProperty::markdownBlockquoteBar).value<QList<qreal>>();
  }

  test::ThemeSources theme;
  // Font size over 13, so 1 or 2 in these runs. Expected lengths are written for 13 points and
  // multiplied by it: a margin of 8 becomes 16 at 26 points.
  double s = 1;
  MarkdownStyle style;
  std::unique_ptr<QTextDocument> document;
  // What the last build reported before finishing: true when the block limit left something out.
  bool cut = false;
};

TEST_P(MarkdownAttributedBuilderTest, HeadingsAndParagraphsTakeTheirFontsAndSpacing) {
  std::vector<MarkdownBlock> blocks = MarkdownParser::parseDocument("Body *it* **bold**\n\n## Two");
  // Markdown's own syntax ends at six number signs, so a heading of level 7 can only be added as a
  // ready-made block.
  blocks.push_back(MarkdownBlock::heading(7, {Inline::text("Seven")}));
  build(blocks);

  QTextBlock body = block("Body");
  EXPECT_EQ(body.blockFormat().leftMargin(), 0);
  EXPECT_EQ(body.blockFormat().textIndent(), 0);
  QTextCharFormat plain = formatAt(body, 0);
  EXPECT_EQ(plain.font().pointSizeF(), GetParam());
  EXPECT_EQ(plain.font().family(), style.body.family());
  EXPECT_EQ(plain.foreground().color(), style.text);
  // The shown text is "Body it bold", without the asterisks: the italic run starts at offset 5 and
  // the bold one at 8.
  EXPECT_TRUE(formatAt(body, 5).font().italic());
  EXPECT_TRUE(formatAt(body, 8).font().bold());

  // A heading's spacing before adds to the paragraph's after (Qt would collapse the two margins).
  QTextBlock two = block("Two");
  EXPECT_EQ(two.blockFormat().topMargin(), 8 * s + 12 * s);
  EXPECT_EQ(formatAt(two, 0).font().pointSizeF(), 20 * s);
  EXPECT_EQ(formatAt(two, 0).font().weight(), QFont::DemiBold);
  QTextBlock seven = block("Seven");
  // Here 6 is the spacing after the heading "Two" and 8 the spacing before this one, 14 together
  // at 13 points.
  EXPECT_EQ(seven.blockFormat().topMargin(), 6 * s + 8 * s);
  EXPECT_EQ(formatAt(seven, 0).font().pointSizeF(), 12 * s);
  // The line after the last block keeps the heading's spacing after.
  EXPECT_EQ(document->lastBlock().text(), "");
  EXPECT_EQ(document->lastBlock().blockFormat().topMargin(), 6 * s);
  // Three blocks of content and the empty one that ends the document.
  EXPECT_EQ(document->blockCount(), 4);
}

TEST_P(MarkdownAttributedBuilderTest, ListMarkersSitInAMeasuredColumn) {
  // A change between numbers and bullets starts a new list, so "1000." is measured apart from "3."
  // and "4." and does not widen their column.
  build("3. a\n4. b\n\n- x\n  - y\n    - z\n\n1000. wide\n\n- ```\n  code\n  ```\n- \n");
  // At least 22 points, or the widest marker and 8 points.
  QFontMetricsF metrics(style.body);
  // Works out the expected column from the markers of one list. At 13 points a widest marker of 10
  // gives 18, so the minimum of 22 holds, while one of 20 gives 28.
  auto columnFor = [&](std::initializer_list<const char*> markers) {
    double column = 22 * s;
    for (const char* marker : markers)
      column = std::max(column, metrics.horizontalAdvance(QString::fromUtf8(marker)) + 8 * s);
    return column;
  };
  const double numbers = columnFor({"3.", "4."}), bullets = columnFor({"\u2022"});
  struct Case {
    const char* text;
    double markerIndent;
    double column;
  };
  // Each nested marker starts where the text of its parent item starts, so the marker indents of
  // x, y and z are 0, one and two bullet columns.
  for (const Case& c : {Case{"3.\ta", 0, numbers}, Case{"4.\tb", 0, numbers}, Case{"\u2022\tx", 0, bullets},
                        Case{"\u2022\ty", bullets, bullets}, Case{"\u2022\tz", 2 * bullets, bullets}}) {
    QTextBlock b = block(QString::fromUtf8(c.text));
    const int tab = int(b.text().indexOf('\t'));
    EXPECT_EQ(b.text(), QString::fromUtf8(c.text));
    EXPECT_DOUBLE_EQ(b.blockFormat().leftMargin(), c.markerIndent + c.column) << c.text;
    // A hanging indent: the left margin is where the text stands, and a negative text indent of
    // one column pulls the first line back to the marker. Wrapped lines therefore align with the
    // text.
    EXPECT_DOUBLE_EQ(b.blockFormat().leftMargin() + b.blockFormat().textIndent(), c.markerIndent) << c.text;
    // The tab still has the marker's colour; the item's own text begins one character later.
    EXPECT_EQ(formatAt(b, tab).foreground().color(), style.gutterText);
    EXPECT_EQ(formatAt(b, tab + 1).foreground().color(), style.text);
    // The tab carries the text to the content indent.
    EXPECT_NEAR(b.layout()->lineAt(0).cursorToX(tab + 1), c.markerIndent + c.column, 0.5) << c.text;
  }
  EXPECT_EQ(block("3.\ta").blockFormat().bottomMargin(), 0);
  // The gap between two items is the top margin of the later one, while the bottom margin of the
  // earlier one stays 0.
  EXPECT_EQ(block("4.\tb").blockFormat().topMargin(), 2 * s);

  QTextBlock wide = block("1000.");
  double widened = metrics.horizontalAdvance("1000.") + 8 * s;
  // Makes sure the marker really exceeds the minimum column. If it did not, the checks below would
  // pass without showing that the column grows.
  ASSERT_GT(widened, 22 * s);
  EXPECT_DOUBLE_EQ(wide.blockFormat().leftMargin(), widened);
  // "1000." takes offsets 0 to 4 and the tab offset 5, so the text begins at 6.
  EXPECT_NEAR(wide.layout()->lineAt(0).cursorToX(6), widened, 0.5);

  // A code block first in its item: the marker on a line of its own, the panel at the content indent.
  QTextBlock code = block("code");
  EXPECT_EQ(code.previous().text(), "\u2022\t");
  // The 10 is the panel's inner distance from its left edge to the code, added to the item's
  // content indent.
  EXPECT_EQ(code.blockFormat().leftMargin(), bullets + 10 * s);
  EXPECT_TRUE(code.blockFormat().hasProperty(MarkdownProperty::markdownBlockBackground));
  // An empty item is its marker alone.
  EXPECT_EQ(code.next().text(), "\u2022\t");
}

TEST_P(MarkdownAttributedBuilderTest, CodeBlocksSitOnAPanelAndQuotesAddABarPerLevel) {
  build("p\n\n```js\nx\n\ty\n```\nafter\n\n> qa\n> > qb\n> > > deep\n\n---");
  QTextBlock code = block("x");
  // The code is one text block with U+2028 between its lines, so a single block property gives the
  // whole panel its background.
  EXPECT_EQ(code.text(), "x\u2028\ty");
  EXPECT_EQ(code.blockFormat().leftMargin(), 10 * s);
  // The 8 is the spacing after the paragraph "p" and the 4 is what the code block adds before
  // itself.
  EXPECT_EQ(code.blockFormat().topMargin(), 8 * s + 4 * s);
  EXPECT_EQ(block("after").blockFormat().topMargin(), 8 * s);
  // The panel colour is the text colour at 8 percent opacity, so it follows the theme.
  QColor panel = style.text;
  panel.setAlphaF(0.08f);
  EXPECT_EQ(code.blockFormat().property(MarkdownProperty::markdownBlockBackground).value<QColor>(), panel);
  EXPECT_EQ(formatAt(code, 0).font().family(), style.editor.family());

  EXPECT_EQ(bars(block("qa")), (QList<qreal>{0}));
  EXPECT_EQ(bars(block("qb")), (QList<qreal>{0, 14 * s}));
  QTextBlock deep = block("deep");
  EXPECT_EQ(bars(deep), (QList<qreal>{0, 14 * s, 28 * s}));
  // Each level takes 14 points: the bars of three levels stand at 0, 14 and 28, and the text
  // follows at 3 * 14 = 42.
  EXPECT_EQ(deep.blockFormat().leftMargin(), 42 * s);
  EXPECT_EQ(formatAt(deep, 0).foreground().color(), style.gutterText);
  EXPECT_TRUE(bars(block("after")).isEmpty());

  QTextBlock rule = deep.next();
  // The rule is drawn from a block property; the block's text is only a space.
  EXPECT_EQ(rule.text(), " ");
  EXPECT_EQ(rule.blockFormat().property(MarkdownProperty::markdownRule).value<QColor>(), style.gutterSeparator);
  EXPECT_TRUE(bars(rule).isEmpty());
}

TEST_P(MarkdownAttributedBuilderTest, LongBlocksAreCutAndMarked) {
  const QString blockCut = QString::fromUtf8(" \u2026 (truncated \u2014 open in the text lens to see all)");
  // One long block of each kind: paragraph, code and HTML. The tag counts towards the limit, so 3
  // characters of "<p>" leave room for 19,997 of the 25,000 letters.
  build(std::string(25'000, 'a') + "\n\n```\n" + std::string(25'000, 'c') + "\n```\n\n<p>" + std::string(25'000, 'h'));
  QTextBlock paragraph = block("aaa");
  EXPECT_EQ(paragraph.text(), QString(20'000, 'a') + blockCut);
  // Offset 20,000 is the space that opens the notice and 20,001 its ellipsis. The notice has a
  // colour of its own, so it can be told from the text.
  EXPECT_EQ(formatAt(paragraph, 20'001).foreground().color(), style.gutterText);
  EXPECT_EQ(formatAt(paragraph, 20'001).font().family(), style.body.family());
  // After code the notice goes on a line of its own, and its wording is shorter than after other
  // text.
  EXPECT_EQ(block("ccc").text(),
            QString(20'000, 'c') + QString::fromUtf8("\u2028\u2026 (truncated \u2014 open in the text lens)"));
  EXPECT_EQ(block("<p>").text(), "<p>" + QString(19'997, 'h') + blockCut);

  // Code is cut in characters, other text in UTF-16 units; neither splits a surrogate pair.
  struct Case {
    std::string markdown;
    QString kept;
  };
  // An e and a combining accent: one visible character, two UTF-16 units, three bytes. With a
  // limit of 10, code keeps 10 of them (30 bytes) and a paragraph keeps 5 (15 bytes). In the last
  // case the emoji takes units 10 and 11, so the cut falls back to 9.
  const std::string accented = "e\xCC\x81";
  std::string accents;
  for (int k = 0; k < 12; ++k) accents += accented;
  const Case cases[] = {
      {"```\n" + accents + "\n```", QString::fromUtf8(accents.substr(0, 10 * 3)) + QString::fromUtf8("\u2028\u2026")},
      {accents, QString::fromUtf8(accents.substr(0, 5 * 3)) + blockCut},
      {"123456789\xF0\x9F\x98\x80", QString("123456789") + blockCut},
  };
  for (const Case& c : cases) {
    build(c.markdown, 10);
    EXPECT_TRUE(document->begin().text().startsWith(c.kept))
        << c.markdown << " -> " << document->begin().text().toStdString();
  }
}

TEST_P(MarkdownAttributedBuilderTest, TablesStopAfter2000CellsAndPadShortRows) {
  const QString cut =
      QString::fromUtf8("\u2026 table too large to render \u2014 switch to the text lens to view all of it.");
  // The argument counts body rows only; the header comes on top. With 100 the table has 101 rows
  // of 50 cells, and 2000 / 50 leaves 40 rows, header included.
  auto table = [](int bodyRows) {
    std::vector<std::vector<Inline>> header(50, {Inline::text("h")});
    std::vector<std::vector<std::vector<Inline>>> rows(size_t(bodyRows), header);
    return MarkdownBlock::table(header, rows);
  };
  build({table(100)});
  QTextTable* text = firstTable();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->rows(), 40);
  EXPECT_EQ(text->columns(), 50);
  EXPECT_EQ(block(QString::fromUtf8("\u2026")).text(), cut);
  EXPECT_EQ(formatAt(text->cellAt(0, 0).firstCursorPosition().block(), 0).font().bold(), true);
  EXPECT_EQ(formatAt(text->cellAt(1, 0).firstCursorPosition().block(), 0).font().bold(), false);

  // With its header this makes 40 rows of 50, exactly 2000 cells, so nothing is cut and no notice
  // may appear.
  build({table(39)});
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) EXPECT_NE(b.text(), cut);

  // The widest row sets the number of columns, so the header and the last row are filled up to
  // three. The line "after" has no bar and ends the table, which the row count of 3 confirms.
  build("| a |\n|---|\n| 1 | 2 | 3 |\n| x | |\nafter");
  text = firstTable();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->rows(), 3);
  EXPECT_EQ(text->columns(), 3);
  EXPECT_EQ(text->cellAt(0, 1).firstCursorPosition().block().text(), " ");
  EXPECT_EQ(text->cellAt(2, 1).firstCursorPosition().block().text(), " ");
  EXPECT_EQ(text->cellAt(2, 2).firstCursorPosition().block().text(), " ");
  EXPECT_EQ(text->cellAt(1, 2).firstCursorPosition().block().text(), "3");
  EXPECT_EQ(text->format().border(), 1);
  EXPECT_EQ(text->format().cellPadding(), 5 * s);
  EXPECT_EQ(text->format().borderBrush().color(), style.gutterSeparator);
  // The text after the table follows without an empty line.
  EXPECT_EQ(block("after").previous().text(), " ");
}

TEST_P(MarkdownAttributedBuilderTest, InlineRunsTakeTheirFormatsAndOnlyValidLinksAnAddress) {
  // Offsets in the shown text: s 0, c 2, l 4, bad 6, alt 10. No base directory is given, so the
  // pictures appear as text, and the one without alternative text shows its address.
  build("~~s~~ `c` [l](https://x.org/a) [bad](http://x y) ![alt](u.png) ![](v.png)");
  QTextBlock b = document->begin();
  EXPECT_EQ(b.text(), "s c l bad alt v.png");
  EXPECT_TRUE(formatAt(b, 0).fontStrikeOut());
  EXPECT_EQ(formatAt(b, 2).font().family(), style.editor.family());
  EXPECT_EQ(formatAt(b, 2).foreground().color(), style.function);
  QTextCharFormat link = formatAt(b, 4);
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "https://x.org/a");
  EXPECT_TRUE(link.fontUnderline());
  EXPECT_EQ(link.foreground().color(), style.link);
  QTextCharFormat bad = formatAt(b, 6);
  // The space makes the host invalid. The text keeps the look of a link but carries no address, so
  // there is nothing to follow.
  EXPECT_FALSE(bad.isAnchor());
  EXPECT_TRUE(bad.fontUnderline());
  EXPECT_EQ(bad.foreground().color(), style.link);
  EXPECT_EQ(formatAt(b, 10).foreground().color(), style.text);
}

TEST_P(MarkdownAttributedBuilderTest, ImagesAreLocalRegularFilesAtMost400High) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "img");
  QImage tall(600, 800, QImage::Format_RGB32);
  tall.fill(Qt::green);
  ASSERT_TRUE(tall.save(QString::fromStdString((dir / "img" / "tall.png").string())));
  QImage small(30, 20, QImage::Format_RGB32);
  small.fill(Qt::blue);
  ASSERT_TRUE(small.save(QString::fromStdString((dir / "img" / "logo.png").string())));
  // Opening a pipe that nobody writes to would block, so this test would hang if the builder
  // opened the file before checking its type. The endless /dev/zero below probes the same rule.
  ASSERT_EQ(::mkfifo((dir / "img" / "pipe.png").c_str(), 0600), 0);
  test::writeFile(dir / "img" / "text.png", "not an image");

  // Each call replaces the document, so checks on the document that follow a call see the picture
  // asked for last.
  auto picture = [&](const std::string& address, const std::optional<std::filesystem::path>& base) {
    build({MarkdownBlock::paragraph({Inline::image("logo", address)})}, 20'000, base);
    QTextCharFormat format = formatAt(document->begin(), 0);
    return format.isImageFormat() ? std::optional(format.toImageFormat()) : std::nullopt;
  };
  auto shown = picture("img/tall.png", dir.path());
  ASSERT_TRUE(shown);
  // The limit of 400 halves the height of 800, and the width is halved with it, from 600 to 300.
  // The small picture below keeps its own size: nothing is enlarged.
  EXPECT_EQ(shown->width(), 300);
  EXPECT_EQ(shown->height(), 400);
  EXPECT_EQ(picture("img/logo.png", dir.path())->height(), 20);
  // An absolute path needs no base directory, while the same file under a relative address without
  // a base is refused in the list below.
  EXPECT_EQ(picture((dir / "img" / "logo.png").string(), std::nullopt)->width(), 30);
  EXPECT_EQ(document->lastBlock().blockFormat().topMargin(), 8 * s);

  // Everything else is the alternative text, linked to the address.
  for (const auto& [address, base] : std::vector<std::pair<std::string, std::optional<std::filesystem::path>>>{
           {"img/logo.png", std::nullopt},
           {"https://example.com/img/logo.png", dir.path()},
           {"http://127.0.0.1:9/logo.png", dir.path()},
           {"img/pipe.png", dir.path()},
           {"img/text.png", dir.path()},
           {"img/missing.png", dir.path()},
           {"/dev/zero", dir.path()},
           {"img", dir.path()}}) {
    EXPECT_EQ(picture(address, base), std::nullopt) << address;
    QTextBlock b = document->begin();
    EXPECT_EQ(b.text(), "logo") << address;
    EXPECT_TRUE(formatAt(b, 0).fontUnderline());
    // The link holds the address as written, also when it is relative.
    EXPECT_EQ(formatAt(b, 0).anchorHref(), QString::fromStdString(address));
  }
  build({MarkdownBlock::paragraph({Inline::image("", "img/missing.png")})}, 20'000, dir.path());
  EXPECT_EQ(document->begin().text(), "img/missing.png");
}

TEST_P(MarkdownAttributedBuilderTest, ThirtyLinesNamingOnePictureDecodeItOnceAndARebuildNotAgain) {
  test::TempDir dir;
  QImage picture(40, 1600, QImage::Format_RGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "big.png").string())));
  std::vector<MarkdownBlock> blocks;
  // Three spellings of one path. The test creates no directory "sub", so the last one leads to the
  // file only if the path is simplified before the file system is asked.
  for (const char* address : {"big.png", "./big.png", "sub/../big.png"}) {
    for (int k = 0; k < 10; ++k) blocks.push_back(MarkdownBlock::paragraph({Inline::image("big", address)}));
  }
  // Held outside the builds and passed to both, so the decode count runs on across them and stays
  // at 1 only if the second build reuses the picture.
  auto images = std::make_shared<MarkdownImages>();
  build(blocks, 20'000, dir.path(), images);
  EXPECT_EQ(pictures(), 30);
  EXPECT_EQ(images->decodeCount(), 1);
  // Kept at twice the height shown, not at the height of the file.
  EXPECT_EQ(images->image(dir / "big.png").height(), 800);
  // The same blocks again (a theme change) take the picture as it is.
  build(blocks, 20'000, dir.path(), images);
  EXPECT_EQ(pictures(), 30);
  EXPECT_EQ(images->decodeCount(), 1);
}

TEST_P(MarkdownAttributedBuilderTest, PicturesPastTheTextsPixelBudgetShowTheirAlternativeText) {
  test::TempDir dir;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / name).string())));
  }
  // Room for two of the three.
  auto images = std::make_shared<MarkdownImages>(25'000);
  // Each picture has 10,000 pixels: a and b bring the total to 20,000, and c would make 30,000,
  // over the 25,000 allowed. The second mention of a costs nothing, so three pictures are shown.
  build(MarkdownParser::parseDocument("![a](a.png)\n\n![b](b.png)\n\n![c](c.png)\n\n![a again](a.png)"), 20'000,
        dir.path(), images);
  EXPECT_EQ(pictures(), 3);
  EXPECT_EQ(images->decodedPixels(), 20'000);
  QTextBlock refused = block("c");
  ASSERT_TRUE(refused.isValid());
  EXPECT_EQ(refused.text(), "c");
  EXPECT_EQ(formatAt(refused, 0).anchorHref(), "c.png");
}

TEST_P(MarkdownAttributedBuilderTest, AllTablesOfATextShareOneBudgetOfCells) {
  // Here the row count includes the header, so 1 gives a table with a header and no body.
  auto table = [](int rows, int columns) {
    std::vector<std::vector<Inline>> row(size_t(columns), {Inline::text("x")});
    return MarkdownBlock::table(row, std::vector<std::vector<std::vector<Inline>>>(size_t(rows - 1), row));
  };
  const QString notice =
      QString::fromUtf8("\u2026 table too large to render \u2014 switch to the text lens to view all of it.");
  auto notices = [&] {
    int count = 0;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) count += b.text() == notice;
    return count;
  };
  struct Case {
    std::vector<MarkdownBlock> tables;
    // One entry for each table that is drawn. A table that finds the budget used up has no entry
    // and counts only in the notices.
    std::vector<int> rowsShown;
    int notices;
    std::vector<int> columnsShown;
  };
  // In the second case 25 * 50 = 1250 cells are used, and the remaining 750 hold 15 rows of 50. In
  // the last, 1500 columns are first clipped to 1000, so 2000 cells hold 2 of the 5 rows.
  const Case cases[] = {
      {{table(20, 50), table(20, 50)}, {20, 20}, 0, {50, 50}},                 // exactly the budget
      {{table(25, 50), table(20, 50)}, {25, 15}, 1, {50, 50}},                 // the second is cut
      {{table(40, 50), table(2, 2), table(2, 2)}, {40}, 2, {50}},              // nothing left: notices alone
      {{table(2, 1000), table(2, 1000), table(2, 1000), table(2, 1000)}, {2}, 3, {1000}},
      // Rows wider than a table shows show their first columns; the notice says the rest are left out.
      {{table(1, 100'000), table(3, 100'000)}, {1, 1}, 2, {1000, 1000}},
      {{table(1, 1001)}, {1}, 1, {1000}},
      {{table(5, 1500)}, {2}, 1, {1000}},
  };
  for (const Case& c : cases) {
    build(c.tables);
    std::vector<int> rows, columns;
    int cells = 0;
    for (QTextTable* t : tables()) {
      rows.push_back(t->rows());
      columns.push_back(t->columns());
      cells += t->rows() * t->columns();
    }
    EXPECT_EQ(rows, c.rowsShown);
    EXPECT_EQ(columns, c.columnsShown);
    EXPECT_EQ(notices(), c.notices);
    // Each frame walks every cell of the rows in view: the text's grids hold no more than the budget.
    EXPECT_LE(cells, MarkdownAttributedBuilder::kMaxTableCells);
  }
  // The cells shown of a wide row are its first ones.
  build({table(2, 5000)});
  ASSERT_EQ(tables().size(), 1u);
  // Column 999 of the second row is the last cell the budget allows: 2 rows of 1000 columns make
  // 2000.
  EXPECT_EQ(tables()[0]->cellAt(1, 999).firstCursorPosition().block().text(), "x");
}

TEST_P(MarkdownAttributedBuilderTest, TheBlockBudgetCountsEveryListItem) {
  // The limit of 4 is used up by the heading and the items a, b and c, so d and the paragraph are
  // left out. An item and its text count as one.
  build(MarkdownParser::parseDocument("# T\n\n- a\n  - b\n    - c\n- d\n\nafter"), 20'000, std::nullopt, nullptr, 4);
  EXPECT_TRUE(cut);
  EXPECT_EQ(document->toPlainText().toStdString(), "T\n\u2022\ta\n\u2022\tb\n\u2022\tc\n");
  build(MarkdownParser::parseDocument("# T\n\n- a\n  - b\n    - c\n- d\n\nafter"), 20'000, std::nullopt, nullptr, 6);
  // Six blocks under a limit of 6: reaching the limit exactly is not a cut.
  EXPECT_FALSE(cut);
  EXPECT_TRUE(document->toPlainText().endsWith("after\n"));
}

// A document parsed for the reader's policy shows exactly what its whole parse shows under that
// policy: the same text, cut at the same places and marked the same way, in the same formats,
// although the policy's parse stops making runs where the reader stops showing them.
// Without spaces put in, a copy holds what Qt's own plain text of the selection holds, for every
// selection of a text with a table: from each block end to each other, into and out of the table,
// and across its cells (a rectangle of cells); but the text's no-break spaces stay what they are.
TEST_P(MarkdownAttributedBuilderTest, ACopyHoldsThePlainTextOfTheSelection) {
  QTextDocument& doc = build("Para one\nline two\n\n| a | b |\n|---|---|\n| c&nbsp; | d |\n\n```\nx\ny\n```\n\n- item\n\nend");
  // Confirms that the builder recorded no characters of its own in this text, which the comparison
  // with Qt's plain text relies on.
  ASSERT_TRUE(doc.property(MarkdownAttributedBuilder::kInsertedCharacters).isNull());
  std::vector<int> ends = {0};
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    ends.push_back(b.position());
    // Adds a place just inside the block, so selections also start and end in the middle of text.
    // A length of 1 is the separator alone, with no inside.
    if (b.length() > 1) ends.push_back(b.position() + 1);
    ends.push_back(b.position() + b.length() - 1);
  }
  int compared = 0;
  for (int from : ends) {
    // Every pair is taken in both directions, so the anchor may lie behind the position.
    for (int to : ends) {
      QTextCursor selection(&doc);
      selection.setPosition(from);
      selection.setPosition(to, QTextCursor::KeepAnchor);
      if (!selection.hasSelection()) continue;
      ++compared;
      QString plain = selection.selection().toPlainText();
      const QString raw = selection.selection().toRawText();
      // Qt's plain text turns no-break spaces into ordinary ones, while the raw text keeps them.
      // The replacement is one character for another, so the same index names the same character
      // in both and the space can be put back.
      for (qsizetype k = 0; k < plain.size() && k < raw.size(); ++k) {
        if (raw[k] == QChar::Nbsp) plain[k] = QChar::Nbsp;
      }
      EXPECT_EQ(MarkdownAttributedBuilder::copiedText(doc, selection).toStdString(), plain.toStdString())
          << from << " to " << to << (selection.hasComplexSelection() ? " (cells)" : "");
    }
  }
  // Guards against a loop that compared next to nothing, for instance because the document came
  // out empty.
  EXPECT_GT(compared, 100);
}

TEST_P(MarkdownAttributedBuilderTest, APolicyParseShowsWhatTheWholeParseShows) {
  MarkdownRenderPolicy policy;
  // Small limits let short inputs cross them. The cell budget is still the builder's own, which is
  // why some tables below have over a thousand rows.
  policy.maxBlockChars = 40;
  policy.maxRenderedBlocks = 6;
  auto repeat = [](const std::string& unit, size_t times) {
    std::string out;
    for (size_t k = 0; k < times; ++k) out += unit;
    return out;
  };
  const std::vector<std::string> documents = {
      repeat("*a", 200),
      "*" + repeat("far ", 30) + "* after",
      repeat("a **b** ~~c~~ ", 20),
      repeat("[long link text](https://example.com/x) ", 5),
      repeat("`code` ![alt](p.png) ![](q.png) ", 6),
      repeat("\u00e9\U0001F600\\*", 30),
      repeat("para *x*\n\n", 20),
      repeat("- item *x*\n  > quoted **y**\n", 8),
      "| h | i |\n|--:|---|\n" + repeat("| *a* | " + repeat("b", 50) + " |\n", 1200),
      "# " + repeat("*h*", 40) + "\n" + repeat("| x |\n|---|\n| y |\n\n", 1100),
      // The widest row comes long after the cells shown; the list goes on past what is shown.
      "| h |\n|---|\n" + repeat("| a |\n", 3000) + "| a | b | c |\n",
      repeat("1. *x*\n", 5000) + "1. # wide\n",
      // Rows wider than a table shows, in the header, within the cells shown and past them.
      "|" + repeat(" *h* |", 1500) + "\n|---|\n" + repeat("|" + repeat(" c |", 1001) + "\n", 3) + "\n| a |\n|---|\n",
      "| h |\n|---|\n" + repeat("| a |\n", 2500) + "|" + repeat(" z |", 5000) + "\n",
      // Spans, links, pictures and code that show nothing, with text after them.
      "x" + repeat("**", 400) + " a", repeat("[]()", 300) + "a", repeat("![]()", 300) + "a", repeat("`` ``", 300) + "a",
  };
  // Flattens the document into strings, so the result outlives the next build and a mismatch can
  // be read. The digits stand for italic, bold, strike-out and underline: 1000 is italic alone.
  auto shown = [&](std::vector<MarkdownBlock> blocks) {
    build(blocks, policy.maxBlockChars, std::nullopt, nullptr, policy.maxRenderedBlocks);
    std::vector<std::string> fragments;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        fragments.push_back(f.text().toStdString() + " | " + std::to_string(format.font().italic()) +
                            std::to_string(format.font().bold()) + std::to_string(format.fontStrikeOut()) +
                            std::to_string(format.fontUnderline()) + " " + format.anchorHref().toStdString() + " " +
                            format.foreground().color().name().toStdString());
      }
      // Marks the end of a block, so two documents with the same runs but different block breaks,
      // or an extra empty block, do not compare equal.
      fragments.push_back("\u00b6");
    }
    return fragments;
  };
  for (const std::string& markdown : documents) {
    SCOPED_TRACE(markdown.substr(0, 60));
    // The builder gets the same limits on both sides, so the whole parse is cut by the builder
    // alone and serves as the reference for the bounded one.
    EXPECT_EQ(shown(MarkdownParser::parseDocument(markdown, policy).blocks), shown(MarkdownParser::parseDocument(markdown)));
  }
}

// The second size is twice the first, so a length that fails to scale with the font passes at 13
// points but fails at 26.
INSTANTIATE_TEST_SUITE_P(FontSizes, MarkdownAttributedBuilderTest, ::testing::Values(13.0, 26.0));

}  // namespace
