/*
 * Carries out a window's terminal steps through its host and keeps no state of its own: what is
 * shown or mounted is asked of the host each time.
 */
#include "App/TerminalTabFlow.h"

#include "App/DocumentPerfMetrics.h"
#include "platform/XDGDirectories.h"

namespace quarn {

void TerminalTabFlow::open() {
  if (!host_.confirmProceedDiscardingChanges()) return;
  DocumentPerfMetrics& perf = host_.openMetrics();
  // Begun after the question, so a refusal leaves the metrics untouched.
  perf.beginOpen();
  std::optional<std::filesystem::path> folder = host_.shellFolder();
  if (!folder) folder = XDG::home();
  host_.installTerminal(
      DocumentIdentity{host_.terminalName(), folder ? folder->string() : std::string(), std::nullopt});
  perf.markReady();
}

void TerminalTabFlow::documentWillInstall() {
  if (host_.showsTerminal()) host_.endTerminal();
}

void TerminalTabFlow::lensDidChange() {
  host_.showTerminalChrome(host_.showsTerminal() ? std::optional(host_.terminalName()) : std::nullopt);
}

}  // namespace quarn
