/*
 * Keeps settings as JSON values in memory and writes the whole set back to one file when a change
 * is made. A lookup goes to the written values first and to the registered defaults next, and the
 * typed readers turn a value of an unsuitable type into nothing. Loading happens once, in the
 * constructor; a file that cannot be used is moved aside, and if that fails too the store goes on
 * in memory without saving. One mutex guards the values and the error texts, and the limits on
 * size and depth hold for reading and writing alike.
 */
#include "platform/DefaultsStore.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/PrivateDirectory.h"
#include "platform/RegularFile.h"
#include "platform/SetAside.h"
#include "platform/SystemError.h"
#include "platform/XDGDirectories.h"

namespace quarn {

// MARK: Typed reads

std::optional<bool> DefaultsStore::boolean(std::string_view key) const {
  auto found = value(key);
  if (!found || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

std::optional<int64_t> DefaultsStore::integer(std::string_view key) const {
  auto found = value(key);
  if (!found) return std::nullopt;
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for them
  // too. This case must come first, or a value above 2^63 - 1 would slip through and wrap.
  if (found->is_number_unsigned()) {
    uint64_t v = found->get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(v);
  }
  if (found->is_number_integer()) return found->get<int64_t>();
  // A whole float counts as an integer: 3.0 gives 3, while 3.5 gives nothing. The lower bound is
  // allowed because -2^63 itself fits.
  if (found->is_number_float()) {
    double v = found->get<double>();
    // 2^63 is the first double past the signed range.
    if (!std::isfinite(v) || v != std::trunc(v) || v < -9.223372036854775808e18 || v >= 9.223372036854775808e18) {
      return std::nullopt;
    }
    return int64_t(v);
  }
  return std::nullopt;
}

std::optional<double> DefaultsStore::number(std::string_view key) const {
  auto found = value(key);
  if (!found || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

namespace {

nlohmann::json leadingElementsOf(const nlohmann::json& array, size_t count) {
  nlohmann::json kept = nlohmann::json::array();
  for (size_t i = 0; i < std::min(count, array.size()); ++i) kept.push_back(array[i]);
  return kept;
}

}  // namespace

std::optional<nlohmann::json> DefaultsStore::leadingElements(std::string_view key, size_t count) const {
  std::optional<nlohmann::json> found = value(key);
  if (!found || !found->is_array()) return std::nullopt;
  return leadingElementsOf(*found, count);
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
  auto found = value(key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::shared_ptr<DefaultsStore> DefaultsStore::standard() {
  static const std::shared_ptr<DefaultsStore> store = []() -> std::shared_ptr<DefaultsStore> {
    std::string problem;
    if (auto location = JSONFileDefaultsStore::standardLocation(&problem)) {
      return std::make_shared<JSONFileDefaultsStore>(*location);
    }
    // With no folder to save in, settings still work for this run, and lastError() tells why they
    // will not last.
    return JSONFileDefaultsStore::memoryOnly("Settings cannot be saved: " + problem);
  }();
  return store;
}

// MARK: JSON file

namespace {

constexpr std::string_view kFileName = "defaults.json";

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Whether arrays and objects in the JSON text nest deeper than `limit`; brackets inside strings do
// not count. Whether the text is JSON at all is the parser's to say.
bool textNestsDeeperThan(std::string_view text, int limit) {
  // With limit 2, "[[1]]" passes and "[[[1]]]" returns true at the third bracket. load() asks this
  // before parsing, so text that nests too deep never reaches the parser.
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The same for a value, itself at level 1; walked without recursion, so any depth is safe to ask.
bool valueNestsDeeperThan(const nlohmann::json& value, int limit) {
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    // A scalar adds no level: with limit 2, [[1]] passes although its 1 is queued at level 3.
    if (!node->is_structured()) continue;
    if (depth > limit) return true;
    for (const nlohmann::json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string compact(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced in the output; with the library's default handler dump() would
  // throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One key a line, each value compact: a person can still read and edit the file, and its size is
// that of the settings however deeply a value nests.
std::string fileText(const nlohmann::json& settings) {
  std::string text = "{";
  // The separator goes ahead of each key, so no comma follows the last one, and settings without
  // keys come out as "{}".
  const char* separator = "\n  ";
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    text += separator;
    text += compact(it.key());
    text += ": ";
    text += compact(it.value());
    separator = ",\n  ";
  }
  text += settings.empty() ? "}\n" : "\n}\n";
  return text;
}

const std::string kTooLargeReason = "it is larger than " + std::to_string(DefaultsStore::kMaxFileBytes >> 20) + " MiB";
const std::string kTooDeepReason =
    "it nests values deeper than " + std::to_string(DefaultsStore::kMaxNestingDepth) + " levels";

}  // namespace

JSONFileDefaultsStore::JSONFileDefaultsStore(std::filesystem::path file) : file(std::move(file)) { load(); }

JSONFileDefaultsStore::JSONFileDefaultsStore(MemoryOnly, const std::string& reason) : persists_(false) {
  loadError_ = reason;
}

std::shared_ptr<JSONFileDefaultsStore> JSONFileDefaultsStore::memoryOnly(const std::string& reason) {
  return std::shared_ptr<JSONFileDefaultsStore>(new JSONFileDefaultsStore(MemoryOnly{}, reason));
}

std::optional<std::filesystem::path> JSONFileDefaultsStore::standardLocation(std::string* problem) {
  if (auto config = XDG::configHome()) return *config / "Quarn" / kFileName;
  if (auto temporary = preparePrivateTemporaryDirectory(problem)) return *temporary / "Quarn" / kFileName;
  return std::nullopt;
}

void JSONFileDefaultsStore::load() {
  std::lock_guard lock(mutex_);
  int error = 0;
  std::optional<std::string> text = readRegularFile(file, kMaxFileBytes, &error);
  if (!text) {
    // A missing file is the normal first start: the store stays empty and reports no error.
    if (error == ENOENT || error == ENOTDIR) return;  // no file yet
    keepAside(error == EFBIG ? kTooLargeReason : "it could not be read (" + systemErrorText(error) + ")");
    return;
  }
  if (isBlank(*text)) return;
  if (textNestsDeeperThan(*text, kMaxNestingDepth)) {
    keepAside(kTooDeepReason);
    return;
  }
  // With exceptions switched off, a syntax error shows as a discarded value. Valid JSON whose top
  // level is no object, such as [1], is refused as well.
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    keepAside("it is not a valid settings file");
    return;
  }
  written_ = std::move(parsed);
}

void JSONFileDefaultsStore::keepAside(const std::string& reason) {
  const std::string name = file.filename().string();
  // Once the old file has moved, saving stays on and the next save makes a new file under the free
  // name.
  if (auto target = setFileAside(file)) {
    keptAside_ = std::move(target);
    loadError_ = "The settings file \"" + name + "\" was set aside because " + reason + ". It was kept as \"" +
                 keptAside_->filename().string() + "\", and the default settings apply.";
    return;
  }
  // Saving stops here, since a save would replace the file that could not be set aside.
  persists_ = false;
  loadError_ = "The settings file \"" + name + "\" cannot be used because " + reason +
               ", and it could not be set aside. The default settings apply, and changes are not saved.";
}

std::optional<nlohmann::json> JSONFileDefaultsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto it = written_.find(key); it != written_.end()) return *it;
  if (auto it = registered_.find(key); it != registered_.end()) return *it;
  return std::nullopt;
}

std::optional<nlohmann::json> JSONFileDefaultsStore::leadingElements(std::string_view key, size_t count) const {
  // Copies only the wanted elements, where the general version copies the whole value first. A
  // written value that is no array gives nothing, even if an array is registered under the key.
  std::lock_guard lock(mutex_);
  const nlohmann::json* found = nullptr;
  if (auto it = written_.find(key); it != written_.end()) {
    found = &*it;
  } else if (auto registered = registered_.find(key); registered != registered_.end()) {
    found = &*registered;
  }
  if (!found || !found->is_array()) return std::nullopt;
  return leadingElementsOf(*found, count);
}

void JSONFileDefaultsStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  // The value sits one level below the file's object.
  if (valueNestsDeeperThan(value, kMaxNestingDepth - 1)) {
    saveError_ = "Settings could not be saved: the value of \"" + std::string(key) + "\" nests deeper than " +
                 std::to_string(kMaxNestingDepth) + " levels.";
    return;
  }
  auto it = written_.find(key);
  // An equal value costs no save. Only written values are compared, so setting a key to its
  // registered default still stores it.
  if (it != written_.end() && *it == value) return;
  std::optional<nlohmann::json> previous;
  if (it != written_.end()) previous = std::move(*it);
  written_[std::string(key)] = std::move(value);
  // False comes only from the size limit. After a failed disk write the result is true, so the new
  // value stays in memory and goes out with the next save that succeeds.
  if (saveLocked()) return;
  // The file the next start would read stays one it can read.
  if (previous) {
    written_[std::string(key)] = std::move(*previous);
  } else {
    written_.erase(std::string(key));
  }
}

void JSONFileDefaultsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = written_.find(key);
  // Removing a key that was never written saves nothing. After a real removal the registered
  // default, if there is one, shows again.
  if (it == written_.end()) return;
  written_.erase(it);
  saveLocked();
}

void JSONFileDefaultsStore::registerDefaults(const nlohmann::json& defaults) {
  if (!defaults.is_object()) return;
  std::lock_guard lock(mutex_);
  // A later registration replaces an earlier one key by key; these values are not part of what
  // saveLocked() writes.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

std::optional<std::string> JSONFileDefaultsStore::lastError() const {
  std::lock_guard lock(mutex_);
  // A save problem outranks the load problem, which shows again once a save succeeds and clears
  // saveError_.
  return saveError_ ? saveError_ : loadError_;
}

std::optional<std::filesystem::path> JSONFileDefaultsStore::keptAsidePath() const {
  std::lock_guard lock(mutex_);
  return keptAside_;
}

// The caller holds mutex_. A store that does not persist returns true at once, so set() keeps its
// change in memory.
bool JSONFileDefaultsStore::saveLocked() {
  if (!persists_) return true;
  std::string text = fileText(written_);
  if (text.size() > kMaxFileBytes) {
    saveError_ = "Settings could not be saved: they would be larger than " + std::to_string(kMaxFileBytes >> 20) +
                 " MiB.";
    return false;
  }
  std::optional<std::string> problem;
  if (file.has_parent_path()) problem = createDirectories(file.parent_path(), 0700);
  if (!problem) problem = writeFileAtomically(file, text, 0600);
  saveError_ = problem ? std::optional<std::string>("Settings could not be saved: " + *problem) : std::nullopt;
  return true;
}

}  // namespace quarn
