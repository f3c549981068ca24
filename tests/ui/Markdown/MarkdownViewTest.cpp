#include "ui/Markdown/MarkdownView.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>

#include "Markdown/MarkdownParser.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/QtMessagesHolding.h"
#include "ui/UITestSupport.h"

using namespace quarn;

// Records what the desktop would have been asked to open.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  OpenedLinks() {
    for (const char* scheme : {"http", "https", "mailto", "file", "javascript"}) {
      QDesktopServices::setUrlHandler(scheme, this, "open");
    }
  }
  ~OpenedLinks() override {
    for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
      QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

class MarkdownViewTest : public ::testing::Test {
 protected:
  void SetUp() override { setFontSize(13); }
  void setFontSize(double points) {
    theme.settings->setFontSize(points);
    Theme::reload();
  }

  std::unique_ptr<MarkdownView> shownView(int width, int height, const std::string& markdown) {
    auto view = std::make_unique<MarkdownView>();
    view->resize(width, height);
    view->show();
    view->render(MarkdownParser::parseDocument(markdown));
    QApplication::processEvents();
    return view;
  }
  static QTextDocument& document(MarkdownView& view) { return *view.textView()->document(); }
  static std::string paragraphs(int count) {
    std::string text;
    for (int k = 0; k < count; ++k)
      text += "Paragraph " + std::to_string(k) + " with a few words to wrap and read.\n\n";
    return text;
  }
  // A theme change builds the text again on a worker; this waits until it is shown.
  static void settle(MarkdownView& view) {
    ASSERT_TRUE(test::pumpUntil([&] { return !view.isRendering(); }));
  }
  static QScrollBar& scroll(MarkdownView& view) { return *view.textView()->verticalScrollBar(); }
  static QImage shot(MarkdownView& view) { return view.textView()->viewport()->grab().toImage(); }
  static QTextBlock blockWith(MarkdownView& view, const QString& start) {
    for (QTextBlock b = document(view).begin(); b.isValid(); b = b.next()) {
      if (b.text().startsWith(start)) return b;
    }
    ADD_FAILURE() << "no block " << start.toStdString();
    return {};
  }
  // The block rectangle in viewport pixels.
  static QRectF onScreen(MarkdownView& view, const QTextBlock& block) {
    return document(view).documentLayout()->blockBoundingRect(block).translated(0, -scroll(view).value());
  }
  // A colour painted over the view's background, as the screen shows it.
  static QColor over(MarkdownView& view, const QColor& color) {
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(view.textView()->palette().color(QPalette::Base));
    QPainter painter(&pixel);
    painter.fillRect(0, 0, 1, 1, color);
    painter.end();
    return pixel.pixelColor(0, 0);
  }
  static QColor background(MarkdownView& view) { return view.textView()->palette().color(QPalette::Base); }
  QColor barColor(MarkdownView& view) {
    return over(view, ThemeColors::resolve(Theme::palette().gutterTextColor, &view));
  }

  // The block at the top of the visible area and how far down its first line the top lies.
  static std::pair<QString, double> topLine(MarkdownView& view) {
    QTextDocument& doc = document(view);
    double top = scroll(view).value();
    int position = doc.documentLayout()->hitTest(QPointF(20, top), Qt::FuzzyHit);
    QTextBlock block = doc.findBlock(position);
    QRectF rect = doc.documentLayout()->blockBoundingRect(block);
    QTextLine line = block.layout()->lineAt(0);
    return {block.text(), (top - rect.top()) / line.height()};
  }

  test::ThemeSources theme;
};

TEST_F(MarkdownViewTest, CodePanelCoversItsWholeBlockAlsoWhenOnlyPartIsVisible) {
  std::string code;
  for (int k = 0; k < 120; ++k) code += "line " + std::to_string(k) + "\n";
  auto view = shownView(400, 200, "intro\n\n```\n" + code + "```\n\nend");
  QTextBlock block = blockWith(*view, "line 0");
  QRectF rect = document(*view).documentLayout()->blockBoundingRect(block);
  scroll(*view).setValue(int(rect.top() + rect.height() / 2));
  QImage image = shot(*view);
  QColor panel = block.blockFormat().property(MarkdownProperty::markdownBlockBackground).value<QColor>();
  ASSERT_TRUE(panel.isValid());
  const QColor expected = over(*view, panel);
  const int left = 14, right = view->textView()->viewport()->width() - 14;
  // The panel runs from the text's left edge to its right edge, with no rounded corner in view.
  for (int y : {0, image.height() / 2, image.height() - 1}) {
    EXPECT_EQ(image.pixelColor(left, y), expected) << y;
    EXPECT_EQ(image.pixelColor(right - 1, y), expected) << y;
    EXPECT_EQ(image.pixelColor(left - 2, y), background(*view)) << y;
    EXPECT_EQ(image.pixelColor(right + 1, y), background(*view)) << y;
  }

  // At the block's top the panel stands 7 points above the first line, with a rounded corner.
  scroll(*view).setValue(0);
  image = shot(*view);
  rect = onScreen(*view, block);
  EXPECT_EQ(image.pixelColor(left + 20, int(rect.top()) - 6), expected);
  EXPECT_EQ(image.pixelColor(left + 20, int(rect.top()) - 9), background(*view));
  EXPECT_NE(image.pixelColor(left, int(rect.top()) - 7), expected);

  // A selection over the code is drawn on top of the panel.
  auto count = [&](const QImage& shot, const QColor& color) {
    int n = 0;
    for (int y = int(rect.top()); y < std::min(int(rect.bottom()), shot.height()); ++y) {
      for (int x = left; x < right; ++x) n += shot.pixelColor(x, y) == color;
    }
    return n;
  };
  int panelBefore = count(image, expected);
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  view->textView()->setTextCursor(cursor);
  QImage selected = shot(*view);
  QPalette palette = view->textView()->palette();
  int highlighted = count(selected, palette.color(QPalette::Active, QPalette::Highlight)) +
                    count(selected, palette.color(QPalette::Inactive, QPalette::Highlight));
  EXPECT_GT(highlighted, 1000);
  // The highlight goes over the panel (and over the glyphs, about half of it in code).
  EXPECT_LT(count(selected, expected), panelBefore - highlighted / 3);
}

TEST_F(MarkdownViewTest, QuoteBarsStandOneLevelApartAndRulesCrossTheText) {
  for (double points : {13.0, 26.0}) {
    setFontSize(points);
    const double s = points / 13;
    auto view = shownView(500, 400, "> > inner\n\nx\n\n---\n\ny");
    QImage image = shot(*view);
    const QColor bar = barColor(*view);
    const int left = int(14 * s);
    QRectF inner = onScreen(*view, blockWith(*view, "inner"));
    int y = int(inner.center().y());
    for (int x : {left, left + 2, left + int(14 * s), left + int(14 * s) + 2}) {
      EXPECT_EQ(image.pixelColor(x, y), bar) << points << " " << x;
    }
    // Three points wide, whatever the scale.
    EXPECT_EQ(image.pixelColor(left + 3, y), background(*view)) << points;
    EXPECT_EQ(image.pixelColor(left + int(7 * s), y), background(*view)) << points;
    EXPECT_EQ(image.pixelColor(left + int(14 * s) + 3, y), background(*view)) << points;

    QTextBlock ruleBlock = blockWith(*view, " ");
    QRectF rule = onScreen(*view, ruleBlock);
    QColor ruleColor = over(*view, ruleBlock.blockFormat().property(MarkdownProperty::markdownRule).value<QColor>());
    int lines = 0;
    for (int row = int(rule.top()); row <= int(rule.bottom()); ++row) {
      bool across = image.pixelColor(left, row) == ruleColor && image.pixelColor(480 - left - 1, row) == ruleColor;
      lines += across;
      if (across) {
        EXPECT_NEAR(row + 0.5, rule.center().y(), 1.0) << points;
      }
    }
    EXPECT_EQ(lines, 1) << points;
  }
}

TEST_F(MarkdownViewTest, ThemeChangeKeepsTheLineAtTheTop) {
  std::string text;
  for (int k = 0; k < 300; ++k) text += "Paragraph " + std::to_string(k) + " with a few words to read.\n\n";
  auto view = shownView(400, 300, text);
  scroll(*view).setValue(scroll(*view).maximum() / 2);
  auto [before, fraction] = topLine(*view);
  ASSERT_GT(scroll(*view).value(), 100);
  setFontSize(18);
  settle(*view);
  auto [after, fractionAfter] = topLine(*view);
  EXPECT_EQ(after, before);
  EXPECT_NEAR(fractionAfter, fraction, 0.1);
  EXPECT_EQ(document(*view).rootFrame()->frameFormat().leftMargin(), 14 * 18 / 13.0);

  // A shorter text clamps the place to the end; at the very top nothing is kept.
  scroll(*view).setValue(scroll(*view).maximum());
  setFontSize(9);
  settle(*view);
  EXPECT_EQ(scroll(*view).value(), scroll(*view).maximum());
  scroll(*view).setValue(0);
  setFontSize(13);
  settle(*view);
  EXPECT_EQ(scroll(*view).value(), 0);
}

TEST_F(MarkdownViewTest, ThemeChangeRendersTheSameContentAgain) {
  auto view = shownView(400, 300, "first\n\nsecond");
  theme.use(ThemePreset::highContrast);
  settle(*view);
  EXPECT_EQ(document(*view).toPlainText(), "first\nsecond\n");
  QColor text = ThemeColors::resolve(Theme::palette().textColor, view.get());
  EXPECT_EQ(document(*view).begin().begin().fragment().charFormat().foreground().color(), text);

  view->setNotice("A notice");
  theme.use(ThemePreset::system);
  EXPECT_EQ(document(*view).toPlainText(), "A notice");
  setFontSize(26);
  EXPECT_EQ(document(*view).toPlainText(), "A notice");
  EXPECT_EQ(document(*view).begin().begin().fragment().charFormat().font().pointSizeF(), 26);
  EXPECT_EQ(document(*view).rootFrame()->frameFormat().leftMargin(), 28);
  EXPECT_EQ(document(*view).rootFrame()->frameFormat().topMargin(), 24);

  // So does a change of the desktop's light or dark appearance.
  view->render(MarkdownParser::parseDocument("text"));
  QColor light = document(*view).begin().begin().fragment().charFormat().foreground().color();
  {
    test::ScopedDarkApplication dark;
    settle(*view);
    QColor darkText = document(*view).begin().begin().fragment().charFormat().foreground().color();
    EXPECT_NE(darkText, light);
    EXPECT_EQ(darkText, ThemeColors::resolve(Theme::palette().textColor, view.get()));
  }
  settle(*view);
  EXPECT_EQ(document(*view).begin().begin().fragment().charFormat().foreground().color(), light);
}

TEST_F(MarkdownViewTest, TextRenderedInTheBackgroundIsLaidOutThereAgainForANewWidth) {
  const std::string text = paragraphs(300);
  MarkdownView view;
  view.resize(400, 300);
  view.show();
  QApplication::processEvents();
  view.renderInBackground([text] { return MarkdownParser::parseDocument(text); });
  EXPECT_TRUE(view.isRendering());
  settle(view);
  QTextDocument* first = &document(view);
  EXPECT_EQ(first->textWidth(), view.textView()->layoutWidth());
  scroll(view).setValue(scroll(view).maximum() / 2);
  const auto [top, fraction] = topLine(view);

  // Narrower: the shown text keeps its layout until the new one is ready.
  view.resize(250, 300);
  QApplication::processEvents();
  EXPECT_EQ(&document(view), first);
  EXPECT_NE(first->textWidth(), view.textView()->layoutWidth());
  ASSERT_TRUE(test::pumpUntil([&] { return &document(view) != first && !view.isRendering(); }));
  EXPECT_EQ(document(view).textWidth(), view.textView()->layoutWidth());
  EXPECT_EQ(topLine(view).first, top);
}

// A view that shows beginnings first shows a long text's first screens before the rest is built,
// then the whole text, as a view shows it at once (notice included).
TEST_F(MarkdownViewTest, ALongTextShowsItsBeginningFirstThenTheWhole) {
  const std::string text = paragraphs(4000);
  MarkdownView view;
  view.setShowsBeginningFirst(true);
  view.resize(400, 300);
  view.show();
  QApplication::processEvents();
  std::vector<int> shownCharacters;
  QObject::connect(&view, &MarkdownView::documentShown,
                   [&] { shownCharacters.push_back(document(view).characterCount()); });
  view.renderInBackground([text](const MarkdownParser::Beginning& beginning) {
    return MarkdownParser::parseDocument(text, MarkdownRenderPolicy(), size_t(MarkdownView::kBeginningCharacters),
                                         beginning);
  });
  settle(view);
  ASSERT_EQ(shownCharacters.size(), 2u);
  EXPECT_GE(shownCharacters[0], MarkdownView::kBeginningCharacters / 2);
  EXPECT_LT(shownCharacters[0], shownCharacters[1]);
  const QString whole = document(view).toPlainText();
  auto atOnce = shownView(400, 300, text);
  EXPECT_EQ(whole.toStdString(), document(*atOnce).toPlainText().toStdString());
}

// The reading lens renders a document again when activated again and lays it out again for each
// width; a rendering overtaken by another, or by a width, is dropped. Whether shown or dropped, the
// documents built on the workers reach the interface thread with no timer running (Qt says so when
// one is stopped from a thread it does not run on).
TEST_F(MarkdownViewTest, DocumentsBuiltOnWorkersArriveWithNoTimerRunningWhetherShownOrDropped) {
  const test::QtMessagesHolding timerWarnings({"QBasicTimer", "different thread"});
  const std::string text = paragraphs(400);
  MarkdownView view;
  view.resize(400, 300);
  view.show();
  QApplication::processEvents();
  for (int width : {400, 260, 420, 300}) {
    // The first of the two is overtaken before it is shown.
    view.renderInBackground([text] { return MarkdownParser::parseDocument(text); });
    view.renderInBackground([text] { return MarkdownParser::parseDocument(text); });
    view.resize(width, 300);
    settle(view);
  }
  EXPECT_TRUE(view.textView()->isLaidOutAtLayoutWidth());
  EXPECT_EQ(timerWarnings.messages(), std::vector<std::string>{});
}

// A view resized while hidden (the next piece of a streamed reply, say) has its text laid out on
// the worker for the width it is then shown at, once: showing it and measuring its height lay
// nothing out again, here or there.
TEST_F(MarkdownViewTest, TextBuiltWhileHiddenIsLaidOutOnceForTheWidthItIsShownAt) {
  const std::string text = paragraphs(200);
  QWidget host;
  host.show();
  auto* view = new MarkdownView(&host);
  view->textView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->resize(320, 200);
  view->layout()->activate();
  ASSERT_TRUE(view->isHidden());
  EXPECT_EQ(view->textView()->layoutWidth(), 320);

  const MarkdownView::LayoutCounts before = MarkdownView::layoutCounts();
  view->renderInBackground([text] { return MarkdownParser::parseDocument(text); });
  settle(*view);
  view->show();
  QApplication::processEvents();
  const double height = view->intrinsicHeight();
  const MarkdownView::LayoutCounts after = MarkdownView::layoutCounts();
  EXPECT_EQ(document(*view).textWidth(), 320);
  EXPECT_EQ(height, std::ceil(document(*view).size().height()));
  EXPECT_EQ(after.interfaceThread, before.interfaceThread);
  EXPECT_EQ(after.workers - before.workers, document(*view).characterCount() - 1);
}

TEST_F(MarkdownViewTest, RendersAtMostThePolicysBlocksThenItsNotice) {
  auto view = shownView(400, 300, "");
  EXPECT_EQ(document(*view).toPlainText(), "");
  view->policy.maxRenderedBlocks = 3;
  view->render(MarkdownParser::parseDocument("a\n\nb\n\nc\n\nd\n\ne"));
  EXPECT_EQ(document(*view).toPlainText().toStdString(),
            "a\nb\nc\n\n\u2026 2 more blocks not shown \u2014 too large to render as markdown. Switch to the text "
            "lens to view all of it.");
  view->render(MarkdownParser::parseDocument("a\n\nb\n\nc"));
  EXPECT_EQ(document(*view).toPlainText(), "a\nb\nc\n");
  // Each list item counts, nested or not.
  view->render(MarkdownParser::parseDocument("- a\n  - b\n- c\n- d\n\ne"));
  EXPECT_EQ(document(*view).toPlainText().toStdString(),
            "\u2022\ta\n\u2022\tb\n\u2022\tc\n\n\u2026 2 more blocks not shown \u2014 too large to render as "
            "markdown. Switch to the text lens to view all of it.");
}

// A text parsed for the view's policy holds only the blocks the view can show; the view shows what
// it shows for the whole parse, notice and count included, wherever the cut falls among quotes,
// items and tables.
TEST_F(MarkdownViewTest, APolicyParseShowsTheTextAndNoticeOfTheWholeParse) {
  auto view = shownView(400, 300, "");
  const std::string part =
      "# T\n\n- a\n  - b\n    > q\n    >\n    > - c\n- \n\n>\n\n> > deep\n> > - x\n\n```\ncode\n```\n\n"
      "| h | i |\n|---|---|\n| 1 | 2 |\n\n<div>\n\n---\n\n1. one\n\n   two\n2. three\n\nend\n";
  const std::string text = part + part + part;
  for (int64_t blocks : {0, 1, 2, 3, 4, 5, 7, 9, 12, 17, 25, 40, 80}) {
    SCOPED_TRACE(blocks);
    view->policy.maxRenderedBlocks = blocks;
    view->render(MarkdownParser::parseDocument(text, view->policy));
    const QString bound = document(*view).toPlainText();
    view->render(MarkdownParser::parseDocument(text));
    EXPECT_EQ(bound.toStdString(), document(*view).toPlainText().toStdString());
  }
}

TEST_F(MarkdownViewTest, HeightIsMeasuredAt400UntilAWidthAndAgainOnlyWhenItReallyChanges) {
  const std::string text = "A paragraph long enough to wrap at a narrow width, and then some more words.\n\n# Title";
  MarkdownView fresh;
  fresh.render(MarkdownParser::parseDocument(text));
  MarkdownView at400;
  at400.resize(400, 100);
  at400.render(MarkdownParser::parseDocument(text));
  MarkdownView at150;
  at150.resize(150, 100);
  at150.render(MarkdownParser::parseDocument(text));
  EXPECT_EQ(fresh.intrinsicHeight(), at400.intrinsicHeight());
  EXPECT_GT(at150.intrinsicHeight(), at400.intrinsicHeight());
  EXPECT_EQ(at400.sizeHint().height(), int(at400.intrinsicHeight()));

  at150.layoutWidthChanged(150);
  at150.intrinsicHeight();
  const int measured = at150.measurementCount();
  at150.layoutWidthChanged(150.5);
  at150.intrinsicHeight();
  EXPECT_EQ(at150.measurementCount(), measured);
  at150.layoutWidthChanged(151.1);
  at150.intrinsicHeight();
  EXPECT_EQ(at150.measurementCount(), measured + 1);
  at150.intrinsicHeight();
  EXPECT_EQ(at150.measurementCount(), measured + 1);
}

TEST_F(MarkdownViewTest, CopyNeedsASelection) {
  auto view = shownView(400, 300, "Some text to copy");
  MarkdownTextView& text = *view->textView();
  auto copyEnabled = [&] {
    std::unique_ptr<QMenu> menu(text.createStandardContextMenu());
    for (QAction* action : menu->actions()) {
      if (action->objectName() == "edit-copy") return action->isEnabled();
    }
    ADD_FAILURE() << "no copy item";
    return true;
  };
  EXPECT_FALSE(text.canCopy());
  EXPECT_FALSE(copyEnabled());
  text.selectAll();
  EXPECT_TRUE(text.canCopy());
  EXPECT_TRUE(copyEnabled());
}

// A long stretch without a place to break that changes format at every character is laid out in
// lines that break at the edge, and copies as the letters it shows.
TEST_F(MarkdownViewTest, ALongStretchOfSpansWrapsAtTheEdgeAndCopiesAsItsLetters) {
  std::string markdown, letters;
  for (int k = 0; k < 3000; ++k) {
    markdown += "*a*b";
    letters += "ab";
  }
  auto view = shownView(400, 300, markdown + "\n\nafter");
  QTextBlock stretch = blockWith(*view, "a");
  ASSERT_TRUE(stretch.isValid());
  ASSERT_NE(stretch.layout(), nullptr);
  EXPECT_GT(stretch.layout()->lineCount(), 10);
  for (int k = 0; k < stretch.layout()->lineCount(); ++k) {
    EXPECT_LE(stretch.layout()->lineAt(k).naturalTextWidth(), document(*view).textWidth());
  }
  MarkdownTextView& text = *view->textView();
  text.selectAll();
  text.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed().toStdString(), letters + "\nafter");
}

