/*
 * Puts a document that a remote session opened into the window through WindowOpening, then sets
 * the window's title and icon text for it; failures to open go to WindowOpening as well.
 */
#include "ui/App/WindowRemoteHost.h"
#include "ui/App/WindowOpening.h"

#include <QWidget>

namespace quarn {

WindowRemoteHost::WindowRemoteHost(WindowContext& context, WindowOpening& opening)
    : flow(*this), context_(context), opening_(opening) {}

DocumentPerfMetrics& WindowRemoteHost::openMetrics() { return context_.openMetrics(); }

void WindowRemoteHost::installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                             const RemoteDocumentContext& context, const RemoteDocumentTitles& titles) {
  // The context is in place before the header and pills are derived for the new document.
  std::optional<RemoteDocumentContext> previous = std::exchange(context_.remote(), context);
  try {
    opening_.installDocument(provider, std::nullopt, titles.identity, std::nullopt);
  } catch (...) {
    // Restores the former context when installing throws, so the window does not count as remote
    // for a document that failed to install.
    context_.remote() = std::move(previous);
    throw;
  }
  context_.widget().setWindowTitle(QString::fromStdString(titles.windowTitle));
  context_.widget().setWindowIconText(QString::fromStdString(titles.tabTitle));
}

void WindowRemoteHost::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  opening_.presentOpenFailure(url, message);
}

}  // namespace quarn
