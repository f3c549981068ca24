#include "Project/WorkspaceListing.h"

#include <algorithm>
#include <latch>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include "Encoding/TextCollator.h"
#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "platform/Dispatch.h"
#include "platform/RegularFile.h"

namespace quarn {

namespace {

// The last component of a listed entry's path, without making a path of it.
std::string_view nameOf(const std::filesystem::path& url) {
  const std::string_view path = url.native();
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

bool WorkspaceVisibility::isVisible(const DirectoryEntry& entry) const {
  const std::string_view name = nameOf(entry.url);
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
  const size_t count = entries.size();
  if (count < 2) return entries;

  // Sort keys back to back in one text per part, and a sort of indices, so no string moves. A
  // large folder is keyed and sorted in parts on the pool and merged here: the interface waits for
  // its listing, and collation is most of the work.
  const size_t parts =
      std::clamp<size_t>(count / kEntriesPerSortPart, 1, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> keyTexts(parts);
  std::vector<std::string_view> keys(count);
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  auto before = [&](size_t a, size_t b) {
    if (entries[a].isDirectory != entries[b].isDirectory) return entries[a].isDirectory;
    const int compared = keys[a].compare(keys[b]);
    return compared != 0 ? compared < 0 : a < b;
  };
  auto bounds = [&](size_t part) { return std::pair(count * part / parts, count * (part + 1) / parts); };
  auto sortPart = [&](size_t part) {
    const auto [lower, upper] = bounds(part);
    TextCollator collator(collationLocale);
    std::string& text = keyTexts[part];
    std::vector<size_t> starts;
    starts.reserve(upper - lower + 1);
    for (size_t index = lower; index < upper; ++index) {
      starts.push_back(text.size());
      const std::string_view name = nameOf(entries[index].url);
      if (std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        collator.appendSortKey(name, text);
      } else {
        collator.appendSortKey(UnicodeCharacters::composed(name), text);
      }
    }
    starts.push_back(text.size());
    for (size_t index = lower; index < upper; ++index) {
      keys[index] =
          std::string_view(text).substr(starts[index - lower], starts[index - lower + 1] - starts[index - lower]);
    }
    std::sort(order.begin() + std::ptrdiff_t(lower), order.begin() + std::ptrdiff_t(upper), before);
  };
  std::latch done(std::ptrdiff_t(parts - 1));
  for (size_t part = 1; part < parts; ++part) {
    GlobalQueue::async([&, part] {
      sortPart(part);
      done.count_down();
    });
  }
  sortPart(0);
  done.wait();
  // Neighbouring runs merged pairwise, so each index moves once per doubling.
  auto at = [&](size_t part) { return order.begin() + std::ptrdiff_t(part < parts ? bounds(part).first : count); };
  for (size_t width = 1; width < parts; width *= 2) {
    for (size_t part = 0; part + width < parts; part += 2 * width) {
      std::inplace_merge(at(part), at(part + width), at(part + 2 * width), before);
    }
  }

  std::vector<DirectoryEntry> sorted;
  sorted.reserve(count);
  for (size_t index : order) sorted.push_back(std::move(entries[index]));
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