// Only the zero-width spaces the view put into a long stretch are left out of a copy: those the
// text holds itself are copied, also from a text where spaces were put in (before and after them,
// in a paragraph, a table cell and code), and whatever part of the text is selected.
TEST_F(MarkdownViewTest, ACopyKeepsTheTextsOwnZeroWidthSpaces) {
  const std::string own = "\u200B";
  std::string stretch, letters;
  for (int k = 0; k < 1500; ++k) {
    stretch += "*a*b";
    letters += "ab";
  }
  const std::string markdown = "one" + own + "two " + own + "\n\n" + stretch + "\n\n| x" + own + " | " + own +
                               "y |\n|---|---|\n| " + own + own + " | z |\n\n```\ncode" + own + "\n```\n\n" +
                               stretch + own + "\n\nend" + own;
  const std::string shown = "one" + own + "two " + own + "\n" + letters + "\nx" + own + "\n" + own + "y\n" + own + own +
                            "\nz\ncode" + own + "\n" + letters + own + "\nend" + own + "\n";
  auto view = shownView(400, 300, markdown);
  ASSERT_FALSE(document(*view).property(MarkdownAttributedBuilder::kInsertedCharacters).value<QList<int>>().isEmpty());
  MarkdownTextView& text = *view->textView();
  text.selectAll();
  text.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QChar(0x200B)), 9);
  // From inside the first stretch, where spaces were put in, to the end.
  QTextCursor part = text.textCursor();
  part.setPosition(blockWith(*view, "ab").position() + 1500);
  part.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  text.setTextCursor(part);
  text.copy();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_GT(copied.size(), 4000);
  EXPECT_TRUE(QString::fromStdString(shown).endsWith(copied));
  EXPECT_EQ(copied.count(QChar(0x200B)), 7);
}

