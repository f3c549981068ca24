#include "App/RecentFiles.h"

#include <algorithm>

namespace quarn {

RecentFiles::RecentFiles(std::shared_ptr<DefaultsStore> defaults, std::string key, size_t limit)
    : defaults(std::move(defaults)), key(std::move(key)), limit(limit) {}

const std::shared_ptr<RecentFiles>& RecentFiles::shared() {
  static const std::shared_ptr<RecentFiles> files = std::make_shared<RecentFiles>(DefaultsStore::standard());
  return files;
}

// A value that is not an array reads as an empty list; entries that are not strings are dropped.
// Only the first `limit` entries are read: the list is never kept longer, and one planted longer
// must not cost the menu or an open more than those.
std::vector<std::string> RecentFiles::paths() const {
  std::vector<std::string> paths;
  std::optional<nlohmann::json> stored = defaults->leadingElements(key, limit);
  if (!stored) return paths;
  for (const nlohmann::json& entry : *stored) {
    if (entry.is_string()) paths.push_back(entry.get<std::string>());
  }
  return paths;
}

void RecentFiles::add(const std::filesystem::path& url) {
  std::vector<std::string> list = paths();
  const std::string path = url.string();
  std::erase(list, path);
  list.insert(list.begin(), path);
  if (list.size() > limit) list.resize(limit);
  defaults->set(key, nlohmann::json(list));
}

std::vector<std::filesystem::path> RecentFiles::urls() const {
  std::vector<std::string> list = paths();
  return {list.begin(), list.end()};
}

void RecentFiles::clear() { defaults->remove(key); }

}  // namespace quarn
