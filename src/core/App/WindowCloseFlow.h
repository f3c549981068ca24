#pragma once
// A document window among the program's tabs: closing it once its unsaved changes are settled,
// the question before a terminal's running program is ended with its tab, the close button of the
// last window of a running session, which quits instead, and whether a file being opened may take
// this window instead of a new tab. Nothing closes while the program quits. Main thread.
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

class DocumentSession;
class WindowPrompter;

// What the flow needs from its window.
class WindowCloseHost {
 public:
  virtual ~WindowCloseHost() = default;
  virtual const DocumentSession& shownSession() const = 0;
  // The document's unsaved changes, and the question that settles them (UnsavedChangesQuestion).
  virtual bool hasUnsavedChanges() const = 0;
  virtual bool confirmProceedDiscardingChanges() = 0;
  // A remote document, or a terminal tab, is never taken over by a file being opened.
  virtual bool isRemote() const = 0;
  virtual bool holdsTerminal() const = 0;
  // The program the window's terminal runs for its shell (empty when it cannot be named); nothing
  // while the shell waits for a command or without a terminal.
  virtual std::optional<std::string> terminalJob() const = 0;
  virtual WindowPrompter& prompter() = 0;

  // The quit flow has the windows until it ends.
  virtual bool isQuitting() const = 0;
  // The only window of a session that finished launching.
  virtual bool isLastWindowOfLiveSession() const = 0;
  virtual void requestQuit() = 0;
  // Closes the window for good and tells its document controller.
  virtual void close() = 0;
};

class WindowCloseFlow {
 public:
  explicit WindowCloseFlow(WindowCloseHost& host) : host_(host) {}
  WindowCloseFlow(const WindowCloseFlow&) = delete;
  WindowCloseFlow& operator=(const WindowCloseFlow&) = delete;

  // No file, no host, no unsaved changes and no bytes, and no terminal.
  bool isReusableEmptyUntitled() const;
  // While its terminal runs a program for the shell, asks "Close the terminal while “name” is
  // running?": Close answers true, Cancel false. True at once otherwise.
  bool confirmEndingTerminalJob();
  // On the only window of a live session it asks the program to quit and keeps the window;
  // otherwise it closes like performClose. Either way a running terminal job is asked about first.
  void closeButtonClicked();
  // Closes the window once the terminal's and the unsaved changes' questions agree; false when the
  // window stays.
  bool performClose();

 private:
  WindowCloseHost& host_;
};

}  // namespace quarn