// A copy holds the text's own characters as the file has them, wherever they stand and whatever
// part is selected: no-break spaces, line and paragraph separators, a noncharacter; only what the
// view put in is taken out (the space that keeps an empty cell's height, the rule's place holder).
TEST_F(MarkdownViewTest, ACopyHoldsTheTextsOwnCharactersAndNoneTheViewPutIn) {
  const std::string nbsp = "\u00A0", lineSeparator = "\u2028", paragraphSeparator = "\u2029", nonCharacter = "\uFDD0";
  struct Case {
    const char* name;
    std::string markdown;
    std::string copied;
  };
  const std::vector<Case> cases = {
      {"no-break spaces", "one" + nbsp + "two" + nbsp + nbsp + "\nthree " + nbsp,
       "one" + nbsp + "two" + nbsp + nbsp + "\nthree " + nbsp + "\n"},
      {"separators", "a" + lineSeparator + "b" + paragraphSeparator + "c" + nonCharacter + "d",
       "a" + lineSeparator + "b" + paragraphSeparator + "c" + nonCharacter + "d\n"},
      {"code", "```\nx" + nbsp + "y" + lineSeparator + "\nz" + paragraphSeparator + "\n```",
       "x" + nbsp + "y" + lineSeparator + "\nz" + paragraphSeparator + "\n"},
      // The table begins on a line of its own.
      {"a table", "| a" + nbsp + "b |  |\n|---|---|\n| x" + nbsp + "y | b" + lineSeparator + "c |",
       "\na" + nbsp + "b\n\nx" + nbsp + "y\nb" + lineSeparator + "c\n"},
      {"a rule", "one" + nbsp + "\n\n---\n\ntwo", "one" + nbsp + "\n\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = shownView(400, 300, c.markdown);
    MarkdownTextView& text = *view->textView();
    text.selectAll();
    text.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied);
    // From the second character on, in the first paragraph.
    if (c.copied.starts_with("\n")) continue;
    QTextCursor part = text.textCursor();
    part.setPosition(1);
    part.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    text.setTextCursor(part);
    text.copy();
    const QString copied = QString::fromStdString(c.copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copied.mid(1).toStdString());
  }
}

