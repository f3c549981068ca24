#include "ui/App/WindowPrintHost.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "Model/PieceTableBuffer.h"
#include "Print/DocumentPrintContent.h"
#include "Print/PrintConfirmation.h"
#include "ui/App/MainWindowController.h"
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

// The printing system shows no message of its own.
void presentPrintFailure(MainWindowController& window, const std::string& name) {
  window.prompter().presentAlert(
      {AlertRequest::Style::warning, "Could not print \u201C" + name + "\u201D", "The printer could not be started.", {}},
      {});
}

// A started job with what it draws from and onto, which live as long as it does.
class WindowPrintJob final : public PagedPrintJob {
 public:
  WindowPrintJob(QPointer<MainWindowController> window, std::shared_ptr<DocumentPrintContent> content,
                 std::shared_ptr<QPrinter> printer, std::unique_ptr<PrintMetrics> metrics,
                 std::unique_ptr<DocumentPrintView::Job> job)
      : window_(std::move(window)),
        content_(std::move(content)),
        printer_(std::move(printer)),
        metrics_(std::move(metrics)),
        job_(std::move(job)) {}

  int64_t pageCount() const override { return job_->pageCount(); }
  bool drawNextPage() override {
    if (job_->drawNextPage()) return true;
    if (job_->outcome() == DocumentPrintView::Outcome::failed && window_)
      presentPrintFailure(*window_, content_->documentName());
    return false;
  }
  void cancel() override { job_->cancel(); }

 private:
  QPointer<MainWindowController> window_;
  std::shared_ptr<DocumentPrintContent> content_;
  std::shared_ptr<QPrinter> printer_;
  std::unique_ptr<PrintMetrics> metrics_;
  // Declared last: it goes first (cancelled if still running), while what it draws from and onto
  // is still there.
  std::unique_ptr<DocumentPrintView::Job> job_;
};

}  // namespace

void WindowPrintHost::schedulePrintStep(std::function<void()> step) {
  QTimer::singleShot(0, &window_, std::move(step));
}

std::shared_ptr<PieceTableBuffer> WindowPrintHost::shownDocument() const { return window_.session.documentBuffer; }

std::string WindowPrintHost::printedName() const { return window_.identity().name; }

void WindowPrintHost::printDocument() {
  if (window_.viewMode() != DocumentViewMode::text || !window_.session.documentBuffer) return;
  const bool hasSelection = window_.editorView()->selectionLineRange().has_value();
  auto content = std::make_shared<DocumentPrintContent>(
      std::weak_ptr<const TextBuffer>(window_.session.documentBuffer),
      lineRange(window_, hasSelection ? PrintScope::selection : PrintScope::currentPage), true,
      window_.identity().name);
  QPointer<MainWindowController> window(&window_);
  std::weak_ptr<WindowPrintHost> host = weak_from_this();
  content->scopeResolver = [window](PrintScope scope) { return window ? lineRange(*window, scope) : LineRange{0, 0}; };
  content->shouldProceed = [window](PrintScope scope, int64_t pages) {
    return !window || confirmPrintIfLarge(*window, scope, pages);
  };

  // The job's own settings, which the options tab writes and the job reads when it prints.
  auto printInfo = std::make_shared<nlohmann::json>(nlohmann::json::object());
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(QString::fromStdString(window_.identity().name));
  auto* panel = new QPrintDialog(printer.get(), &window_);
  panel->setOptionTabs({new PrintAccessoryViewController(hasSelection, printInfo)});
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // The connection keeps the printer until the panel is gone, the job until it has printed.
  QObject::connect(panel, &QDialog::finished, panel, [window, host, content, printInfo, printer](int result) {
    std::shared_ptr<WindowPrintHost> self = host.lock();
    if (result != QDialog::Accepted || !window || !self) return;
    const PrintSettings settings = PrintSettings::decode(*printInfo);
    // The whole document is paginated only once all its lines are known.
    self->flow.printWhenIndexed(settings.scope, [window, content, settings, printer]() -> std::shared_ptr<PagedPrintJob> {
      auto metrics = std::make_unique<PrintMetrics>(PrintMetrics::measured(EditorFont::font(), *printer));
      auto outcome = DocumentPrintView::Outcome::failed;
      std::unique_ptr<DocumentPrintView::Job> job =
          DocumentPrintView::Job::start(*content, settings, *printer, *metrics, outcome);
      if (job) return std::make_shared<WindowPrintJob>(window, content, printer, std::move(metrics), std::move(job));
      if (outcome == DocumentPrintView::Outcome::failed && window) presentPrintFailure(*window, content->documentName());
      return nullptr;
    });
  });
  panel->open();
}

}  // namespace quarn
