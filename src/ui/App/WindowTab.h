#pragma once
// The window as one tab among the program's: bringing it to the front, the close button, closing
// for good, and whether a file being opened may take the window over. Its document's unsaved
// changes are the saving's to settle. Main thread.
#include <memory>

#include "App/WindowCloseFlow.h"
#include "ui/App/WindowContext.h"

class QWidget;

namespace quarn {

class WindowDiskHost;
class WindowLayout;
class WindowOpening;
class WindowSaving;
class WindowTerminalHost;
class WindowTab final : public WindowCloseHost {
 public:
  WindowTab(WindowContext& context, WindowLayout& layout, WindowSaving& saving, WindowDiskHost& disk,
            WindowOpening& opening, WindowTerminalHost& terminal)
      : flow(*this),
        context_(context),
        layout_(layout),
        saving_(saving),
        disk_(disk),
        opening_(opening),
        terminal_(terminal) {}

  // The flow's answers and closings, as the window's callers ask for them.
  bool isReusableEmptyUntitled() const { return flow.isReusableEmptyUntitled(); }
  void closeButtonClicked() { flow.closeButtonClicked(); }
  bool performClose() { return flow.performClose(); }
  // Makes this window the current tab of its group and the group the front window.
  void bringToFront();
  // This window became the key window: the current tab of the active group.
  void windowDidBecomeKey();
  // The group shows this window now: its lens's view takes the keyboard, as when its document
  // opened, so the Edit menu and typing act on the document shown.
  void becameShownTab();
  // The window is about to close: waits for a running save, drops the journal of a decompressed
  // copy (others stay for crash recovery), stops indexing and keeps the frame. Once only.
  void windowWillClose();
  // True from the start of windowWillClose on (the context holds it for the areas).
  bool isDocumentClosed() const { return context_.isDocumentClosed(); }

  WindowCloseFlow flow;

 private:
  const DocumentSession& shownSession() const override;
  bool hasUnsavedChanges() const override;
  bool confirmProceedDiscardingChanges() override;
  bool isRemote() const override;
  bool holdsTerminal() const override;
  std::optional<std::string> terminalJob() const override;
  WindowPrompter& prompter() override;
  bool isQuitting() const override;
  bool isLastWindowOfLiveSession() const override;
  void requestQuit() override;
  void close() override;

  WindowContext& context_;
  WindowLayout& layout_;
  WindowSaving& saving_;
  WindowDiskHost& disk_;
  WindowOpening& opening_;
  WindowTerminalHost& terminal_;
};

}  // namespace quarn
