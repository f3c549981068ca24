#include "Project/WorkspaceListing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "Encoding/TextCollator.h"
#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"
#include "Storage/FileSystemDirectoryLister.h"

namespace quarn {

bool WorkspaceVisibility::isVisible(const DirectoryEntry& entry) const {
  const std::string name = entry.url.filename().string();
  if (!showsHidden && name.starts_with('.')) return false;
  return !ignore || !ignore->ignores(name, entry.isDirectory);
}

std::vector<DirectoryEntry> WorkspaceListing::unsortedChildren(const std::filesystem::path& of) const {
  if (!lister) return {};
  std::vector<DirectoryEntry> entries = lister->entries(of);
  std::erase_if(entries, [&](const DirectoryEntry& entry) { return !visibility.isVisible(entry); });
  return entries;
}

std::vector<DirectoryEntry> WorkspaceListing::children(const std::filesystem::path& of) const {
  return children(of, TextCollator::currentLocale());
}

std::vector<DirectoryEntry> WorkspaceListing::children(const std::filesystem::path& of,
                                                       const std::string& collationLocale) const {
  std::vector<DirectoryEntry> entries = unsortedChildren(of);
  if (entries.size() < 2) return entries;
  TextCollator collator(collationLocale);
  std::vector<std::pair<std::string, size_t>> keys;  // sort key, index in the lister's order
  keys.reserve(entries.size());
  for (size_t index = 0; index < entries.size(); ++index) {
    const std::string name = UnicodeCharacters::composed(entries[index].url.filename().string());
    keys.emplace_back(collator.sortKey(name), index);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool aFolder = entries[a.second].isDirectory;
    const bool bFolder = entries[b.second].isDirectory;
    if (aFolder != bFolder) return aFolder;
    return a.first < b.first;
  });
  std::vector<DirectoryEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  return sorted;
}

namespace {

// The whole regular file, or nothing. Opened without blocking so that a FIFO in its place cannot
// hold the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& url) {
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    contents.emplace();
    char chunk[65536];
    for (;;) {
      const ssize_t count = ::read(fd, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) contents.reset();
      if (count <= 0) break;
      contents->append(chunk, size_t(count));
    }
  }
  ::close(fd);
  return contents;
}

}  // namespace

WorkspaceListing WorkspaceListing::local(const std::filesystem::path& root) {
  WorkspaceListing listing;
  listing.lister = std::make_shared<FileSystemDirectoryLister>();
  std::optional<std::string> rules = readRegularFile(root / ".gitignore");
  if (rules && isValidUTF8(std::span(reinterpret_cast<const uint8_t*>(rules->data()), rules->size()))) {
    listing.visibility.ignore = std::make_shared<const GitignoreRules>(*rules);
  }
  return listing;
}

}  // namespace quarn
