#include "ui/App/DesktopUpdateHost.h"

#include <QDesktopServices>
#include <QUrl>

namespace quarn {

void DesktopUpdateHost::openURL(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void DesktopUpdateHost::showInFolder(const std::filesystem::path& file) {
  // File managers differ in how a file is selected; its folder opens everywhere.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

}  // namespace quarn
