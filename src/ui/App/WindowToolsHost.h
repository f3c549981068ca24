#pragma once
// The window as its document tools see it (formatting, text transforms, line sorting, filters
// through a shell command, schema validation and export, copies of the selections), with their
// flows. It answers the Code
// menu: folds and highlight rules through the text lens binding, encodings through the window's
// encodings, and its own tools. Main thread.
#include <memory>

#include "App/DocumentSession.h"
#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/SchemaExportFlow.h"
#include "App/SelectionCopyFlow.h"
#include "Commands/CommandScope.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Clipboard/DesktopPasteboard.h"

namespace quarn {

class WindowDiskHost;
class WindowEncodings;

class WindowToolsHost final : public DocumentToolsHost, public CodeCommandActions {
 public:
  // A written file opens in this window, or the window that shows the file already. The disk host
  // says whether the document can be formatted.
  WindowToolsHost(WindowContext& context, WindowSaving& saving, WindowOpening& opening, WindowDiskHost& disk,
                  WindowEncodings& encodings);

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override;
  std::shared_ptr<EditController> documentEditController() const override;
  std::optional<std::filesystem::path> documentFileURL() const override;
  std::string documentName() const override;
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

  bool isWrapEnabled() const override;
  bool hasFoldableRegions() const override;
  void toggleFoldAtCaret() override;
  void foldAll() override;
  void unfoldAll() override;
  void promptAddHighlightRule() override;
  void clearHighlightRules() override;
  void promptReopenWithEncoding() override;
  bool canConvertToUTF8() const override;
  void convertToUTF8() override;
  // A document whose language has a formatter.
  bool canFormat() const override;
  void formatDocument() override;
  bool canMinify() const override;
  void minifyDocument() override;
  // Nothing once the document was closed.
  void applyTextTransform(TextTransform transform) override;
  void sortSelectedLines() override;
  void removeDuplicateSelectedLines() override;
  // Nothing once the document was closed.
  void filterThroughCommand() override;
  void validateAgainstSchema() override;

  // The shell commands run for the window, the filter's and the shell panel's: hung up when it goes.
  ShellRunner::Owner commands;
  FormattingFlow formatting;
  FilterFlow filter;
  SchemaExportFlow schema;

 private:
  DesktopPasteboard pasteboard_;

 public:
  // The editor's Copy and Cut.
  SelectionCopyFlow copies{*this, pasteboard_};

 private:
  WindowContext& context_;
  WindowSaving& saving_;
  WindowOpening& opening_;
  WindowDiskHost& disk_;
  WindowEncodings& encodings_;
  WindowRunProgress progress_;
};

}  // namespace quarn
