#pragma once
// The update feed and its packages served over TLS on 127.0.0.1 by a certificate authority of the
// test's own, which only the clients the test makes trust (through their CA file).
#include <filesystem>
#include <string>

#include "Update/HTTPSFetch.h"
#include "Update/UpdateClient.h"
#include "Update/UpdateFeed.h"
#include "support/LocalHTTPServer.h"
#include "support/TestFiles.h"

namespace quarn::test {

struct UpdateFeedServer {
  TempDir dir;
  TestCertificates certificates = TestCertificates::make(dir.path());
  LocalHTTPServer server{certificates.serverTLS()};

  // Serves the bytes at the path; the feed names them with their true size and SHA-256.
  UpdateFeed publish(const std::string& path, const std::string& bytes, const std::string& version = "2.0");
  // Serves the feed as JSON at "/appcast.json" (members left out where the feed has none).
  void serveFeed(const UpdateFeed& feed);
  std::string feedURL() const { return server.url("/appcast.json"); }
  HTTPSFetch::Options trusting() const;
  // A client of the version that trusts this server and finds its feed through "update.feedURL"
  // in the defaults (written here); the built-in address is "/built-in.json" of this server.
  UpdateClient::Settings clientSettings(const std::string& runningVersion, std::shared_ptr<DefaultsStore> defaults,
                                        const std::filesystem::path& updatesFolder,
                                        std::optional<std::filesystem::path> currentApp = std::nullopt) const;
};

std::string feedJSON(const UpdateFeed& feed);
// Lowercase hex SHA-256 of the bytes, computed by OpenSSL.
std::string sha256Hex(const std::string& bytes);

}  // namespace quarn::test
