#pragma once
// The window as its document tools see it (formatting, text transforms, line sorting, filters
// through a shell command, schema validation and export), with their flows. Main thread.
#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/SchemaExportFlow.h"
#include "ui/App/WindowRunProgress.h"

namespace quarn {

class MainWindowController;

class WindowToolsHost final : public DocumentToolsHost {
 public:
  explicit WindowToolsHost(MainWindowController& window);

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override;
  std::shared_ptr<EditController> documentEditController() const override;
  std::optional<std::filesystem::path> documentFileURL() const override;
  WindowPrompter& toolsPrompter() override;
  bool documentIsClosed() const override;
  bool showsTextLens() const override;
  bool proceedDiscardingChanges() override;
  void openWrittenFile(const std::filesystem::path& url) override;
  void showRunProgress(const std::string& message, std::function<void()> cancel) override {
    progress_.show(message, std::move(cancel));
  }
  void hideRunProgress() override { progress_.hide(); }
  void focusEditor() override;

  // The shell commands run for the window, the filter's and the shell panel's: hung up when it goes.
  ShellRunner::Owner commands;
  FormattingFlow formatting;
  FilterFlow filter;
  SchemaExportFlow schema;

 private:
  MainWindowController& window_;
  WindowRunProgress progress_;
};

}  // namespace quarn
