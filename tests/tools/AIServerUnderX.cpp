// The local AI service of the assistant's test under X: a plain HTTP server on 127.0.0.1 that
// answers every chat request the way the local model server does, with the given reply streamed
// as NDJSON in a few pieces, and writes the body of each request it received to a file. Given a
// tool's name and arguments, a request that carries no tool result is answered with a call of that
// tool instead, so an agentic turn runs the tool and asks again with its result. A long reply can
// come from a file, streamed in deltas of a given size with no pause between them; given several
// files, each request is answered with the next, the last one again once they are used up.
//   AIServerUnderX [--reply-file <file>]... [--delta-bytes <n>] <reply> <port file> <request file>
//                  [<tool> <arguments JSON>]   (until SIGTERM)
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/LocalHTTPServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using quarn::test::LocalHTTPServer;

namespace {

struct Streaming {
  // Four bytes (the pieces a model streams) 10 ms apart, unless a size is given: then no pause.
  size_t deltaBytes = 4;
  std::chrono::milliseconds pause{10};
};

// The reply in deltas, then the end.
LocalHTTPServer::Response streamed(const std::string& reply, const Streaming& streaming) {
  LocalHTTPServer::Response response;
  response.headers = {{"Content-Type", "application/x-ndjson"}};
  response.chunked = true;
  for (size_t at = 0; at < reply.size(); at += streaming.deltaBytes) {
    const nlohmann::json line = {
        {"message", {{"role", "assistant"}, {"content", reply.substr(at, streaming.deltaBytes)}}}, {"done", false}};
    response.body.push_back({line.dump() + "\n", streaming.pause});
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

int serve(const std::vector<std::string>& replies, const Streaming& streaming, const fs::path& portFile,
          const fs::path& requestFile, const std::string& tool, const std::string& arguments) {
  quarn::test::blockStopSignals();
  // Made before the port is told, so that a reply of megabytes starts the moment it is asked for.
  auto answers = std::make_shared<std::vector<LocalHTTPServer::Response>>();
  for (const std::string& reply : replies) answers->push_back(streamed(reply, streaming));
  LocalHTTPServer server;
  auto answered = std::make_shared<std::atomic<size_t>>(0);
  server.setFallback([=](const LocalHTTPServer::Request& request) {
    quarn::test::writeFile(requestFile.string() + ".part", request.target + "\n" + request.body);
    fs::rename(requestFile.string() + ".part", requestFile);
    if (!tool.empty() && !carriesToolResult(request.body)) return toolCall(tool, arguments);
    return (*answers)[std::min(answered->fetch_add(1), answers->size() - 1)];
  });
  quarn::test::servedUntilStopped(server, portFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<fs::path> replyFiles;
  Streaming streaming;
  while (args.size() >= 2 && (args[0] == "--reply-file" || args[0] == "--delta-bytes")) {
    if (args[0] == "--reply-file") {
      replyFiles.push_back(args[1]);
    } else {
      streaming.deltaBytes = std::max<size_t>(std::stoul(args[1]), 1);
      streaming.pause = std::chrono::milliseconds(0);
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3 && args.size() != 5) {
    std::cerr << "usage: AIServerUnderX [--reply-file <file>]... [--delta-bytes <n>] <reply> <port file> "
                 "<request file> [<tool> <arguments JSON>]\n";
    return 2;
  }
  try {
    std::vector<std::string> replies;
    for (const fs::path& file : replyFiles) replies.push_back(quarn::test::readFile(file));
    if (replies.empty()) replies.push_back(args[0]);
    return serve(replies, streaming, args[1], args[2], args.size() == 5 ? args[3] : "",
                 args.size() == 5 ? args[4] : "{}");
  } catch (const std::exception& error) {
    std::cerr << "AIServerUnderX: " << error.what() << "\n";
    return 1;
  }
}
