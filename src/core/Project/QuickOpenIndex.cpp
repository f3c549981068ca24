#include "Project/QuickOpenIndex.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "Commands/FuzzyMatch.h"

namespace quarn::QuickOpenIndex {

namespace {

// The components of a standardized path: empty and "." components dropped, ".." taking back the
// component before it (and staying at the root of an absolute path). An absolute path starts with
// the component "/".
std::vector<std::string_view> standardizedComponents(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = path.starts_with('/');
  if (absolute) out.push_back("/");
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!out.empty() && out.back() != ".." && out.back() != "/") {
        out.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    out.push_back(component);
  }
  return out;
}

// Whether every component of a relative path is a plain name: none empty, "." or "..", no
// trailing "/". Checked on every path of every keystroke, so only at its slashes.
bool hasPlainComponents(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const size_t length = end - start;
    if (length == 0 || (length <= 2 && path[start] == '.' && (length == 1 || path[start + 1] == '.'))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// A path with nothing to standardize.
bool isStandard(std::string_view path) {
  if (path == "/") return true;
  return hasPlainComponents(path.starts_with('/') ? path.substr(1) : path);
}

std::string joined(const std::vector<std::string_view>& components, size_t from) {
  std::string out;
  for (size_t k = from; k < components.size(); ++k) {
    if (k > from) out += '/';
    out += components[k];
  }
  return out;
}

// The root, standardized once for many files.
class RelativePaths {
 public:
  explicit RelativePaths(const std::filesystem::path& root)
      : rootText_(root.native()), rootComponents_(standardizedComponents(rootText_)) {
    if (isStandard(rootText_)) prefix_ = rootText_ == "/" ? rootText_ : rootText_ + "/";
  }

  // A view into `url` when both paths are standard already, the usual case on every keystroke;
  // otherwise the text is built in `scratch`.
  std::string_view of(const std::filesystem::path& url, std::string& scratch) const {
    const std::string& text = url.native();
    if (prefix_) {
      if (text.size() > prefix_->size() && text.starts_with(*prefix_)) {
        const std::string_view below = std::string_view(text).substr(prefix_->size());
        if (hasPlainComponents(below)) return below;
      } else if (isStandard(text)) {
        return lastComponent(text);
      }
    }
    const std::vector<std::string_view> components = standardizedComponents(text);
    if (rootComponents_.size() < components.size() &&
        std::equal(rootComponents_.begin(), rootComponents_.end(), components.begin())) {
      scratch = joined(components, rootComponents_.size());
      return scratch;
    }
    return lastComponent(text);
  }

 private:
  // The last component of the path as written, ignoring a trailing "/".
  static std::string_view lastComponent(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos || text.size() == 1 ? text : text.substr(slash + 1);
  }

  std::string rootText_;
  std::vector<std::string_view> rootComponents_;
  std::optional<std::string> prefix_;
};

}  // namespace

std::vector<std::filesystem::path> walk(const std::filesystem::path& root, const WorkspaceListing& listing) {
  std::vector<std::filesystem::path> stack{root};
  std::vector<std::filesystem::path> files;
  while (!stack.empty()) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    if (files.size() >= kMaxFiles) break;
    for (DirectoryEntry& entry : listing.unsortedChildren(folder)) {
      if (entry.isDirectory) {
        stack.push_back(std::move(entry.url));
      } else {
        files.push_back(std::move(entry.url));
        if (files.size() >= kMaxFiles) break;
      }
    }
  }
  return files;
}

std::string relativePath(const std::filesystem::path& url, const std::filesystem::path& root) {
  std::string scratch;
  return std::string(RelativePaths(root).of(url, scratch));
}

namespace {

// The indexes of at most `limit` of `count` candidates, best first, `pathAt(index, scratch)`
// naming each candidate's path below the root.
template <typename PathAt>
std::vector<size_t> ranked(size_t count, PathAt pathAt, std::string_view query, size_t limit) {
  query = FuzzyMatch::trimmed(query);
  std::vector<size_t> result;
  if (query.empty()) {
    for (size_t index = 0; index < std::min(limit, count); ++index) result.push_back(index);
    return result;
  }
  const FuzzyMatch::Scorer scorer(query);
  struct Scored {
    int64_t score;
    size_t index;
    // Best first; the walk's order breaks ties, which makes any sort stable.
    bool operator<(const Scored& other) const {
      return score != other.score ? score > other.score : index < other.index;
    }
  };
  std::vector<Scored> scored;
  std::string scratch;
  for (size_t index = 0; index < count; ++index) {
    if (const auto score = scorer(pathAt(index, scratch))) scored.push_back({*score, index});
  }
  // Only the files shown are ordered.
  const size_t kept = std::min(limit, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(kept), scored.end());
  result.reserve(kept);
  for (size_t k = 0; k < kept; ++k) result.push_back(scored[k].index);
  return result;
}

}  // namespace

std::vector<std::filesystem::path> rank(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& root, std::string_view query, size_t limit) {
  const RelativePaths relative(root);
  const auto pathAt = [&](size_t index, std::string& scratch) { return relative.of(files[index], scratch); };
  std::vector<std::filesystem::path> result;
  for (size_t index : ranked(files.size(), pathAt, query, limit)) result.push_back(files[index]);
  return result;
}

std::vector<size_t> rank(const std::vector<std::string>& relativePaths, std::string_view query, size_t limit) {
  const auto pathAt = [&](size_t index, std::string&) { return std::string_view(relativePaths[index]); };
  return ranked(relativePaths.size(), pathAt, query, limit);
}

}  // namespace quarn::QuickOpenIndex
