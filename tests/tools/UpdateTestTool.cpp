// What the update client's test under X needs besides the program: a certificate authority and a
// server certificate for 127.0.0.1, bundles signed with a key made for one run, and an HTTPS server
// of a folder's files.
//   UpdateTestTool certificates <folder>
//   UpdateTestTool sign <bundle>...                         (all with one new key)
//   UpdateTestTool serve <cert> <key> <folder> <port file>  (until SIGTERM)

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "UpdateFixtures.h"
#include "support/LocalHTTPServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using quarn::test::LocalHTTPServer;

namespace {

int serve(const fs::path& certificate, const fs::path& key, const fs::path& root, const fs::path& portFile) {
  quarn::test::blockStopSignals();
  LocalHTTPServer server(LocalHTTPServer::TLS{certificate, key});
  server.setFallback([root](const LocalHTTPServer::Request& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    fs::path file = root / fs::path(path).relative_path();
    if (path.find("..") != std::string::npos || !fs::is_regular_file(file))
      return LocalHTTPServer::Response::text(404, "not found");
    return LocalHTTPServer::Response::text(200, quarn::test::readFile(file), "application/octet-stream");
  });
  quarn::test::servedUntilStopped(server, portFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() == 2 && arguments[0] == "certificates") {
      quarn::test::TestCertificates::make(arguments[1]);
      return 0;
    }
    if (arguments.size() >= 2 && arguments[0] == "sign") {
      quarn::updater::test::SigningKey key;
      for (size_t i = 1; i < arguments.size(); ++i) quarn::updater::test::signBundle(arguments[i], key);
      return 0;
    }
    if (arguments.size() == 5 && arguments[0] == "serve") return serve(arguments[1], arguments[2], arguments[3], arguments[4]);
  } catch (const std::exception& error) {
    std::cerr << "UpdateTestTool: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: UpdateTestTool certificates <folder> | sign <bundle>... | serve <cert> <key> <folder> <port file>\n";
  return 2;
}
