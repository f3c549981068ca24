// The local AI service of the assistant's test under X: a plain HTTP server on 127.0.0.1 that
// answers every chat request the way the local model server does, with the given reply streamed
// as NDJSON in a few pieces, and writes the body of each request it received to a file.
//   AIServerUnderX <reply> <port file> <request file>   (until SIGTERM)
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/LocalHTTPServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using quarn::test::LocalHTTPServer;

namespace {

// The reply in pieces of up to four bytes (the pieces a model streams), then the end.
LocalHTTPServer::Response streamed(const std::string& reply) {
  LocalHTTPServer::Response response;
  response.headers = {{"Content-Type", "application/x-ndjson"}};
  response.chunked = true;
  for (size_t at = 0; at < reply.size(); at += 4) {
    const nlohmann::json line = {{"message", {{"role", "assistant"}, {"content", reply.substr(at, 4)}}},
                                 {"done", false}};
    response.body.push_back({line.dump() + "\n", std::chrono::milliseconds(10)});
  }
  response.body.push_back({R"({"done":true})"
                           "\n"});
  return response;
}

int serve(const std::string& reply, const fs::path& portFile, const fs::path& requestFile) {
  quarn::test::blockStopSignals();
  LocalHTTPServer server;
  server.setFallback([reply, requestFile](const LocalHTTPServer::Request& request) {
    quarn::test::writeFile(requestFile.string() + ".part", request.target + "\n" + request.body);
    fs::rename(requestFile.string() + ".part", requestFile);
    return streamed(reply);
  });
  quarn::test::servedUntilStopped(server, portFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: AIServerUnderX <reply> <port file> <request file>\n";
    return 2;
  }
  try {
    return serve(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "AIServerUnderX: " << error.what() << "\n";
    return 1;
  }
}
