#include "platform/DefaultsStore.h"

#include <errno.h>
#include <unistd.h>

#include <cmath>
#include <limits>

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
  if (found->is_number_unsigned()) {
    uint64_t v = found->get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(v);
  }
  if (found->is_number_integer()) return found->get<int64_t>();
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
    return JSONFileDefaultsStore::memoryOnly("Settings cannot be saved: " + problem);
  }();
  return store;
}

// MARK: JSON file

namespace {

constexpr std::string_view kFileName = "defaults.json";

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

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
  std::optional<std::string> text = readRegularFile(file, &error);
  if (!text) {
    if (error == ENOENT || error == ENOTDIR) return;  // no file yet
    keepAside("it could not be read (" + systemErrorText(error) + ")");
    return;
  }
  if (isBlank(*text)) return;
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    keepAside("it is not a valid settings file");
    return;
  }
  written_ = std::move(parsed);
}

void JSONFileDefaultsStore::keepAside(const std::string& reason) {
  const std::string name = file.filename().string();
  if (auto target = setFileAside(file)) {
    keptAside_ = std::move(target);
    loadError_ = "The settings file \"" + name + "\" was set aside because " + reason + ". It was kept as \"" +
                 keptAside_->filename().string() + "\", and the default settings apply.";
    return;
  }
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

void JSONFileDefaultsStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  auto it = written_.find(key);
  if (it != written_.end() && *it == value) return;
  written_[std::string(key)] = std::move(value);
  saveLocked();
}

void JSONFileDefaultsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = written_.find(key);
  if (it == written_.end()) return;
  written_.erase(it);
  saveLocked();
}

void JSONFileDefaultsStore::registerDefaults(const nlohmann::json& defaults) {
  if (!defaults.is_object()) return;
  std::lock_guard lock(mutex_);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

std::optional<std::string> JSONFileDefaultsStore::lastError() const {
  std::lock_guard lock(mutex_);
  return saveError_ ? saveError_ : loadError_;
}

std::optional<std::filesystem::path> JSONFileDefaultsStore::keptAsidePath() const {
  std::lock_guard lock(mutex_);
  return keptAside_;
}

void JSONFileDefaultsStore::saveLocked() {
  if (!persists_) return;
  std::string text = written_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
  std::optional<std::string> problem;
  if (file.has_parent_path()) problem = createDirectories(file.parent_path(), 0700);
  if (!problem) problem = writeFileAtomically(file, text, 0600);
  saveError_ = problem ? std::optional<std::string>("Settings could not be saved: " + *problem) : std::nullopt;
}

}  // namespace quarn
