#pragma once
// The program's own list of recently opened files, kept in the application's defaults under
// "recentFiles": file-system paths, most recent first, each once (exact string comparison), at most
// ten. Remote documents are never added. A listed file that was deleted stays listed; opening it
// fails like any other open. A longer list (another program's, or a planted one) is read only as far
// as its first ten entries. Main thread.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DefaultsStore.h"

namespace quarn {

class RecentFiles {
 public:
  static constexpr const char* kKey = "recentFiles";
  static constexpr size_t kLimit = 10;

  explicit RecentFiles(std::shared_ptr<DefaultsStore> defaults, std::string key = kKey, size_t limit = kLimit);
  // Over DefaultsStore::standard(), made on first use.
  static const std::shared_ptr<RecentFiles>& shared();

  void add(const std::filesystem::path& url);
  std::vector<std::filesystem::path> urls() const;
  // Removes the key.
  void clear();

  const std::shared_ptr<DefaultsStore> defaults;
  const std::string key;
  const size_t limit;

 private:
  std::vector<std::string> paths() const;
};

}  // namespace quarn
