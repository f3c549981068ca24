#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the tests of the program's network clients (the
// update feed and download, the AI services): each path answers with the response the test wrote
// (status, headers, a body in chunks with a pause before each, optionally cut off mid-body), every
// request is recorded as it arrived, and given a certificate and key it speaks TLS. One thread
// accepts; each connection is served on a thread of its own and closed after its one answer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::test {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, compared without regard to case.
std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name);

class LocalHTTPServer {
 public:
  struct Chunk {
    std::string bytes;
    std::chrono::milliseconds pauseBefore{0};
  };

  struct Response {
    int status = 200;
    HTTPHeaders headers;
    std::vector<Chunk> body;
    // Each chunk as one chunk of "Transfer-Encoding: chunked"; otherwise the whole body's
    // Content-Length is sent first.
    bool chunked = false;
    // The connection is closed after this many bytes of the body, before the body announced is
    // complete.
    std::optional<size_t> closeAfterBytes;

    // A whole body in one chunk, with its Content-Type.
    static Response text(int status, std::string body, std::string contentType = "text/plain");
    // A redirect to the address.
    static Response redirect(int status, std::string location);
  };

  struct Request {
    std::string method;
    std::string target;  // as sent: the path with its query
    HTTPHeaders headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
  };

  // PEM files: the server's certificate (its chain) and its private key.
  struct TLS {
    std::filesystem::path certificateChain;
    std::filesystem::path privateKey;
  };

  using Handler = std::function<Response(const Request&)>;

  // Listens on a free port of 127.0.0.1; with TLS every connection is a TLS one. Throws
  // std::runtime_error when it cannot listen or the certificate does not load.
  explicit LocalHTTPServer(std::optional<TLS> tls = std::nullopt);
  // Stops accepting, cuts the connections still open (pauses end at once) and waits for them.
  ~LocalHTTPServer();
  LocalHTTPServer(const LocalHTTPServer&) = delete;
  LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

  // Answers requests for the path (the target without its query) with the response from now on.
  void route(const std::string& path, Response response);
  // Answers what no route matches; without one, 404 with an empty body.
  void setFallback(Handler handler);

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or "http://…") followed by the path.
  std::string url(std::string_view path = "/") const;
  // The requests received so far, in the order their headers were complete.
  std::vector<Request> requests() const;
  // Waits until at least `count` requests arrived; false when the timeout passed first.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  struct Connection;
  struct TLSContext;

  void acceptLoop();
  void serve(const std::shared_ptr<Connection>& connection);
  Response respond(const Request& request);
  // Sleeps for the pause unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds duration);

  std::unique_ptr<TLSContext> tls_;
  int listener_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Response> routes_;
  Handler fallback_;
  std::vector<Request> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// For a server program of a test under X: `blockStopSignals` before the server starts its threads,
// then `servedUntilStopped` writes the port to the file (whole, once it exists) and returns at
// SIGTERM or SIGINT.
void blockStopSignals();
void servedUntilStopped(const LocalHTTPServer& server, const std::filesystem::path& portFile);

// A certificate authority and a server certificate for 127.0.0.1 and "localhost" signed by it,
// made for one test (EC P-256, valid from an hour ago for a day), as PEM files in a folder.
struct TestCertificates {
  std::filesystem::path authority;    // the authority's certificate: what a client trusts
  std::filesystem::path certificate;  // the server's certificate
  std::filesystem::path privateKey;   // the server's key

  // Writes ca.pem, server.pem and server-key.pem into the folder. Throws std::runtime_error.
  static TestCertificates make(const std::filesystem::path& folder);
  LocalHTTPServer::TLS serverTLS() const { return {certificate, privateKey}; }
};

}  // namespace quarn::test
