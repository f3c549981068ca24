#pragma once
// One folder of the workspace as the user sees it: the lister's entries without hidden names
// (unless asked for) and without what the ignore rules hide. The folder panel, quick open and the
// assistant all list through this, so they agree on which files exist.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Project/GitignoreRules.h"
#include "Storage/DirectoryLister.h"

namespace quarn {

struct WorkspaceVisibility {
  bool showsHidden = false;  // shows names beginning with "."
  // Shared and immutable: a long ignore file is parsed once and copies of the listing cost nothing.
  std::shared_ptr<const GitignoreRules> ignore;
  // The folder the ignore file sits in: rules with a folder part match paths below it. An entry
  // outside it (or any entry, when this is empty) is matched by its name alone.
  std::filesystem::path ignoreFolder;

  bool isVisible(const DirectoryEntry& entry) const;
};

struct WorkspaceListing {
  WorkspaceVisibility visibility;
  std::shared_ptr<const DirectoryLister> lister;

  // At most this much of the ignore file is read (up to its last whole line): a hand-written one
  // is a few KiB, a generated one of tens of thousands of rules still fits, and a runaway file of
  // gigabytes costs no more time or memory than this.
  static constexpr size_t kMaxIgnoreFileBytes = 1 << 20;
  static constexpr size_t kEntriesPerSortPart = 8192;

  // A folder on this machine: the file system's lister, hidden names hidden and the rules of the
  // ".gitignore" directly in the root read as UTF-8 (none when it cannot be read or is not text).
  // Reads the file: call it off the interface thread.
  static WorkspaceListing local(const std::filesystem::path& root);

  // The visible entries in the lister's order; none for a folder that cannot be listed.
  std::vector<DirectoryEntry> unsortedChildren(const std::filesystem::path& of) const;
  // The same sorted for display: folders first, then by name in the user's collation
  // (case-insensitive), names that compare equal in the lister's order. A folder of many entries is
  // collated in parts of at least kEntriesPerSortPart on the pool, one per processor at most.
  std::vector<DirectoryEntry> children(const std::filesystem::path& of) const;
  // The same with the collation of the given ICU locale ("" is the root collation).
  std::vector<DirectoryEntry> children(const std::filesystem::path& of, const std::string& collationLocale) const;
};

}  // namespace quarn
