#pragma once
// The window as its document tools see it (formatting, text transforms, line sorting, filters
// through a shell command, schema validation and export), with their flows. Main thread.
#include <memory>

#include "App/DocumentSession.h"
#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/SchemaExportFlow.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"

namespace quarn {

class WindowToolsHost final : public DocumentToolsHost {
 public:
  // A written file opens in this window, or the window that shows the file already.
  WindowToolsHost(WindowContext& context, WindowSaving& saving, WindowOpening& opening);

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
  WindowContext& context_;
  WindowSaving& saving_;
  WindowOpening& opening_;
  WindowRunProgress progress_;
};

}  // namespace quarn
