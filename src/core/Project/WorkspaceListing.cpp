#include "Project/WorkspaceListing.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Encoding/TextCollator.h"
#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "platform/RegularFile.h"

namespace quarn {

bool WorkspaceVisibility::isVisible(const DirectoryEntry& entry) const {
  const std::string name = entry.url.filename().string();
  if (!showsHidden && name.starts_with('.')) return false;
  if (!ignore) return true;
  // The entry's path below the ignore file's folder, or its name when it lies elsewhere.
  const std::string& path = entry.url.native();
  std::string_view folder = ignoreFolder.native();
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const size_t start = folder == "/" ? 1 : folder.size() + 1;
  const bool below = !folder.empty() && path.size() > start && path.starts_with(folder) && path[start - 1] == '/';
  return !ignore->ignores(below ? std::string_view(path).substr(start) : std::string_view(name), entry.isDirectory);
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

WorkspaceListing WorkspaceListing::local(const std::filesystem::path& root) {
  WorkspaceListing listing;
  listing.lister = std::make_shared<FileSystemDirectoryLister>();
  std::optional<std::string> rules = readRegularFilePrefix(root / ".gitignore", kMaxIgnoreFileBytes + 1);
  if (rules && rules->size() > kMaxIgnoreFileBytes) {
    // Only whole lines: a rule cut in two would name something else.
    rules->resize(kMaxIgnoreFileBytes);
    rules->resize(rules->rfind('\n') + 1);
  }
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(rules ? rules->data() : nullptr),
                                 rules ? rules->size() : 0);
  if (rules && isValidUTF8(bytes)) {
    listing.visibility.ignore = std::make_shared<const GitignoreRules>(*rules);
    listing.visibility.ignoreFolder = root;
  }
  return listing;
}

}  // namespace quarn