TEST_F(MarkdownViewTest, OnlyWebAndMailLinksOpenAndNothingIsLoadedByTheView) {
  OpenedLinks links;
  const char* allowed[] = {"http://example.com/a", "https://example.com/b", "mailto:someone@example.com"};
  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "docs/other.md", "/etc/passwd"};
  for (const char* url : allowed) EXPECT_TRUE(MarkdownTextView::openLink(QUrl(url))) << url;
  for (const char* url : refused) EXPECT_FALSE(MarkdownTextView::openLink(QUrl(url))) << url;
  ASSERT_EQ(links.opened.size(), 3);
  EXPECT_EQ(links.opened[1], QUrl("https://example.com/b"));

  // A real click on a link.
  auto view = shownView(400, 300, "[go there](https://example.com/x) and [local](file:///etc/passwd)");
  MarkdownTextView& text = *view->textView();
  auto click = [&](int position) {
    QTextCursor cursor(text.document());
    cursor.setPosition(position);
    QPoint at = text.cursorRect(cursor).center() + QPoint(3, 0);
    QPoint global = text.viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text.viewport(), &release);
  };
  click(1);
  ASSERT_EQ(links.opened.size(), 4);
  EXPECT_EQ(links.opened.back(), QUrl("https://example.com/x"));
  click(int(document(*view).toPlainText().indexOf("local")) + 1);
  EXPECT_EQ(links.opened.size(), 4);
  // The view still shows its own text: it never follows a link itself.
  EXPECT_TRUE(document(*view).toPlainText().startsWith("go there"));

  test::TempDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.save(QString::fromStdString((dir / "a.png").string()));
  EXPECT_FALSE(text.loadResource(QTextDocument::ImageResource,
                                 QUrl::fromLocalFile(QString::fromStdString((dir / "a.png").string())))
                   .isValid());
}

}  // namespace

#include "MarkdownViewTest.moc"
