// Printing the text lens's document through the print panel, with the scope and line numbers as
// the panel's own tab.
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <nlohmann/json.hpp>

#include "Model/PieceTableBuffer.h"
#include "Print/DocumentPrintContent.h"
#include "Print/PrintConfirmation.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/Print/DocumentPrintView.h"
#include "ui/Print/PrintAccessoryViewController.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/EditorFont.h"

namespace quarn {

namespace {

using LineRange = HalfOpenRange<int64_t>;

// The current page is what the editor shows when the scope is resolved; a selection scope
// without a selection is the same.
LineRange lineRange(const MainWindowController& window, PrintScope scope) {
  EditorView& editor = *window.editorView();
  switch (scope) {
    case PrintScope::selection:
      if (auto selected = editor.selectionLineRange()) return *selected;
      return editor.currentVisibleLineRange();
    case PrintScope::currentPage: return editor.currentVisibleLineRange();
    case PrintScope::wholeDocument:
      return {0, window.session.documentBuffer ? window.session.documentBuffer->lineCount() : 0};
  }
  return {0, 0};
}

bool confirmPrintIfLarge(MainWindowController& window, PrintScope scope, int64_t pages) {
  std::optional<AlertRequest> question = PrintConfirmation::question(scope, pages);
  return !question || window.prompter().runAlert(*question) == 0;
}

}  // namespace

std::shared_ptr<PieceTableBuffer> WindowPrintHost::shownDocument() const { return window_.session.documentBuffer; }

std::string WindowPrintHost::printedName() const { return window_.identity().name; }

PrintFlow& MainWindowController::printFlow() {
  if (!print_) print_ = std::make_shared<WindowPrintHost>(*this);
  return print_->flow;
}

void MainWindowController::printDocument() {
  if (!isTextLens() || !session.documentBuffer) return;
  const bool hasSelection = editorView_->selectionLineRange().has_value();
  auto content = std::make_shared<DocumentPrintContent>(
      std::weak_ptr<const TextBuffer>(session.documentBuffer),
      lineRange(*this, hasSelection ? PrintScope::selection : PrintScope::currentPage), true, identity_.name);
  QPointer<MainWindowController> window(this);
  content->scopeResolver = [window](PrintScope scope) { return window ? lineRange(*window, scope) : LineRange{0, 0}; };
  content->shouldProceed = [window](PrintScope scope, int64_t pages) {
    return !window || confirmPrintIfLarge(*window, scope, pages);
  };

  // The job's own settings, which the options tab writes and the job reads when it prints.
  auto printInfo = std::make_shared<nlohmann::json>(nlohmann::json::object());
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(QString::fromStdString(identity_.name));
  auto* panel = new QPrintDialog(printer.get(), this);
  panel->setOptionTabs({new PrintAccessoryViewController(hasSelection, printInfo)});
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // The connection keeps the printer until the panel is gone, the job until it has printed.
  connect(panel, &QDialog::finished, panel, [window, content, printInfo, printer](int result) {
    if (result != QDialog::Accepted || !window) return;
    const PrintSettings settings = PrintSettings::decode(*printInfo);
    // The whole document is paginated only once all its lines are known.
    window->printFlow().printWhenIndexed(settings.scope, [window, content, settings, printer] {
      const auto outcome =
          DocumentPrintView::print(*content, settings, *printer, PrintMetrics::measured(EditorFont::font(), *printer));
      // The printing system shows no message of its own.
      if (outcome == DocumentPrintView::Outcome::failed && window)
        window->prompter().presentAlert({AlertRequest::Style::warning,
                                         "Could not print \u201C" + content->documentName() + "\u201D",
                                         "The printer could not be started.",
                                         {}},
                                        {});
    });
  });
  panel->open();
}

}  // namespace quarn
