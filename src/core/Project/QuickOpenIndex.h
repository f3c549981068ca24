#pragma once
// Finding workspace files by name: one walk collects the visible files, and every keystroke ranks
// them by the fuzzy score of their path relative to the workspace. The walk lists each folder once,
// never sorts and stops at a fixed number of files, so a huge tree costs bounded time and memory.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Project/WorkspaceListing.h"

namespace quarn::QuickOpenIndex {

constexpr size_t kMaxFiles = 50'000;

// The visible files under root, depth first in the lister's order, at most kMaxFiles: a folder's
// own files come before those of its subfolders, and the folder listed last is walked first.
// Runs on the calling thread; callers keep it off the main thread.
std::vector<std::filesystem::path> walk(const std::filesystem::path& root, const WorkspaceListing& listing);

// The file's path below root joined with "/", after both are standardized; the file's name alone
// when it is not below root.
std::string relativePath(const std::filesystem::path& url, const std::filesystem::path& root);

// At most `limit` files, best first: the first `limit` files for a query that is empty once spaces
// and tabs are trimmed, otherwise the files whose relative path scores against the trimmed query,
// by score, equal scores in walk order.
std::vector<std::filesystem::path> rank(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& root, std::string_view query, size_t limit);
// The same over relative paths made already (a host's, as the host names them): the indexes of
// the best of them.
std::vector<size_t> rank(const std::vector<std::string>& relativePaths, std::string_view query, size_t limit);

}  // namespace quarn::QuickOpenIndex
