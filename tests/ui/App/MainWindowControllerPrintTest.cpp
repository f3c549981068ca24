/*
 * Drives printing in a real editor window and reads the result back from a PDF: which choices the
 * print panel starts with, when a long job asks first, how a job waits for an unfinished line
 * index, and how Cancel ends one. A test opens a document, calls printDocument(), and then calls
 * panel(), which finds the open dialog and points its printer at a PDF. Accepting the dialog
 * starts the job. That order matters, because panel() finds nothing before printDocument() and the
 * output path must be set before the dialog is accepted. Alerts and questions go to a scripted
 * prompter, which records them and gives the answers.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

#include "Editing/EditController.h"
#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "Print/PrintPaginator.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/PdfText.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Print/DocumentPrintView.h"
#include "ui/Print/PrintAccessoryViewController.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

// The order of the fields is part of the design. The initializer of `window` calls services(),
// which reads `app` and `prompter`, and `pdf` is built from `app.dir`, so `app` comes first and
// `window` last. Destruction runs the other way, so the window goes before what it uses.
class MainWindowControllerPrintTest : public ::testing::Test {
 protected:
  MainWindowController::Services services() {
    MainWindowController::Services given = app.windowServices();
    given.prompter = prompter;
    return given;
  }
  // Opens a file of `count` lines "row N" and waits until it takes edits.
  void open(int64_t count, const std::string& name = "notes.txt") {
    std::string text;
    for (int64_t line = 1; line <= count; ++line) text += "row " + std::to_string(line) + "\n";
    writeFile(app.dir / name, text);
    ASSERT_TRUE(window->opening().loadFile(app.dir / name));
    // The file is indexed after loadFile() returns, so the main queue has to run before the
    // document takes edits. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->session.documentBuffer->isEditable() && window->editorView()->editController(); }, 30s));
  }
  // The print panel printDocument() opened, its printer writing a Letter PDF over the whole sheet.
  QPrintDialog* panel() {
    // The open one: an answered panel is deleted later, by the event loop.
    QPrintDialog* dialog = nullptr;
    for (QPrintDialog* candidate : window->findChildren<QPrintDialog*>())
      if (candidate->isVisible()) dialog = candidate;
    // Null means that no panel is showing. Callers check for it before they use the dialog, except
    // where an earlier step already proved that a panel opens.
    if (!dialog) return nullptr;
    QPrinter& printer = *dialog->printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setFullPage(true);
    return dialog;
  }
  // Lines a page holds in the editor font on that printer.
  int64_t linesPerPage(QPrintDialog& dialog) {
    // The line height is measured on the dialog's own printer, so the result fits the PDF settings
    // that panel() has put on it. Tests use it to build files of an exact number of pages,
    // whatever font the machine has.
    PrintPaginator paginator;
    paginator.lineHeight = PrintMetrics::measured(EditorFont::font(), *dialog.printer()).lineHeight;
    return paginator.linesPerPage();
  }
  // "Print" in the panel, past the panel's own printer choice, which tests cannot make; then the
  // event loop turns until the pages are drawn.
  void print(QPrintDialog* dialog) {
    dialog->done(QDialog::Accepted);
    // A job that was refused at the question, or that still waits for the index, is not drawing,
    // so print() returns at once in those cases. Tests that expect such an outcome must check for
    // it themselves.
    ASSERT_TRUE(pumpUntil([&] { return !window->printHost().flow.isDrawing(); }));
  }

  AppFixture app;
  std::filesystem::path pdf = app.dir / "out.pdf";
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>(services());
};

TEST_F(MainWindowControllerPrintTest, ThePanelStartsWithTheCurrentPageAndPrintsOnlyFromTheTextLens) {
  open(30);
  window->windowLenses().setViewMode(DocumentViewMode::bytes);
  window->fileActions()->printDocument();
  // findChild() is asked here instead of panel(), so that a panel created but not shown would be
  // noticed too.
  EXPECT_EQ(window->findChild<QPrintDialog*>(), nullptr);
  window->windowLenses().setViewMode(DocumentViewMode::text);

  window->fileActions()->printDocument();
  QPrintDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  // Window modality fits how these tests work: printDocument() returns while the panel is still
  // open, and the test answers it afterwards.
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->printer()->docName(), "notes.txt");
  auto* options = dialog->findChild<PrintAccessoryViewController*>();
  ASSERT_NE(options, nullptr);
  // With nothing selected the selection choice is disabled, its tooltip says why, and the current
  // page is chosen instead.
  EXPECT_FALSE(options->selectionRadio()->isEnabled());
  EXPECT_EQ(options->selectionRadio()->toolTip(), "Print only the selected text \u2014 select something first");
  EXPECT_TRUE(options->currentPageRadio()->isChecked());
  EXPECT_TRUE(options->lineNumbersCheckbox()->isChecked());
  EXPECT_EQ(options->wholeDocumentRadio()->toolTip(), "Print the entire file \u2014 this can be a lot of pages");

  // The lines on screen, without their numbers once the box is cleared.
  options->lineNumbersCheckbox()->click();
  print(dialog);
  ASSERT_EQ(pdfPageCount(pdf), 1);
  const std::string text = pdfPageText(pdf, 1);
  EXPECT_NE(text.find("notes.txt"), std::string::npos);
  // The newline keeps "row 1" from matching "row 10" to "row 19".
  EXPECT_NE(text.find("row 1\n"), std::string::npos);
  const LineRange visible = window->editorView()->currentVisibleLineRange();
  // The file ends at row 30, so the visible range is capped there in case the window has room for
  // more.
  EXPECT_NE(text.find("row " + std::to_string(std::min<int64_t>(visible.upper, 30))), std::string::npos);
  // A printed line number would be extracted as a text line of its own holding just "1".
  EXPECT_EQ(text.find("\n1\n"), std::string::npos);

  // A panel closed with Cancel prints nothing.
  std::filesystem::remove(pdf);
  window->fileActions()->printDocument();
  dialog = panel();
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  // Gives a job started by mistake a turn of the event loop before the test looks for its file.
  QCoreApplication::processEvents();
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(prompter->modalAlerts.empty());
  EXPECT_TRUE(prompter->alerts.empty());

  // A printer that cannot start says so.
  window->fileActions()->printDocument();
  dialog = panel();
  ASSERT_NE(dialog, nullptr);
  // The folder "missing" does not exist, so the PDF cannot be created. The path is set after
  // panel(), which would otherwise put the usual one back.
  dialog->printer()->setOutputFileName(QString::fromStdString((app.dir / "missing" / "out.pdf").string()));
  print(dialog);
  ASSERT_EQ(prompter->alerts.size(), 1u);
  EXPECT_EQ(prompter->alerts[0].messageText, "Could not print \u201Cnotes.txt\u201D");
  EXPECT_EQ(prompter->alerts[0].style, AlertRequest::Style::warning);
}

TEST_F(MainWindowControllerPrintTest, ASelectionPrintsItsLinesWithoutAsking) {
  open(40);
  // From inside line 3 to inside line 5.
  window->editorView()->editController()->select({14, 26});
  window->fileActions()->printDocument();
  QPrintDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  auto* options = dialog->findChild<PrintAccessoryViewController*>();
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->selectionRadio()->isEnabled());
  EXPECT_TRUE(options->selectionRadio()->isChecked());
  EXPECT_EQ(options->selectionRadio()->toolTip(), "Print only the selected text");
  print(dialog);
  ASSERT_EQ(pdfPageCount(pdf), 1);
  const std::string text = pdfPageText(pdf, 1);
  for (const char* line : {"row 3", "row 4", "row 5"}) EXPECT_NE(text.find(line), std::string::npos) << line;
  // "row 2" needs its newline, or it would also stand for "row 20" to "row 29". The file has no
  // row 60, so "row 6" needs none.
  for (const char* line : {"row 2\n", "row 6"}) EXPECT_EQ(text.find(line), std::string::npos) << line;
  EXPECT_TRUE(prompter->modalAlerts.empty());
}

TEST_F(MainWindowControllerPrintTest, AWholeDocumentOfTwentyOnePagesAsksAndCancelPrintsNothing) {
  window->opening().setUpUntitled();
  window->fileActions()->printDocument();
  QPrintDialog* probe = panel();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->printer()->docName(), "Untitled");
  // This panel is opened just to measure a page and is then rejected. The files below are sized
  // from the result: with 50 lines a page, 21 pages would be 1,050 lines.
  const int64_t perPage = linesPerPage(*probe);
  probe->reject();
  QCoreApplication::processEvents();

  struct Case {
    int64_t pages;
    bool asks;
  };
  // The two cases sit on either side of the limit: 20 pages print at once and 21 ask. The 21-page
  // case must run first, because it expects no PDF, and the 20-page case leaves one behind.
  for (const Case& c : {Case{21, true}, Case{20, false}}) {
    open(perPage * c.pages, "pages" + std::to_string(c.pages) + ".txt");
    // The prompter is shared by both cases, so the first question is cleared. The Cancel answer is
    // also set for the 20-page case, where an unexpected question would be recorded and would stop
    // the print.
    prompter->modalAlerts.clear();
    // "Cancel" to the question.
    prompter->modalAnswers = {1};
    window->fileActions()->printDocument();
    QPrintDialog* dialog = panel();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<PrintAccessoryViewController*>()->wholeDocumentRadio()->click();
    print(dialog);
    if (c.asks) {
      ASSERT_EQ(prompter->modalAlerts.size(), 1u);
      EXPECT_EQ(prompter->modalAlerts[0].messageText, "Print all 21 pages?");
      EXPECT_EQ(prompter->modalAlerts[0].informativeText, "This will print the whole document (21 pages).");
      EXPECT_FALSE(std::filesystem::exists(pdf));
    } else {
      EXPECT_TRUE(prompter->modalAlerts.empty());
      EXPECT_EQ(pdfPageCount(pdf), 20);
      EXPECT_NE(pdfPageText(pdf, 20).find("Page 20 of 20"), std::string::npos);
    }
  }
}

TEST_F(MainWindowControllerPrintTest, TheWholeDocumentIsPaginatedOnlyOnceItsIndexIsComplete) {
  // 60 lines of 100,000 bytes; the window's index reads 4 MiB a chunk, and stops after the first
  // (41 whole lines, on screen) until the gate opens.
  constexpr int64_t kLines = 60;
  const std::string text = hundredKilobyteLines(kLines);
  struct Held {
    Gate gate;
    std::shared_ptr<ScriptedProvider> provider;
  };
  // The hook is installed once but serves two documents in turn; this pointer says whose gate it
  // waits at.
  Held* holding = nullptr;
  LocalScanLineIndexBuilder::setHoldForTesting([&holding](const std::function<bool()>&) { holding->gate.pass(); });
  // The hook is static and refers to a local variable of this test. Removing it in a destructor
  // covers an ASSERT that returns early, after which another test's index would call into a dead
  // stack frame.
  struct Unhold {
    ~Unhold() { LocalScanLineIndexBuilder::setHoldForTesting(nullptr); }
  } unhold;
  const auto openHeld = [&](Held& held) {
    // Set before the document is opened, since the index may reach the hook as soon as it starts.
    holding = &held;
    held.provider = std::make_shared<ScriptedProvider>(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(window->opening().setUpDocument(held.provider, std::nullopt));
    // Once the gate is entered the index is parked after its first chunk. The window learns of
    // those lines through the main queue, so the next wait is needed as well.
    held.gate.waitUntilEntered();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->editorView()->currentVisibleLineRange().count() > 1; }, 30s));
    ASSERT_FALSE(window->session.documentBuffer->isFullyIndexed());
  };
  const auto printWholeDocument = [&] {
    window->fileActions()->printDocument();
    QPrintDialog* dialog = panel();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<PrintAccessoryViewController*>()->wholeDocumentRadio()->click();
    print(dialog);
  };

  {
    // Cancel while waiting: nothing is printed, also once the index is complete.
    Held held;
    openHeld(held);
    printWholeDocument();
    ASSERT_TRUE(window->layout().banner()->isShowing());
    EXPECT_TRUE(window->layout().banner()->messageLabel()->text().startsWith(
        "Indexing \u201CUntitled\u201D before printing\u2026"))
        << window->layout().banner()->messageLabel()->text().toStdString();
    EXPECT_EQ(window->layout().banner()->primaryButton()->text(), "Cancel");
    window->layout().banner()->primaryButton()->click();
    EXPECT_FALSE(window->layout().banner()->isShowing());
    held.gate.open();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->session.documentBuffer->isFullyIndexed(); }, 30s));
    // Runs what the finished index queued for the window, so that a cancelled job which wrongly
    // resumed would show up in the check below.
    MainQueue::drain();
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }

  Held held;
  openHeld(held);
  // The current page does not wait: its lines are on screen.
  window->fileActions()->printDocument();
  print(panel());
  ASSERT_EQ(pdfPageCount(pdf), 1);
  EXPECT_NE(pdfPageText(pdf, 1).find("line 0 "), std::string::npos) << pdfPageText(pdf, 1).substr(0, 300);
  // Removed so that a PDF found later can only come from the whole-document job.
  std::filesystem::remove(pdf);

  printWholeDocument();
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "printed before the index was complete";
  EXPECT_TRUE(window->layout().banner()->isShowing());
  held.gate.open();
  // The PDF's existence alone does not show that it is finished, so the wait also covers the end
  // of the job and the banner going away.
  ASSERT_TRUE(pumpUntil([&] {
    return std::filesystem::exists(pdf) && !window->printHost().flow.isWaiting() &&
           !window->printHost().flow.isDrawing() && !window->layout().banner()->isShowing();
  }));
  window->fileActions()->printDocument();
  const int64_t perPage = linesPerPage(*panel());
  panel()->reject();
  // Division rounded up: with 50 lines a page, (60 + 1 + 49) / 50 gives 2.
  const int64_t pages = (kLines + 1 + perPage - 1) / perPage;
  ASSERT_EQ(pdfPageCount(pdf), pages);
  const std::string last = pdfPageText(pdf, int(pages));
  EXPECT_NE(last.find("line " + std::to_string(kLines - 1) + " "), std::string::npos);
  EXPECT_NE(last.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  EXPECT_TRUE(prompter->modalAlerts.empty());
}

// A whole document is drawn a page per turn of the event loop, with the share drawn and a Cancel
// in the banner: Cancel ends the job before its next page, and nothing is left of the file.
TEST_F(MainWindowControllerPrintTest, CancelWhileThePagesAreDrawnEndsTheJobBetweenTwoPages) {
  window->opening().setUpUntitled();
  window->fileActions()->printDocument();
  const int64_t perPage = linesPerPage(*panel());
  panel()->reject();
  QCoreApplication::processEvents();
  // 20 pages: no question, and each page is 5% of the job.
  open(perPage * 20);
  window->fileActions()->printDocument();
  QPrintDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<PrintAccessoryViewController*>()->wholeDocumentRadio()->click();
  // The dialog is accepted directly because print() would run the event loop until all the pages
  // were drawn, leaving nothing to cancel.
  dialog->done(QDialog::Accepted);

  // Gives -1 when the printing banner is not showing, 0 when it shows no percentage yet, and
  // otherwise the number: from a text ending in "… 15%" it takes "15%" after the last space, drops
  // the sign and returns 15.
  const auto shownPercent = [&]() -> int {
    const QString text = window->layout().banner()->messageLabel()->text();
    if (!window->layout().banner()->isShowing() || !text.startsWith("Printing \u201Cnotes.txt\u201D\u2026")) return -1;
    const qsizetype space = text.lastIndexOf(' ');
    return text.endsWith('%') ? text.mid(space + 1).chopped(1).toInt() : 0;
  };
  ASSERT_EQ(shownPercent(), 0) << window->layout().banner()->messageLabel()->text().toStdString();
  ASSERT_EQ(window->layout().banner()->primaryButton()->text(), "Cancel");
  // One page a turn: the window takes its events between two pages.
  int turns = 0;
  // Some turns may draw no page, so the share may stand still, but it must not fall or rise by
  // more than one page's 5%. A banner that vanished would read as -1 and fail the first check. The
  // loop ends at 15%, three pages of 20.
  for (int shown = 0; shown < 15; ++turns) {
    ASSERT_LT(turns, 100);
    QCoreApplication::processEvents();
    const int now = shownPercent();
    ASSERT_GE(now, shown);
    EXPECT_LE(now, shown + 5) << "more than one page in a turn";
    shown = now;
  }
  window->layout().banner()->primaryButton()->click();
  // Checked with no event loop turn in between: Cancel must take effect within the click itself.
  EXPECT_FALSE(window->layout().banner()->isShowing());
  EXPECT_FALSE(window->printHost().flow.isDrawing());
  // The turns that would have drawn the rest draw nothing.
  for (int turn = 0; turn < 40; ++turn) QCoreApplication::processEvents();
  // Forty turns are more than twice the 17 pages left, so a job still alive would have had time to
  // go on drawing.
  EXPECT_FALSE(window->layout().banner()->isShowing());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(prompter->alerts.empty());

  // The next job prints whole.
  window->fileActions()->printDocument();
  dialog = panel();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<PrintAccessoryViewController*>()->wholeDocumentRadio()->click();
  print(dialog);
  // All 20 pages show that the earlier Cancel does not carry over into the next job.
  EXPECT_EQ(pdfPageCount(pdf), 20);
  EXPECT_FALSE(window->layout().banner()->isShowing());
}

}  // namespace
