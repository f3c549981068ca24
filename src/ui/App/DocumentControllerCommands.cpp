// The document controller's side of the application's commands: the settings, About and quit, the
// help documents and the editor's settings; the dock, which answers its commands itself.
#include <QPointer>

#include "App/BuildInfo.h"
#include "App/QuarnResources.h"
#include "platform/DesktopOpener.h"
#include "platform/WindowPrompter.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"

namespace quarn {

// Without a presenter from preferences() the command does nothing.
void DocumentController::showPreferences() {
  if (PreferencesPresenter* presenter = preferences()) presenter->show();
}

// The controller shows no window itself: it passes the request to the callback, and with none set
// the command has no effect. quit() works the same way.
void DocumentController::showAbout() {
  if (onShowAbout) onShowAbout();
}

void DocumentController::quit() {
  if (onRequestQuit) onRequestQuit();
}

// Looks in the bundle for the name with the extension "md". Without such a file the result is the
// website's URL, the same for every name, so callers tell the two cases apart by isLocalFile().
QUrl DocumentController::helpDocumentURL(const std::filesystem::path& bundle, const std::string& name) {
  if (std::optional<std::filesystem::path> file = QuarnResources::url(bundle, name, "md"))
    return QUrl::fromLocalFile(QString::fromStdString(file->string()));
  return QUrl(QString::fromStdString(BuildInfo::websiteURL()));
}

// A set helpBundle takes the place of the application's own bundle, and a set openExternally
// receives the URL in place of the desktop opener, in which case no failure alert is shown here.
void DocumentController::openBundledDocument(const std::string& name) {
  const QUrl url = helpDocumentURL(helpBundle ? *helpBundle : QuarnResources::bundle(), name);
  if (openExternally) {
    openExternally(url);
    return;
  }
  // A local file goes to the opener as a plain path, a web address as its full text.
  const std::string target = (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
  QPointer<DocumentController> self(this);
  DesktopOpener::open(target, [self, url, target](std::optional<std::string> failure) {
    // The alert goes to the window that is active when the failure arrives, not the one the
    // command came from; without a window the failure is dropped.
    if (!failure || !self || !self->active()) return;
    // For /opt/docs/Keys.md the alert's title names Keys.md, and its text adds the full path.
    const std::string shown = url.isLocalFile() ? std::filesystem::path(target).filename().string() : target;
    self->active()->prompter().presentAlert({AlertRequest::Style::warning,
                                             "Couldn\u2019t open \u201C" + shown + "\u201D",
                                             *failure + (url.isLocalFile() ? " The file is " + target + "." : ""),
                                             {}},
                                            nullptr);
  });
}

std::shared_ptr<AppSettings> DocumentController::appSettings() const { return windowServices_.settings; }

// The dock is made when a command first asks about it.
DockCommandActions* DocumentController::dockActions() { return &dock(); }

}  // namespace quarn
