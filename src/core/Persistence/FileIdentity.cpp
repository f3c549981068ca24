/*
 * Builds file identities from stat results and converts them to and from JSON, one pair of
 * templates serving both nlohmann JSON types.
 */
#include "Persistence/FileIdentity.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace quarn {

FileIdentity FileIdentity::fromStat(const struct stat& status) {
  FileIdentity identity;
  identity.size = int64_t(status.st_size);
  identity.inode = uint64_t(status.st_ino);
  // 10 s and 500,000,000 ns give 10.5. Equality is exact and journals store this value, so
  // rounding differently here would stop stored identities from matching.
  identity.mtimeSeconds = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1'000'000'000.0;
  identity.device = uint64_t(status.st_dev);
  return identity;
}

namespace {

template <class Json>
void encode(Json& json, const FileIdentity& identity) {
  json = Json::object();
  json["size"] = identity.size;
  json["inode"] = identity.inode;
  json["mtimeSeconds"] = identity.mtimeSeconds;
}

template <class Json>
void decode(const Json& json, FileIdentity& identity) {
  // at() throws on a missing key, leaving the fields read before it already assigned.
  identity.size = json.at("size").template get<int64_t>();
  identity.inode = json.at("inode").template get<uint64_t>();
  identity.mtimeSeconds = json.at("mtimeSeconds").template get<double>();
}

}  // namespace

// nlohmann finds these four by argument-dependent lookup, so they must stay in the namespace of
// FileIdentity.
void to_json(nlohmann::json& json, const FileIdentity& identity) { encode(json, identity); }
void to_json(nlohmann::ordered_json& json, const FileIdentity& identity) { encode(json, identity); }
void from_json(const nlohmann::json& json, FileIdentity& identity) { decode(json, identity); }
void from_json(const nlohmann::ordered_json& json, FileIdentity& identity) { decode(json, identity); }

std::optional<FileIdentity> FileIdentityReader::identity(const std::filesystem::path& path) {
  struct stat status {};
  // Any stat failure gives an empty result, which matchesBaseline treats as no match.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity::fromStat(status);
}

}  // namespace quarn
