// The window's document tools: formatting, text transforms, line sorting, filters through a shell
// command, schema validation and export. The flows live in core; the window hosts them.
#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/SchemaExportFlow.h"
#include "Storage/GzipDecompressor.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowRunProgress.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

class MainWindowController::ToolsHost final : public DocumentToolsHost {
 public:
  explicit ToolsHost(MainWindowController& window) : window_(window) {}

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return window_.session.documentBuffer; }
  std::shared_ptr<EditController> documentEditController() const override { return window_.editController(); }
  std::optional<std::filesystem::path> documentFileURL() const override { return window_.session.fileURL; }
  WindowPrompter& toolsPrompter() override { return window_.prompter(); }
  bool documentIsClosed() const override { return window_.isDocumentClosed(); }
  bool showsTextLens() const override { return window_.viewMode() == DocumentViewMode::text; }
  bool proceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
  void openWrittenFile(const std::filesystem::path& url) override {
    if (GzipDecompressor::isGzip(url)) {
      window_.openDecompressed(url);
    } else if (window_.loadFile(url)) {
      window_.offerJournalRestore(url);
    }
  }
  void showRunProgress(const std::string& message, std::function<void()> cancel) override {
    progress_.show(message, std::move(cancel));
  }
  void hideRunProgress() override { progress_.hide(); }
  void focusEditor() override { window_.editorView()->setFocus(); }

 private:
  MainWindowController& window_;
  WindowRunProgress progress_{window_};
};

struct MainWindowController::ToolFlows {
  explicit ToolFlows(MainWindowController& window) : host(window), formatting(host), filter(host), schema(host) {
    filter.commandOwner = commands.runs();
  }
  // The shell commands run for the window, the filter's and the shell panel's: hung up when it goes.
  ShellRunner::Owner commands;
  ToolsHost host;
  FormattingFlow formatting;
  FilterFlow filter;
  SchemaExportFlow schema;
};

MainWindowController::ToolFlows& MainWindowController::toolFlows() const {
  if (!toolFlows_) toolFlows_ = std::make_shared<ToolFlows>(const_cast<MainWindowController&>(*this));
  return *toolFlows_;
}

FormattingFlow& MainWindowController::formattingFlow() { return toolFlows().formatting; }
FilterFlow& MainWindowController::filterFlow() { return toolFlows().filter; }

bool MainWindowController::canFormat() const {
  return session.documentBuffer && FormattingFlow::canFormat(session.fileURL);
}
void MainWindowController::formatDocument() { toolFlows().formatting.formatDocument(); }
void MainWindowController::minifyDocument() { toolFlows().formatting.minifyDocument(); }
void MainWindowController::applyTextTransform(TextTransform transform) {
  if (!isDocumentClosed()) toolFlows().formatting.applyTextTransform(transform);
}
void MainWindowController::sortSelectedLines() { toolFlows().formatting.sortSelectedLines(); }
void MainWindowController::removeDuplicateSelectedLines() { toolFlows().formatting.removeDuplicateSelectedLines(); }
void MainWindowController::filterThroughCommand() {
  if (!isDocumentClosed()) toolFlows().filter.filterThroughCommand();
}
void MainWindowController::validateAgainstSchema() { toolFlows().schema.validateAgainstSchema(); }
void MainWindowController::exportSelectionToFile() { toolFlows().schema.exportSelectionToFile(); }

std::optional<ByteRange> MainWindowController::selectedLineByteRange() const {
  auto controller = editController();
  if (!session.documentBuffer || !controller) return std::nullopt;
  return DocumentTools::selectedLineByteRange(*session.documentBuffer, *controller);
}

std::filesystem::path MainWindowController::documentDirectory() const {
  return DocumentTools::documentDirectory(session.fileURL);
}

}  // namespace quarn
