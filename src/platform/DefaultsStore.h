#pragma once
// The application's key-value defaults: values the user (or the program) wrote, persisted as JSON,
// over a registration domain of defaults that lives in memory only. Values keep their JSON kinds:
// the typed reads answer nothing for a value of another kind (a Boolean key holding "no", an
// integer key holding 2.5), and callers apply their own default then.
//
// The file is the user's to damage: one larger than kMaxFileBytes, or with a value nested deeper
// than kMaxNestingDepth, is set aside like one that is no JSON at all, and nothing is stored that
// the next read would refuse. Each top-level key is written on a line of its own with its value
// in compact form, so a write costs what the settings hold, never more.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn {

class DefaultsStore {
 public:
  static constexpr size_t kMaxFileBytes = size_t(16) << 20;
  static constexpr int kMaxNestingDepth = 64;

  virtual ~DefaultsStore() = default;
  // The written value of the key, else its registered default; nothing when there is neither.
  virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
  // The first `count` elements of the key's value (as value() finds it) when that is an array,
  // copied without the rest: a list planted with a million entries costs a reader only what it
  // keeps. Nothing when the value is missing or no array.
  virtual std::optional<nlohmann::json> leadingElements(std::string_view key, size_t count) const;
  // Writes the value and persists it at once.
  virtual void set(std::string_view key, nlohmann::json value) = 0;
  virtual void remove(std::string_view key) = 0;
  // Adds the entries of a JSON object to the registration domain (never persisted).
  virtual void registerDefaults(const nlohmann::json& defaults) = 0;
  // What went wrong with the stored settings, in words for the user; nothing when all is well.
  virtual std::optional<std::string> lastError() const { return std::nullopt; }

  std::optional<bool> boolean(std::string_view key) const;
  // Integers, and numbers with no fraction that fit.
  std::optional<int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;

  // The application's store at JSONFileDefaultsStore::standardLocation(), created on first use;
  // kept in memory only when there is no such place.
  static std::shared_ptr<DefaultsStore> standard();
};

class JSONFileDefaultsStore final : public DefaultsStore {
 public:
  // Reads the file. A file that cannot be read, is too large, nests too deeply or is not a JSON
  // object is renamed aside (never overwritten) and the store starts empty; when even that fails, the store keeps its changes in
  // memory only, so the user's file stays untouched.
  explicit JSONFileDefaultsStore(std::filesystem::path file);

  // $XDG_CONFIG_HOME/Quarn/defaults.json (default ~/.config/Quarn/defaults.json). Without a home
  // folder, Quarn/defaults.json in the program's checked per-user temporary folder; nothing when
  // that cannot be had either (somebody else's folder must never hold the user's settings).
  static std::optional<std::filesystem::path> standardLocation(std::string* problem = nullptr);
  // A store that persists nothing; the reason is its lastError().
  static std::shared_ptr<JSONFileDefaultsStore> memoryOnly(const std::string& reason);

  std::optional<nlohmann::json> value(std::string_view key) const override;
  std::optional<nlohmann::json> leadingElements(std::string_view key, size_t count) const override;
  void set(std::string_view key, nlohmann::json value) override;
  void remove(std::string_view key) override;
  void registerDefaults(const nlohmann::json& defaults) override;

  // The problem with the file, in words for the user: the last save's if it failed, else what went
  // wrong when the file was read; nothing when all went well.
  std::optional<std::string> lastError() const override;
  // Where a damaged file was moved when the store was created.
  std::optional<std::filesystem::path> keptAsidePath() const;

  const std::filesystem::path file;

 private:
  struct MemoryOnly {};
  JSONFileDefaultsStore(MemoryOnly, const std::string& reason);
  void load();
  void keepAside(const std::string& reason);
  // Writes the file; false, with the store unchanged on disk, when it would be too large.
  bool saveLocked();

  mutable std::mutex mutex_;
  nlohmann::json written_ = nlohmann::json::object();
  nlohmann::json registered_ = nlohmann::json::object();
  bool persists_ = true;
  std::optional<std::string> loadError_;
  std::optional<std::string> saveError_;
  std::optional<std::filesystem::path> keptAside_;
};

}  // namespace quarn
