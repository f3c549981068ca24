#pragma once
// The fingerprint of a file on disk (size, inode, modification time) that tells whether it is
// still the file a document was built on. The time is compared exactly, as a double.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

struct stat;

namespace quarn {

struct FileIdentity {
  int64_t size = 0;
  uint64_t inode = 0;
  double mtimeSeconds = 0;  // whole seconds plus nanoseconds / 1e9

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  // The same formula for every identity that is ever compared.
  static FileIdentity fromStat(const struct stat& status);
};

// Keyed form "size", "inode", "mtimeSeconds"; decoding requires all three.
void to_json(nlohmann::json& json, const FileIdentity& identity);
void to_json(nlohmann::ordered_json& json, const FileIdentity& identity);
void from_json(const nlohmann::json& json, FileIdentity& identity);
void from_json(const nlohmann::ordered_json& json, FileIdentity& identity);

namespace FileIdentityReader {
// The identity of the file at the path (symbolic links followed); empty when it cannot be read.
std::optional<FileIdentity> identity(const std::filesystem::path& path);
}  // namespace FileIdentityReader

}  // namespace quarn
