/*
 * Publishes update packages and their feed on a local TLS server and sets up clients for it.
 * publish routes a package and returns the feed that describes it, which a test may alter before
 * serveFeed puts it on the server; until then the package's feed is not served.
 */
#include "support/UpdateFeedServer.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "platform/DefaultsStore.h"

namespace quarn::test {

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first: 0x3f gives "3f".
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0x0F]);
  }
  return text;
}

std::string feedJSON(const UpdateFeed& feed) {
  nlohmann::json json = {{"version", feed.version}, {"url", feed.url}};
  if (feed.notes) json["notes"] = *feed.notes;
  if (feed.sha256) json["sha256"] = *feed.sha256;
  if (feed.size) json["size"] = *feed.size;
  return json.dump();
}

UpdateFeed UpdateFeedServer::publish(const std::string& path, const std::string& bytes, const std::string& version) {
  server.route(path, LocalHTTPServer::Response::text(200, bytes, "application/gzip"));
  // Size and hash are taken from the very bytes the route serves, so they agree with the download
  // unless a test changes them. The empty braces leave the feed without notes.
  return UpdateFeed{version, server.url(path), {}, sha256Hex(bytes), int64_t(bytes.size())};
}

void UpdateFeedServer::serveFeed(const UpdateFeed& feed) {
  server.route("/appcast.json", LocalHTTPServer::Response::text(200, feedJSON(feed), "application/json"));
}

HTTPSFetch::Options UpdateFeedServer::trusting() const {
  HTTPSFetch::Options options;
  options.caFile = certificates.authority;
  return options;
}

UpdateClient::Settings UpdateFeedServer::clientSettings(const std::string& runningVersion,
                                                       std::shared_ptr<DefaultsStore> defaults,
                                                       const std::filesystem::path& updatesFolder,
                                                       std::optional<std::filesystem::path> currentApp) const {
  // Has to come before the move below, which leaves this pointer empty.
  defaults->set(UpdateChecker::kFeedURLKey, feedURL());
  UpdateClient::Settings settings;
  settings.runningVersion = runningVersion;
  settings.defaults = std::move(defaults);
  // A different path from the feed's, so a test can tell which of the two addresses a client
  // asked.
  settings.defaultFeedURL = server.url("/built-in.json");
  settings.updatesFolder = updatesFolder;
  settings.currentApp = std::move(currentApp);
  settings.caFile = certificates.authority;
  return settings;
}

}  // namespace quarn::test
