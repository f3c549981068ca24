#pragma once
// A bundle's signature: Contents/_CodeSignature/manifest.json lists every entry of the bundle but
// the two signature files, sorted by path, with its type, owner-execute bit, size and SHA-256 or link
// target, and names the Ed25519 public key; manifest.sig is that key's signature of the manifest's
// exact bytes. A bundle verifies when the signature does and the tree, walked without following
// links, matches the manifest exactly. The key's SHA-256 is the bundle's signing identity.
//
// The manifest opens with its format and key in a fixed form, {"format":1,"publicKey":"<64 hex>",
// so the key is read without parsing anything: the signature is checked over the bytes before a
// single byte of them is read as JSON.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn::BundleManifest {

inline constexpr std::string_view manifestPath = "Contents/_CodeSignature/manifest.json";
inline constexpr std::string_view signaturePath = "Contents/_CodeSignature/manifest.sig";
inline constexpr size_t manifestLimit = 16 * 1024 * 1024;
inline constexpr size_t signatureSize = 64;
inline constexpr size_t publicKeySize = 32;

enum class EntryType { file, dir, link, other };

// One entry of a bundle as lstat shows it, its path relative to the bundle ("Contents/MacOS").
struct Entry {
  std::string path;
  EntryType type = EntryType::other;
  mode_t mode = 0;     // permission, set-id and sticky bits
  uint64_t size = 0;   // files
  std::string sha256;  // files, lowercase hex; only as read from a manifest
  std::string target;  // links
  dev_t device = 0;
  ino_t inode = 0;
};

// Every entry under the bundle, sorted by path (byte order), links not followed, the bundle
// itself left out. Stops once more than `limit` entries were found. Throws std::runtime_error
// naming the folder that could not be read.
std::vector<Entry> scan(const std::filesystem::path& bundle, size_t limit = SIZE_MAX);

// Lowercase hex SHA-256 of bytes, and of a regular file read in 1 MiB pieces (throws).
std::string sha256Hex(std::string_view bytes);
std::string fileSHA256(const std::filesystem::path& file);

// The raw bytes of "publicKey" when the manifest holds one of 64 hex digits.
std::optional<std::string> publicKey(const nlohmann::json& manifest);

inline constexpr std::string_view manifestOpening = R"({"format":1,"publicKey":")";

// The raw bytes of the key named in the manifest's fixed opening; nothing without one.
std::optional<std::string> openingKey(std::string_view manifest);

// Why a bundle fails its signature: the first difference ("Contents/MacOS/Quarn: contents
// differ"), or a valid signature by another key than the one asked for.
struct Refusal {
  std::string problem;
  bool otherSigner = false;
};

// Nothing when the bundle verifies. With `signer` (a signing identity), a manifest signed by any
// other key is refused before it is parsed.
std::optional<Refusal> verify(const std::filesystem::path& bundle,
                              const std::optional<std::string>& signer = std::nullopt);

}  // namespace quarn::BundleManifest
