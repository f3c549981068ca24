#pragma once
// The fingerprint of a file on disk (size, inode, modification time) that tells whether it is
// still the file a document was built on. The time is compared exactly, as a double.
// The device number is recorded where it is known, for the in-place saver, which must not write
// into a same-numbered inode of another file system; it is not part of equality or of the encoded
// form, so an identity stored in a journal still matches after a remount renumbers the device.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

struct stat;

namespace quarn {

struct FileIdentity {
  int64_t size = 0;
  uint64_t inode = 0;
  double mtimeSeconds = 0;                        // whole seconds plus nanoseconds / 1e9
  std::optional<uint64_t> device = std::nullopt;  // st_dev where known; absent in decoded identities

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.size == b.size && a.inode == b.inode && a.mtimeSeconds == b.mtimeSeconds;
  }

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
