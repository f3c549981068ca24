#include "ui/AI/AIChatContentViewController.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include "Markdown/MarkdownParser.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedAIProvider.h"
#include "support/TestFiles.h"
#include "ui/AI/ChatReplyView.h"
#include "ui/AI/ChatTranscriptView.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/QtMessagesHolding.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

ContextChunk chunk(const std::string& label, size_t bytes) { return ContextChunk{label, Bytes(bytes, 'x'), std::nullopt, false}; }

struct Panel {
  TempDir dir;
  std::shared_ptr<DefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<InMemorySecretStores> secrets = std::make_shared<InMemorySecretStores>();
  std::shared_ptr<ScriptedAIProvider> provider = std::make_shared<ScriptedAIProvider>();
  ChatContext context;
  int dispatchersMade = 0;
  std::unique_ptr<AIChatContentViewController> panel;

  Panel() { make(); }
  void make() {
    panel = std::make_unique<AIChatContentViewController>(
        provider, std::make_shared<AIKeyStateRecorder>(defaults), std::make_shared<AIKeyStatusReader>(secrets, defaults),
        defaults, [this] { return context; },
        [this] {
          ++dispatchersMade;
          return ToolDispatcher{ToolContext::empty()};
        });
    panel->resize(420, 640);
    panel->show();
  }
  std::vector<std::string> chips() const {
    std::vector<std::string> titles;
    for (QPushButton* chip : panel->chipButtons()) titles.push_back(chip->text().toStdString());
    return titles;
  }
  std::string egress() const { return panel->egressLabel()->text().toStdString(); }
  void type(const std::string& text) {
    panel->input()->setText(QString::fromStdString(text));
    QTest::keyClick(panel->input(), Qt::Key_Return);
  }
  // The reply view of the question, once the reply delivered whole is drawn.
  ChatReplyView* answered(const std::string& question, const std::string& reply) {
    type(question);
    auto* view = qobject_cast<ChatReplyView*>(panel->turnViews().at(panel->turnViews().size() - 1));
    if (!view) return nullptr;
    provider->deliverToLast({AIEvent::textDelta(reply), AIEvent::done()});
    return pumpUntil([&] { return !view->hasWaitingWork(); }, "the reply to be laid out and shown") ? view : nullptr;
  }
  std::vector<std::string> sentLabels(size_t request) const {
    std::vector<std::string> labels;
    for (const ContextChunk& c : provider->sent.at(request).request.context) labels.push_back(c.label);
    return labels;
  }
};

// About a kilobyte of the Markdown a reply is made of: a heading, a paragraph, a list, a code
// block and a quote, numbered.
std::string replyUnit(int n) {
  const std::string k = std::to_string(n);
  return "## Section " + k + "\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com/" + k +
         ") about item " + k + ". It goes on for a while, so that it wraps in a narrow panel.\n\n- first point of " +
         k + "\n- second point with **bold**\n  - nested under " + k + "\n\n```cpp\nint value = " + k +
         ";\nfor (int i = 0; i < 10; ++i) value += i;\n\nreturn value;\n```\n\n> A quote about " + k + ".\n\n";
}

std::string plainText(QWidget* view) { return qobject_cast<ChatReplyView*>(view)->plainText().toStdString(); }

// The blocks of the documents, one after another, as the reader sees them: text, font, and whether
// on a code panel, beside quote bars or on a rule.
std::vector<std::string> blocksShown(const std::vector<const QTextDocument*>& documents) {
  std::vector<std::string> blocks;
  for (const QTextDocument* document : documents) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      // Each text ends in an empty block after the line feed of its last.
      if (block == document->lastBlock() && block.text().isEmpty()) break;
      const QTextBlockFormat format = block.blockFormat();
      const QFont font =
          block.begin().atEnd() ? block.charFormat().font() : block.begin().fragment().charFormat().font();
      std::string shown = block.text().toStdString() + " | " + font.family().toStdString() + " " +
                          std::to_string(font.pointSizeF()) + " " + std::to_string(font.weight());
      if (format.hasProperty(MarkdownProperty::markdownBlockBackground)) shown += " code";
      if (format.hasProperty(MarkdownProperty::markdownBlockquoteBar)) shown += " quote";
      if (format.hasProperty(MarkdownProperty::markdownRule)) shown += " rule";
      blocks.push_back(std::move(shown));
    }
  }
  return blocks;
}

}  // namespace

