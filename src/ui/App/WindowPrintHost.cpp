#include "ui/App/WindowPrintHost.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "Print/DocumentPrintContent.h"
#include "Print/PrintConfirmation.h"
#include "ui/Print/DocumentPrintView.h"
#include "ui/Print/PrintAccessoryViewController.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/EditorFont.h"

namespace quarn {

namespace {

using LineRange = HalfOpenRange<int64_t>;

// The current page is what the editor shows when the scope is resolved; a selection scope
// without a selection is the same.
LineRange lineRange(const WindowContext& window, PrintScope scope) {
  EditorView& editor = window.editorView();
  switch (scope) {
    case PrintScope::selection:
      if (auto selected = editor.selectionLineRange()) return *selected;
      return editor.currentVisibleLineRange();
    case PrintScope::currentPage: return editor.currentVisibleLineRange();
    case PrintScope::wholeDocument: {
      std::shared_ptr<PieceTableBuffer> document = window.session().documentBuffer;
      return {0, document ? document->lineCount() : 0};
    }
  }
  return {0, 0};
}

bool confirmPrintIfLarge(WindowContext& window, PrintScope scope, int64_t pages) {
  std::optional<AlertRequest> question = PrintConfirmation::question(scope, pages);
  return !question || window.prompter().runAlert(*question) == 0;
}

// The printing system shows no message of its own.
void presentPrintFailure(WindowContext& window, const std::string& name) {
  window.prompter().presentAlert({AlertRequest::Style::warning,
                                  "Could not print \u201C" + name + "\u201D",
                                  "The printer could not be started.",
                                  {}},
                                 {});
}

// A started job with what it draws from and onto, which live as long as it does.
class WindowPrintJob final : public PagedPrintJob {
 public:
  WindowPrintJob(std::weak_ptr<WindowPrintHost> host, std::shared_ptr<DocumentPrintContent> content,
                 std::shared_ptr<QPrinter> printer, std::unique_ptr<PrintMetrics> metrics,
                 std::unique_ptr<DocumentPrintView::Job> job)
      : host_(std::move(host)),
        content_(std::move(content)),
        printer_(std::move(printer)),
        metrics_(std::move(metrics)),
        job_(std::move(job)) {}

  int64_t pageCount() const override { return job_->pageCount(); }
  bool drawNextPage() override {
    if (job_->drawNextPage()) return true;
    if (job_->outcome() != DocumentPrintView::Outcome::failed) return false;
    if (std::shared_ptr<WindowPrintHost> host = host_.lock()) host->presentFailure(content_->documentName());
    return false;
  }
  void cancel() override { job_->cancel(); }

 private:
  std::weak_ptr<WindowPrintHost> host_;
  std::shared_ptr<DocumentPrintContent> content_;
  std::shared_ptr<QPrinter> printer_;
  std::unique_ptr<PrintMetrics> metrics_;
  // Declared last: it goes first (cancelled if still running), while what it draws from and onto
  // is still there.
  std::unique_ptr<DocumentPrintView::Job> job_;
};

}  // namespace

WindowPrintHost::WindowPrintHost(WindowContext& context)
    : flow(*this), context_(context), progress_(context_.runBanner()) {}

void WindowPrintHost::schedulePrintStep(std::function<void()> step) {
  QTimer::singleShot(0, &context_.widget(), std::move(step));
}

std::shared_ptr<PieceTableBuffer> WindowPrintHost::shownDocument() const { return context_.session().documentBuffer; }

std::string WindowPrintHost::printedName() const { return context_.identity().name; }

void WindowPrintHost::presentFailure(const std::string& name) { presentPrintFailure(context_, name); }

void WindowPrintHost::printDocument() {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  if (context_.viewMode() != DocumentViewMode::text || !document) return;
  const bool hasSelection = context_.editorView().selectionLineRange().has_value();
  auto content = std::make_shared<DocumentPrintContent>(
      std::weak_ptr<const TextBuffer>(document),
      lineRange(context_, hasSelection ? PrintScope::selection : PrintScope::currentPage), true,
      context_.identity().name);
  // The host lives as long as the window: a late answer finds neither.
  std::weak_ptr<WindowPrintHost> host = weak_from_this();
  content->scopeResolver = [host](PrintScope scope) {
    std::shared_ptr<WindowPrintHost> self = host.lock();
    return self ? lineRange(self->context_, scope) : LineRange{0, 0};
  };
  content->shouldProceed = [host](PrintScope scope, int64_t pages) {
    std::shared_ptr<WindowPrintHost> self = host.lock();
    return !self || confirmPrintIfLarge(self->context_, scope, pages);
  };

  // The job's own settings, which the options tab writes and the job reads when it prints.
  auto printInfo = std::make_shared<nlohmann::json>(nlohmann::json::object());
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(QString::fromStdString(context_.identity().name));
  auto* panel = new QPrintDialog(printer.get(), &context_.widget());
  panel->setOptionTabs({new PrintAccessoryViewController(hasSelection, printInfo)});
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // The connection keeps the printer until the panel is gone, the job until it has printed.
  QObject::connect(panel, &QDialog::finished, panel, [host, content, printInfo, printer](int result) {
    std::shared_ptr<WindowPrintHost> self = host.lock();
    if (result != QDialog::Accepted || !self) return;
    const PrintSettings settings = PrintSettings::decode(*printInfo);
    // The whole document is paginated only once all its lines are known.
    self->flow.printWhenIndexed(settings.scope, [host, content, settings, printer]() -> std::shared_ptr<PagedPrintJob> {
      auto metrics = std::make_unique<PrintMetrics>(PrintMetrics::measured(EditorFont::font(), *printer));
      auto outcome = DocumentPrintView::Outcome::failed;
      std::unique_ptr<DocumentPrintView::Job> job =
          DocumentPrintView::Job::start(*content, settings, *printer, *metrics, outcome);
      if (job) return std::make_shared<WindowPrintJob>(host, content, printer, std::move(metrics), std::move(job));
      std::shared_ptr<WindowPrintHost> self = host.lock();
      if (outcome == DocumentPrintView::Outcome::failed && self) self->presentFailure(content->documentName());
      return nullptr;
    });
  });
  panel->open();
}

}  // namespace quarn
