#include "ui/App/SystemRecentDocuments.h"

#include <QDomDocument>
#include <QMimeDatabase>
#include <QUrl>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdlib>

#include "platform/AtomicFile.h"
#include "platform/Dispatch.h"
#include "platform/RegularFile.h"

namespace quarn {

namespace {

constexpr const char* kEmptyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    "></xbel>\n";

// Whether elements nest deeper than the limit, counted in one flat pass with no recursion; whether
// the text is XML at all is the document's to say.
bool nestsDeeperThan(const QByteArray& contents, int limit) {
  QXmlStreamReader reader(contents);
  reader.setNamespaceProcessing(false);
  int depth = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement && ++depth > limit) return true;
    if (token == QXmlStreamReader::EndElement) --depth;
  }
  return false;
}

// Prefixed names are kept as written: the file's own namespace declarations stay untouched. The
// list is opened without blocking and read only when a regular file of bounded size: a pipe or a
// device put in its place never stalls the queue (nor the quit that waits for it).
std::optional<std::string> load(const std::filesystem::path& file, QDomDocument& document) {
  QByteArray contents = kEmptyList;
  int error = 0;
  if (std::optional<std::string> read = readRegularFile(file, SystemRecentDocuments::kMaxListBytes, &error)) {
    contents = QByteArray(read->data(), qsizetype(read->size()));
  } else if (error != ENOENT) {
    return "cannot read " + file.string() + ": " + std::error_code(error, std::generic_category()).message();
  }
  if (nestsDeeperThan(contents, SystemRecentDocuments::kMaxNestingDepth))
    return file.string() + " is not a bookmark file: it nests elements deeper than " +
           std::to_string(SystemRecentDocuments::kMaxNestingDepth) + " levels";
  QString problem;
  if (!document.setContent(contents, false, &problem) || document.documentElement().tagName() != "xbel")
    return file.string() + " is not a bookmark file" + (problem.isEmpty() ? "" : ": " + problem.toStdString());
  return std::nullopt;
}

std::optional<std::string> save(const std::filesystem::path& file, const QDomDocument& document) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  QByteArray contents = document.toByteArray(2);
  if (auto problem = writeFileAtomically(file, std::string_view(contents.constData(), size_t(contents.size()))))
    return file.string() + ": " + *problem;
  return std::nullopt;
}

QDomElement child(QDomElement parent, const QString& name,
                  const std::function<bool(const QDomElement&)>& matches = {}) {
  for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name)) {
    if (!matches || matches(e)) return e;
  }
  return {};
}

QDomElement childOrNew(QDomDocument& document, QDomElement parent, const QString& name,
                       const std::function<bool(const QDomElement&)>& matches = {}) {
  QDomElement found = child(parent, name, matches);
  if (!found.isNull()) return found;
  QDomElement made = document.createElement(name);
  parent.appendChild(made);
  return made;
}

}  // namespace

SystemRecentDocuments::SystemRecentDocuments(std::filesystem::path file)
    : file(std::move(file)), queue_(std::make_unique<SerialQueue>(queueLabel(".recent-documents"))) {}

SystemRecentDocuments::~SystemRecentDocuments() = default;

void SystemRecentDocuments::addLater(const std::filesystem::path& path) {
  queue_->async([this, path, now = QDateTime::currentDateTimeUtc()] { add(path, now); });
}

void SystemRecentDocuments::clearOwnEntriesLater() {
  queue_->async([this] { clearOwnEntries(); });
}

void SystemRecentDocuments::waitForUpdates() {
  queue_->sync([] {});
}

std::filesystem::path SystemRecentDocuments::standardLocation() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::filesystem::path(data) / "recently-used.xbel";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".local/share/recently-used.xbel";
}

std::optional<std::string> SystemRecentDocuments::add(const std::filesystem::path& path, const QDateTime& now) {
  QDomDocument document;
  if (auto problem = load(file, document)) return problem;
  QString stamp = now.toUTC().toString(Qt::ISODateWithMs);
  QString href = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded());
  QDomElement root = document.documentElement();
  QDomElement bookmark = child(root, "bookmark", [&](const QDomElement& e) { return e.attribute("href") == href; });
  if (bookmark.isNull()) {
    bookmark = document.createElement("bookmark");
    bookmark.setAttribute("href", href);
    bookmark.setAttribute("added", stamp);
    root.appendChild(bookmark);
  }
  bookmark.setAttribute("modified", stamp);
  bookmark.setAttribute("visited", stamp);

  QDomElement info = childOrNew(document, bookmark, "info");
  QDomElement metadata = childOrNew(document, info, "metadata", [](const QDomElement& e) {
    return e.attribute("owner") == "http://freedesktop.org";
  });
  metadata.setAttribute("owner", "http://freedesktop.org");
  QDomElement mime = childOrNew(document, metadata, "mime:mime-type");
  if (!mime.hasAttribute("type"))
    mime.setAttribute("type", QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string())).name());
  QDomElement applications = childOrNew(document, metadata, "bookmark:applications");
  QDomElement application = childOrNew(document, applications, "bookmark:application",
                                       [](const QDomElement& e) { return e.attribute("name") == kApplicationName; });
  application.setAttribute("name", kApplicationName);
  application.setAttribute("exec", "'quarn %u'");
  application.setAttribute("modified", stamp);
  application.setAttribute("count", application.attribute("count", "0").toInt() + 1);
  return save(file, document);
}

std::optional<std::string> SystemRecentDocuments::clearOwnEntries() {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  QDomDocument document;
  if (auto problem = load(file, document)) return problem;
  bool changed = false;
  QDomElement root = document.documentElement();
  for (QDomElement bookmark = root.firstChildElement("bookmark"); !bookmark.isNull();) {
    QDomElement next = bookmark.nextSiblingElement("bookmark");
    bool removedHere = false, othersRemain = false;
    for (QDomElement metadata = bookmark.firstChildElement("info").firstChildElement("metadata"); !metadata.isNull();
         metadata = metadata.nextSiblingElement("metadata")) {
      QDomElement list = metadata.firstChildElement("bookmark:applications");
      for (QDomElement app = list.firstChildElement("bookmark:application"); !app.isNull();) {
        QDomElement nextApp = app.nextSiblingElement("bookmark:application");
        if (app.attribute("name") == kApplicationName) {
          list.removeChild(app);
          removedHere = true;
        } else {
          othersRemain = true;
        }
        app = nextApp;
      }
    }
    // A bookmark that no other program registers was Quarn's alone: it goes with Quarn's entry.
    if (removedHere && !othersRemain) root.removeChild(bookmark);
    changed = changed || removedHere;
    bookmark = next;
  }
  if (!changed) return std::nullopt;
  return save(file, document);
}

}  // namespace quarn