TEST(AIChatContentViewControllerTest, TheStatusLineShowsTheSelectedProvidersKey) {
  struct Case {
    const char* provider;
    std::optional<std::string> key;
    std::optional<const char*> flag;
    std::string text;
    std::string toolTip;
    SystemColor color;
  };
  const std::vector<Case> cases = {
      {"anthropic", std::nullopt, std::nullopt, "Claude \u00b7 no key", "Anthropic (Claude) \u00b7 No API key", SystemColor::red},
      {"ollama", std::nullopt, std::nullopt, "Ollama \u00b7 local", "Ollama (local) \u00b7 Local \u00b7 no key", SystemColor::green},
      {"openai", "sk", std::nullopt, "OpenAI \u00b7 unverified", "OpenAI-compatible \u00b7 Key set \u00b7 unverified",
       SystemColor::secondaryLabel},
      {"openai", "sk", "ai.keyVerified.openai", "OpenAI \u2713", "OpenAI-compatible \u00b7 Key verified \u2713", SystemColor::green},
      {"anthropic", "sk", "ai.keyFailed.anthropic", "Claude \u00b7 rejected \u2717", "Anthropic (Claude) \u00b7 Key rejected \u2717",
       SystemColor::red},
  };
  Panel p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    p.defaults->set("ai.provider", c.provider);
    for (const char* flag : {"ai.keyVerified.openai", "ai.keyFailed.anthropic"}) p.defaults->remove(flag);
    if (c.flag) p.defaults->set(*c.flag, true);
    for (AIProviderKind kind : kAllAIProviderKinds) p.secrets->of(kind)->secret = c.key;
    p.panel->refreshContext();
    QLabel* status = p.panel->statusLabel();
    EXPECT_EQ(status->text().toStdString(), c.text);
    EXPECT_EQ(status->toolTip().toStdString(), c.toolTip);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), ThemeColors::resolve(ThemeColor::system(c.color), status));
  }
}

TEST(AIChatContentViewControllerTest, ChipsAndTheEgressLineFollowTheContextAndItsDrops) {
  Panel p;
  EXPECT_TRUE(p.chips().empty());
  p.context = {{chunk("Selection", 1500), chunk("Enclosing node", 500), chunk("Project", 100)}, "sys", "/tmp/a.txt"};
  p.panel->refreshContext();
  EXPECT_EQ(p.chips(), (std::vector<std::string>{"\u2715 Selection", "\u2715 Enclosing node", "\u2715 Project"}));
  EXPECT_EQ(p.panel->chipButtons()[1]->toolTip().toStdString(),
            "Drop \u201cEnclosing node\u201d \u2014 it will not be sent with the next message");
  EXPECT_EQ(p.egress(), "\u2191 Sends 2 KB of context to Anthropic (Claude)");

  // The second chip dropped stays dropped while the context gives the same chunks.
  p.panel->chipButtons()[1]->click();
  EXPECT_EQ(p.chips(), (std::vector<std::string>{"\u2715 Selection", "\u2715 Project"}));
  p.context.documentLabel = "/tmp/a.txt (moved)";
  p.panel->refreshContext();
  EXPECT_EQ(p.chips().size(), 2u);
  p.type("What is this?");
  ASSERT_EQ(p.provider->sent.size(), 1u);
  EXPECT_EQ(p.sentLabels(0), (std::vector<std::string>{"Selection", "Project"}));
  EXPECT_EQ(p.provider->sent[0].request.systemPrompt, "sys");
  p.provider->deliverToLast({AIEvent::done()});

  // New chunks bring every chip back; with all dropped nothing is attached.
  p.context.chunks = {chunk("Selection", 10), chunk("Project", 100)};
  p.defaults->set("ai.provider", "ollama");
  p.panel->refreshContext();
  EXPECT_EQ(p.chips().size(), 2u);
  EXPECT_EQ(p.egress(), "\u2191 Sends 110 bytes of context to Ollama (local)");
  p.panel->dropChip(0);
  p.panel->dropChip(1);
  EXPECT_EQ(p.egress(), "No context attached");
  p.type("And now?");
  ASSERT_EQ(p.provider->sent.size(), 2u);
  EXPECT_TRUE(p.sentLabels(1).empty());
}

