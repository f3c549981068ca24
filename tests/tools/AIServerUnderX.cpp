// The local AI service of the assistant's test under X: a plain HTTP server on 127.0.0.1 that
// answers every chat request the way the local model server does, with the given reply streamed
// as NDJSON in a few pieces, and writes the body of each request it received to a file. Given a
// tool's name and arguments, a request that carries no tool result is answered with a call of that
// tool instead, so an agentic turn runs the tool and asks again with its result.
//   AIServerUnderX <reply> <port file> <request file> [<tool> <arguments JSON>]   (until SIGTERM)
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

// One call of the tool, then the end.
LocalHTTPServer::Response toolCall(const std::string& tool, const std::string& arguments) {
  LocalHTTPServer::Response response;
  response.headers = {{"Content-Type", "application/x-ndjson"}};
  response.chunked = true;
  const nlohmann::json call = {{"function", {{"name", tool}, {"arguments", nlohmann::json::parse(arguments)}}}};
  const nlohmann::json line = {
      {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", nlohmann::json::array({call})}}},
      {"done", false}};
  response.body.push_back({line.dump() + "\n"});
  response.body.push_back({R"({"done":true})"
                           "\n"});
  return response;
}

bool carriesToolResult(const std::string& body) {
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return false;
  for (const nlohmann::json& message : request["messages"])
    if (message.is_object() && message.value("role", "") == "tool") return true;
  return false;
}

int serve(const std::string& reply, const fs::path& portFile, const fs::path& requestFile, const std::string& tool,
          const std::string& arguments) {
  quarn::test::blockStopSignals();
  LocalHTTPServer server;
  server.setFallback([=](const LocalHTTPServer::Request& request) {
    quarn::test::writeFile(requestFile.string() + ".part", request.target + "\n" + request.body);
    fs::rename(requestFile.string() + ".part", requestFile);
    if (!tool.empty() && !carriesToolResult(request.body)) return toolCall(tool, arguments);
    return streamed(reply);
  });
  quarn::test::servedUntilStopped(server, portFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::cerr << "usage: AIServerUnderX <reply> <port file> <request file> [<tool> <arguments JSON>]\n";
    return 2;
  }
  try {
    return serve(argv[1], argv[2], argv[3], argc == 6 ? argv[4] : "", argc == 6 ? argv[5] : "{}");
  } catch (const std::exception& error) {
    std::cerr << "AIServerUnderX: " << error.what() << "\n";
    return 1;
  }
}
