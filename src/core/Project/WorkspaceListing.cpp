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
