#pragma once
// A terminal tab: the window's shell in place of a document. Its document is empty, yet the tab is
// never reused for a file opened beside it; a document installed in its place ends the shell, which
// would otherwise run on where nothing reaches it; and while it shows, the window's chrome names
// the terminal instead of describing the empty document under it. Main thread.
#include <filesystem>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"

namespace quarn {

class DocumentPerfMetrics;

// What the flow needs of its window.
class TerminalTabHost {
 public:
  virtual ~TerminalTabHost() = default;
  // Asks about unsaved changes; false leaves the window as it is.
  virtual bool confirmProceedDiscardingChanges() = 0;
  virtual DocumentPerfMetrics& openMetrics() = 0;
  // The terminal lens's name, and the folder a new shell starts in (the document's or the
  // workspace's); nothing when there is none.
  virtual std::string terminalName() const = 0;
  virtual std::optional<std::filesystem::path> shellFolder() const = 0;
  // Installs an empty untitled document under the identity and shows it in the terminal lens.
  virtual void installTerminal(const DocumentIdentity& identity) = 0;
  // The window shows the terminal lens.
  virtual bool showsTerminal() const = 0;
  // A terminal is mounted, shown or not.
  virtual bool mountsTerminal() const = 0;
  // Releases the running terminal, which hangs up its shell.
  virtual void endTerminal() = 0;
  // The program the mounted terminal's shell waits for (empty when unnamed); nothing otherwise.
  virtual std::optional<std::string> foregroundJob() const = 0;
  // The document's pills and summary, or, with a name, none of them and the name as the summary.
  virtual void showTerminalChrome(const std::optional<std::string>& terminalName) = 0;
};

class TerminalTabFlow {
 public:
  explicit TerminalTabFlow(TerminalTabHost& host) : host_(host) {}

  // A new terminal in the window, named for what it is, with the folder its shell starts in (the
  // home folder without another).
  void open();
  // The tab is its shell's, however empty its document.
  bool holdsTab() const { return host_.showsTerminal() || host_.mountsTerminal(); }
  // What closing the tab would end besides the idle shell.
  std::optional<std::string> runningJob() const { return host_.foregroundJob(); }
  // A document is about to replace the window's.
  void documentWillInstall();
  // The window's lens changed.
  void lensDidChange();

 private:
  TerminalTabHost& host_;
};

}  // namespace quarn