TEST(AIChatContentViewControllerTest, AgentModeIsKeptAndOffersTools) {
  Panel p;
  EXPECT_FALSE(p.panel->agentToggle()->isChecked());
  p.type("plain");
  EXPECT_TRUE(p.provider->sent.back().request.tools.empty());
  p.provider->deliverToLast({AIEvent::done()});

  p.panel->agentToggle()->click();
  EXPECT_EQ(p.defaults->boolean("ai.agentMode"), true);
  p.type("with tools");
  EXPECT_EQ(p.provider->sent.back().request.tools.size(), 6u);
  EXPECT_EQ(p.dispatchersMade, 1);
  p.provider->deliverToLast({AIEvent::done()});

  p.make();
  EXPECT_TRUE(p.panel->agentToggle()->isChecked());
}

// A reply of 8,000 deltas (about half a megabyte), with frames that come often (every 40 deltas,
// the pieces coming back in between) or seldom (every 2,000, nothing coming back in between).
// Counted in characters laid out, not in time: between two frames the interface thread lays out
// at most a short tail, however long the reply has grown; over the whole reply each byte handed
// out is laid out once, and what is handed out is the reply once plus at most the open tail per
// frame. Stop answers while pieces are still out; the reply then shows what one rendering of the
// whole text shows, and the turns added after it leave its view alone.
TEST(AIChatContentViewControllerTest, EightThousandDeltasAreLaidOutOnceAndOffTheInterfaceThread) {
  constexpr size_t kDeltas = 8000, kDeltaBytes = 64;
  std::string text;
  for (int n = 0; text.size() < kDeltas * kDeltaBytes; ++n) text += replyUnit(n);
  text.resize(kDeltas * kDeltaBytes);

  for (size_t deltasPerFrame : {size_t(40), size_t(2000)}) {
    SCOPED_TRACE("a frame every " + std::to_string(deltasPerFrame) + " deltas");
    Panel p;
    p.type("Explain");
    ASSERT_EQ(p.panel->turnViews().size(), 2u);
    auto* reply = qobject_cast<ChatReplyView*>(p.panel->turnViews()[1]);
    ASSERT_NE(reply, nullptr);
    const MarkdownView::LayoutCounts start = MarkdownView::layoutCounts();
    int64_t here = start.interfaceThread, worstHere = 0;
    for (size_t i = 0; i < kDeltas; ++i) {
      p.provider->deliverToLast({AIEvent::textDelta(text.substr(i * kDeltaBytes, kDeltaBytes))});
      ASSERT_TRUE(p.panel->session().isStreaming());
      if (i % deltasPerFrame != deltasPerFrame - 1) continue;
      p.panel->drawFrame();
      if (deltasPerFrame < 100) QCoreApplication::processEvents();
      worstHere = std::max(worstHere, MarkdownView::layoutCounts().interfaceThread - here);
      here = MarkdownView::layoutCounts().interfaceThread;
    }
    EXPECT_LE(worstHere, int64_t(ChatReplyView::kTailDrawnHereBytes));
    // Stop is pressed while pieces are still out; what came shows in full.
    EXPECT_TRUE(reply->hasWaitingWork());
    QTest::mouseClick(p.panel->sendButton(), Qt::LeftButton);
    EXPECT_FALSE(p.panel->session().isStreaming());
    EXPECT_TRUE(p.provider->sent[0].handle->cancelled);
    EXPECT_EQ(p.panel->sendButton()->text().toStdString(), "Send");
    ASSERT_TRUE(pumpUntil([&] { return !reply->hasWaitingWork(); }));

    const MarkdownView::LayoutCounts end = MarkdownView::layoutCounts();
    EXPECT_LE(end.interfaceThread - start.interfaceThread,
              reply->steps() * int64_t(ChatReplyView::kTailDrawnHereBytes));
    EXPECT_LE(end.interfaceThread - start.interfaceThread + end.workers - start.workers, reply->drawnBytes());
    // The open tail stays within three pieces.
    EXPECT_LE(reply->drawnBytes(), int64_t(text.size()) + reply->steps() * 3 * int64_t(MarkdownPieces::kPieceBytes));

    MarkdownView whole;
    whole.policy.maxRenderedBlocks = 1'000'000;
    whole.render(MarkdownParser::parseDocument(text));
    EXPECT_EQ(reply->plainText(), whole.textView()->document()->toPlainText());
    std::vector<const QTextDocument*> pieces;
    for (MarkdownView* view : reply->pieceViews()) pieces.push_back(view->textView()->document());
    const std::vector<std::string> shown = blocksShown(pieces), expected = blocksShown({whole.textView()->document()});
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t k = 0; k < shown.size(); ++k) ASSERT_EQ(shown[k], expected[k]) << "block " << k;

    const int64_t replyDrawn = reply->drawnBytes();
    p.type("And then?");
    ASSERT_EQ(p.panel->turnViews().size(), 4u);
    EXPECT_EQ(p.panel->turnViews()[1], reply);
    EXPECT_EQ(reply->drawnBytes(), replyDrawn);
  }
}

