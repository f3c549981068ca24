/*
 * Updates go through DesktopBookmarkFile::update, which is handed the list's path and a function
 * that turns the old text into the new. The direct calls do this on the caller's thread and return
 * the problem; the Later calls queue the same work on one serial queue and drop the answer.
 */
#include "ui/App/SystemRecentDocuments.h"

#include <QMimeDatabase>
#include <QUrl>
#include <cstdlib>

#include "App/DesktopBookmarkFile.h"
#include "platform/Dispatch.h"

namespace quarn {

SystemRecentDocuments::SystemRecentDocuments(std::filesystem::path file)
    : file(std::move(file)), queue_(std::make_unique<SerialQueue>(queueLabel(".recent-documents"))) {}

// The queue is declared after the path, so it is destroyed first and the updates it still finishes
// can read the path.
SystemRecentDocuments::~SystemRecentDocuments() = default;

void SystemRecentDocuments::addLater(const std::filesystem::path& path) {
  // The time is taken here, so the stamp tells when the document was opened, not when the queue
  // got to it.
  queue_->async([this, path, now = QDateTime::currentDateTimeUtc()] { add(path, now); });
}

void SystemRecentDocuments::clearOwnEntriesLater() {
  queue_->async([this] { clearOwnEntries(); });
}

void SystemRecentDocuments::waitForUpdates() {
  // An empty block on a serial queue returns only after everything queued before it.
  queue_->sync([] {});
}

std::filesystem::path SystemRecentDocuments::standardLocation() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over: with XDG_DATA_HOME=data the list is looked for under HOME.
  if (data && *data == '/') return std::filesystem::path(data) / "recently-used.xbel";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".local/share/recently-used.xbel";
}

std::optional<std::string> SystemRecentDocuments::add(const std::filesystem::path& path, const QDateTime& now) {
  DesktopBookmarkFile::Registration registration;
  registration.href = QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().toStdString();
  registration.mimeType = [&path] {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string())).name().toStdString();
  };
  registration.stamp = now.toUTC().toString(Qt::ISODateWithMs).toStdString();
  registration.application = kApplicationName;
  registration.exec = "'quarn %u'";
  return DesktopBookmarkFile::update(file, true, [&](std::string_view list) {
    return DesktopBookmarkFile::registerDocument(list, registration);
  });
}

std::optional<std::string> SystemRecentDocuments::clearOwnEntries() {
  return DesktopBookmarkFile::update(file, false, [](std::string_view list) {
    return DesktopBookmarkFile::removeApplication(list, kApplicationName);
  });
}

}  // namespace quarn