// A long reply, drawn, then the panel resized again and again: each width lays every piece out again
// on the Markdown workers, and a width that comes before they are done overtakes their work. The
// documents they hand over, shown or dropped, carry no running timer to the interface thread: Qt
// says so when one is stopped from a thread it does not run on, and such a timer once sent its
// event to a document already gone.
TEST(AIChatContentViewControllerTest, ALongReplyResizedAgainAndAgainHandsOverNoRunningTimer) {
  const QtMessagesHolding timerWarnings({"QBasicTimer", "different thread"});
  std::string text;
  for (int n = 0; text.size() < 512 * 1024; ++n) text += replyUnit(n);
  Panel p;
  auto* reply = p.answered("Explain", text);
  ASSERT_NE(reply, nullptr);
  const std::vector<MarkdownView*> pieces = reply->pieceViews();
  ASSERT_GT(pieces.size(), 16u);
  auto anyRendering = [&] {
    return std::any_of(pieces.begin(), pieces.end(), [](MarkdownView* view) { return view->isRendering(); });
  };

  for (int width : {300, 560, 340, 520, 380, 480, 320, 600}) {
    p.panel->resize(width, 640);
    // The next width comes while the pieces are being laid out for this one.
    ASSERT_TRUE(pumpUntil(anyRendering));
  }
  ASSERT_TRUE(pumpUntil([&] { return !anyRendering(); }));
  for (MarkdownView* view : pieces) EXPECT_TRUE(view->textView()->isLaidOutAtLayoutWidth());
  EXPECT_EQ(timerWarnings.messages(), std::vector<std::string>{});
}

// Replies whose blocks run on past the size of a piece, each shown to its last character and
// copied whole by Select All and Copy in its last piece: lines without a blank line between them,
// one long line, and a long code block. The pieces do not show: where a paragraph or the code runs
// on from one piece into the next, the next line stands one line below the last, as inside a
// piece; a drag from one piece into the next selects across them; and the reply's text is what one
// rendering of the whole reply shows.
TEST(AIChatContentViewControllerTest, ALongReplyShowsAndCopiesEveryCharacterAcrossItsPieces) {
  std::string lines, line, code;
  for (int n = 1; lines.size() < 150'000; ++n) lines += (n > 1 ? "\n" : "") + ("line " + std::to_string(n));
  for (int n = 1; line.size() < 150'000; ++n) line += (n > 1 ? " " : "") + ("word" + std::to_string(n));
  for (int n = 1; code.size() < 150'000; ++n) code += (n > 1 ? "\n" : "") + ("value += " + std::to_string(n) + ";");
  struct Case {
    const char* name;
    std::string reply;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"lines", lines, lines + "\n"},
      {"one line", line, line + "\n"},
      {"code", "```cpp\n" + code + "\n```", code + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    auto* reply = p.answered("Write it all out", c.reply);
    ASSERT_NE(reply, nullptr);
    const std::vector<MarkdownView*> pieces = reply->pieceViews();
    ASSERT_GT(pieces.size(), 4u);

    MarkdownView whole;
    whole.policy = ChatReplyView::wholePiecePolicy();
    whole.render(MarkdownParser::parseDocument(c.reply, whole.policy));
    EXPECT_EQ(reply->plainText().toStdString(), whole.textView()->document()->toPlainText().toStdString());

    QTest::mouseClick(pieces.back()->textView()->viewport(), Qt::LeftButton);
    QTest::keyClick(pieces.back()->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pieces.back()->textView(), Qt::Key_C, Qt::ControlModifier);
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied.size(), c.shown.size());
    EXPECT_TRUE(copied == c.shown) << "the copy differs from byte "
                                   << std::mismatch(copied.begin(), copied.end(), c.shown.begin(), c.shown.end()).first -
                                          copied.begin();

    // The seam between the first two pieces in the middle of the transcript.
    ChatTranscriptView& transcript = *p.panel->transcript();
    MarkdownView& upper = *pieces[0];
    MarkdownView& lower = *pieces[1];
    EXPECT_TRUE(upper.joinsBelow());
    EXPECT_TRUE(lower.joinsAbove());
    const std::optional<size_t> lowerRow = transcript.indexOf(&lower);
    ASSERT_TRUE(lowerRow);
    transcript.scrollBy(transcript.layout().top(*lowerRow) - transcript.height() / 2 - transcript.layout().scrollY());
    ASSERT_TRUE(pumpUntil([&] { return upper.isVisible() && lower.isVisible(); }));
    // Where a line of a piece stands in the transcript: its top, and its height.
    auto lineAt = [&](MarkdownView& piece, bool last) {
      QTextDocument& doc = *piece.textView()->document();
      QTextBlock block = doc.begin();
      if (last) {
        block = doc.lastBlock();
        while (block.length() <= 1) block = block.previous();
      }
      const QTextLine textLine = block.layout()->lineAt(last ? block.layout()->lineCount() - 1 : 0);
      const double y = doc.documentLayout()->blockBoundingRect(block).top() + textLine.y();
      const QPoint at = piece.textView()->viewport()->mapTo(&transcript, QPoint(20, int(std::lround(y))));
      return std::pair{at, textLine.height()};
    };
    const auto [lastAbove, height] = lineAt(upper, true);
    const auto [firstBelow, heightBelow] = lineAt(lower, false);
    EXPECT_NEAR(firstBelow.y() - lastAbove.y(), height, 1.0);

    // A drag from the last line above the seam to the first line below it.
    const QPoint from = upper.textView()->viewport()->mapFrom(&transcript, lastAbove + QPoint(0, int(height / 2)));
    const QPoint to = lower.textView()->viewport()->mapFrom(&transcript, firstBelow + QPoint(30, int(heightBelow / 2)));
    QWidget* pressed = upper.textView()->viewport();
    const QPoint toGlobal = lower.textView()->viewport()->mapToGlobal(to);
    QTest::mousePress(pressed, Qt::LeftButton, {}, from);
    // The pressed piece has the mouse until the release.
    QMouseEvent move(QEvent::MouseMove, QPointF(pressed->mapFromGlobal(toGlobal)), QPointF(toGlobal), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(pressed, &move);
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFromGlobal(toGlobal));
    const QString text = whole.textView()->document()->toPlainText();
    const int start = upper.textView()->textCursor().selectionStart();
    const int upperLength = upper.textView()->document()->characterCount() - (c.reply == line ? 2 : 1);
    const int end = upperLength + lower.textView()->textCursor().selectionEnd();
    ASSERT_LT(start, upperLength);
    ASSERT_GT(end, upperLength);
    reply->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text.mid(start, end - start).toStdString());
  }
}

// A reply holding a table of 50,000 rows shows every row and cell once, under one header, as one
// table across its pieces, with no note about a lens the reply is not in; Select All and Copy hold
// every cell.
TEST(AIChatContentViewControllerTest, ALongTableInAReplyShowsAndCopiesEveryRow) {
  // A table alone, one in a quote, and one in a quote that begins right after a paragraph.
  struct Case {
    const char* name;
    std::string quotes;
    int64_t rows;
    size_t leastPieces;
    std::string paragraph = "";
  };
  const std::vector<Case> cases = {{"a table", "", 50'000, 70},
                                   {"a quoted table", "> ", 6'000, 1},
                                   {"a quoted table right after a paragraph", "> ", 6'000, 1, "The squares:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = (c.paragraph.empty() ? "" : c.paragraph + "\n") + c.quotes + "| n | square | note |\n" +
                        c.quotes + "|---|---|---|\n";
    std::vector<std::string> cells = {"n", "square", "note"};
    for (int64_t n = 1; n <= c.rows; ++n) {
      const std::vector<std::string> row = {std::to_string(n), std::to_string(n * n), n % 7 ? "x" : ""};
      reply += c.quotes + "| " + row[0] + " | " + row[1] + " | " + row[2] + " |\n";
      cells.insert(cells.end(), row.begin(), row.end());
    }
    Panel p;
    auto* view = p.answered("Tabulate the squares", reply);
    ASSERT_NE(view, nullptr);
    const std::vector<MarkdownView*> pieces = view->pieceViews();
    ASSERT_GT(pieces.size(), c.leastPieces);

    std::vector<std::string> shown;
    for (size_t k = 0; k < pieces.size(); ++k) {
      const QTextDocument& document = *pieces[k]->textView()->document();
      EXPECT_FALSE(document.toPlainText().contains("lens")) << "piece " << k;
      for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr) << "piece " << k;
        for (int r = 0; r < table->rows(); ++r) {
          for (int col = 0; col < table->columns(); ++col) {
            const QString text = table->cellAt(r, col).firstCursorPosition().block().text();
            // An empty cell holds a space that keeps its row's height.
            shown.push_back(text == " " ? "" : text.toStdString());
          }
        }
      }
      // The pieces of the table read as one.
      EXPECT_EQ(pieces[k]->joinsAbove(), k > 0) << "piece " << k;
    }
    EXPECT_EQ(shown.size(), cells.size());
    EXPECT_TRUE(shown == cells);

    QTest::mouseClick(pieces.back()->textView()->viewport(), Qt::LeftButton);
    QTest::keyClick(pieces.back()->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pieces.back()->textView(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text().size() > c.rows * 2; },
                          "the copy of every row on the clipboard"));
    // The table's frame begins a line of its own.
    std::string expected = c.paragraph + "\n";
    for (const std::string& cell : cells) expected += cell + "\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), QString::fromStdString(expected).size());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().toStdString() == expected)
        << QGuiApplication::clipboard()->text().left(200).toStdString();
  }
}

TEST(AIChatContentViewControllerTest, ReturnWhileStreamingStopsAndKeepsTheTypedText) {
  Panel p;
  p.type("   ");
  EXPECT_TRUE(p.provider->sent.empty());
  p.type("Hi");
  ASSERT_EQ(p.provider->sent.size(), 1u);
  EXPECT_EQ(p.panel->sendButton()->text().toStdString(), "Stop");
  EXPECT_TRUE(p.panel->input()->text().isEmpty());
  p.type("more");
  EXPECT_EQ(p.provider->sent.size(), 1u);
  EXPECT_TRUE(p.provider->sent[0].handle->cancelled);
  EXPECT_EQ(p.panel->input()->text().toStdString(), "more");
  EXPECT_EQ(p.panel->sendButton()->text().toStdString(), "Send");
  ASSERT_EQ(p.panel->turnViews().size(), 2u);
  EXPECT_TRUE(plainText(p.panel->turnViews()[1]).starts_with("(cancelled)"));
  EXPECT_EQ(qobject_cast<QLabel*>(p.panel->turnViews()[0])->text().toStdString(), "Hi");
}

TEST(AIChatContentViewControllerTest, AStreamedReplyGrowsOneViewAtMostEveryFiftyMilliseconds) {
  Panel p;
  p.type("Explain");
  ASSERT_EQ(p.panel->turnViews().size(), 2u);
  QWidget* reply = p.panel->turnViews()[1];
  std::string text;
  for (int i = 0; i < 40; ++i) {
    const std::string delta = "Line " + std::to_string(i) + " of the answer.\n\n";
    text += delta;
    p.provider->deliverToLast({AIEvent::textDelta(delta)});
  }
  // Redrawn later, not on every piece.
  EXPECT_EQ(plainText(reply).find("Line 39"), std::string::npos);
  EXPECT_TRUE(pumpUntil([&] { return plainText(reply).find("Line 39") != std::string::npos; }));
  p.provider->deliverToLast({AIEvent::textDelta("**Done**"), AIEvent::toolUse("1", "search", "{}"), AIEvent::done()});
  // The end renders at once, in the same view, and the key is now known to work.
  ASSERT_EQ(p.panel->turnViews().size(), 2u);
  EXPECT_EQ(p.panel->turnViews()[1], reply);
  EXPECT_NE(plainText(reply).find("Done"), std::string::npos);
  EXPECT_EQ(p.panel->sendButton()->text().toStdString(), "Send");
  EXPECT_EQ(p.defaults->boolean("ai.keyVerified.anthropic"), true);
  QScrollBar* bar = p.panel->transcript()->verticalScrollBar();
  EXPECT_TRUE(pumpUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

  // An event after the panel is gone does nothing.
  const auto sink = p.provider->sent[0].onEvent;
  p.type("Again");
  const auto second = p.provider->sent.back().onEvent;
  p.panel.reset();
  second(AIEvent::textDelta("late"));
  second(AIEvent::done());
  sink(AIEvent::textDelta("later"));
}
