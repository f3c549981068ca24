/*
 * Answers HTTP/1.1 requests on the loopback address, plain or over TLS, and makes the certificates
 * for the latter. One thread accepts, and each connection gets a worker that reads one request,
 * records it, looks up or computes a response, sends it and closes. A single mutex guards the
 * routes, the recorded requests, the connection list and the stop flag, and one condition variable
 * wakes both waiting tests and paused answers. The last functions let a program serve until a stop
 * signal arrives.
 */
#include "support/LocalHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "support/TestFiles.h"

namespace quarn::test {

namespace {

// Checked before each read, so the text held can pass the limit by one buffer: at exactly 64 KiB
// another 16 KiB may still be read.
constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kBodyLimit = 64 * 1024 * 1024;

std::string lowercase(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  // For "  a b\t" first is 2 and last is 4, so three characters remain: "a b". Inner blanks stay.
  return std::string(text.substr(first, last - first + 1));
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string openSSLError(const std::string& what) {
  char text[256] = "";
  // Takes the oldest error off this thread's OpenSSL queue; with an empty queue the text after the
  // colon stays empty.
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

}  // namespace

// Names compare without regard to case, and the first of several equal names wins.
std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name) {
  const std::string wanted = lowercase(name);
  for (const auto& [key, value] : headers)
    if (lowercase(key) == wanted) return value;
  return std::nullopt;
}

LocalHTTPServer::Response LocalHTTPServer::Response::text(int status, std::string body, std::string contentType) {
  Response response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(contentType)}};
  // One chunk without a pause; serve works out the Content-Length.
  response.body = {{std::move(body), {}}};
  return response;
}

LocalHTTPServer::Response LocalHTTPServer::Response::redirect(int status, std::string location) {
  Response response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

struct LocalHTTPServer::TLSContext {
  SSL_CTX* context = nullptr;
  ~TLSContext() { SSL_CTX_free(context); }
};

// One accepted connection. The descriptor stays open until its worker is done, so the destructor
// can cut it (shutdown) without ever touching a descriptor number that was reused.
struct LocalHTTPServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Set by the worker and read by the server's destructor, both under the server's mutex.
  bool done = false;
  // Cut off mid-body: closed without the closing handshake.
  bool abrupt = false;

  ~Connection() {
    // The TLS object goes before the descriptor it uses. SSL_set_fd leaves closing the descriptor
    // to its owner, so it is closed here.
    SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Some bytes into the buffer; 0 at the end or on an error.
  size_t read(char* buffer, size_t capacity) {
    if (ssl) {
      // SSL_read takes an int, so a larger capacity is capped rather than wrapped to a negative
      // number.
      int got = SSL_read(ssl, buffer, int(std::min<size_t>(capacity, INT32_MAX)));
      return got > 0 ? size_t(got) : 0;
    }
    for (;;) {
      ssize_t got = ::recv(fd, buffer, capacity, 0);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? size_t(got) : 0;
    }
  }

  // Loops because send may take just part of the bytes: if 4 of 10 go out, the next turn starts at
  // the fifth. False means the connection is of no more use.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (ssl) {
        int put = SSL_write(ssl, bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX)));
        if (put <= 0) return false;
        bytes.remove_prefix(size_t(put));
        continue;
      }
      ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(size_t(put));
    }
    return true;
  }
};

LocalHTTPServer::LocalHTTPServer(std::optional<TLS> tls) {
  // A client that goes away mid-answer must not end the test process (TLS writes use write()).
  static const bool ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;

  if (tls) {
    tls_ = std::make_unique<TLSContext>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (!tls_->context) throw std::runtime_error(openSSLError("SSL_CTX_new failed"));
    if (SSL_CTX_use_certificate_chain_file(tls_->context, tls->certificateChain.c_str()) != 1)
      throw std::runtime_error(openSSLError("Could not load " + tls->certificateChain.string()));
    if (SSL_CTX_use_PrivateKey_file(tls_->context, tls->privateKey.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error(openSSLError("Could not load " + tls->privateKey.string()));
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. Servers in parallel tests thus don't compete for a fixed number.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("Could not listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener, the port and any TLS context are ready for the threads to use
  // without a lock.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LocalHTTPServer::~LocalHTTPServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex together with the cut, so a connection is either in the list and cut
    // here, or meets the flag in acceptLoop. The cut ends blocked reads and writes; without it the
    // joins below could wait for a socket timeout.
    stopping_ = true;
    for (const auto& connection : connections_)
      if (!connection->done) ::shutdown(connection->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown above wakes the blocked accept. The listener is closed after the join, so its
  // number can't be reused while the acceptor still holds it.
  acceptor_.join();
  ::close(listener_);
  // No worker is added once the acceptor has ended.
  for (std::thread& worker : workers_) worker.join();
}

void LocalHTTPServer::route(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

void LocalHTTPServer::setFallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::string LocalHTTPServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LocalHTTPServer::Request> LocalHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LocalHTTPServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts every request since the server started, not since this call. A test waiting for one
  // more must ask for the earlier count plus one. False when the time runs out first.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LocalHTTPServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two concern one attempt, so the loop goes on; another error, such as the one after
      // the destructor's shutdown, ends the thread.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // A client that stops sending cannot hold its worker for ever.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard lock(mutex_);
    // The flag is read under the same lock that adds the worker, so none is added once stopping
    // has begun. The unlisted connection closes its descriptor as it goes out of scope.
    if (stopping_) return;
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] {
      serve(connection);
      std::lock_guard done(mutex_);
      connection->done = true;
      // Sends the closing alert that marks a proper end. An abrupt connection skips it, so that a
      // TLS client can tell a cut answer from a complete one.
      if (connection->ssl && !connection->abrupt) SSL_shutdown(connection->ssl);
      ::shutdown(connection->fd, SHUT_RDWR);
    });
  }
}

bool LocalHTTPServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the whole pause has passed, false when the server is stopping. The predicate makes
  // notifications for new requests go unnoticed.
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

LocalHTTPServer::Response LocalHTTPServer::respond(const Request& request) {
  // "/a?x=1" looks up "/a". Without a question mark find gives npos and the whole target is the
  // path. The fallback still receives the full target.
  std::string path = request.target.substr(0, request.target.find('?'));
  Handler fallback;
  {
    std::lock_guard lock(mutex_);
    if (auto found = routes_.find(path); found != routes_.end()) return found->second;
    // Copied so that it runs outside the lock: a handler may then add a route itself, and a slow
    // one doesn't hold up other connections.
    fallback = fallback_;
  }
  if (fallback) return fallback(request);
  Response missing;
  missing.status = 404;
  return missing;
}

void LocalHTTPServer::serve(const std::shared_ptr<Connection>& connection) {
  if (tls_) {
    connection->ssl = SSL_new(tls_->context);
    if (!connection->ssl || SSL_set_fd(connection->ssl, connection->fd) != 1 || SSL_accept(connection->ssl) != 1) {
      // The client refused the certificate, or spoke plain HTTP.
      ERR_clear_error();
      return;
    }
  }

  std::string received;
  size_t headerEnd = std::string::npos;
  char buffer[16 * 1024];
  // The loop ends as soon as the blank line is in; the same read may have brought the beginning of
  // the body, which is kept for below.
  while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kHeaderLimit) return;
    size_t got = connection->read(buffer, sizeof buffer);
    if (got == 0) return;
    received.append(buffer, got);
  }

  Request request;
  std::string_view head(received.data(), headerEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  size_t firstSpace = requestLine.find(' ');
  size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return;
  request.method = std::string(requestLine.substr(0, firstSpace));
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
  // The version is not looked at.
  request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  // The head stops before the blank line, so the last header has no line end after it: find gives
  // npos, that line is still handled, and the loop ends.
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }

  // Without a Content-Length the body counts as empty, and bytes that came after the head are
  // dropped by the resize below.
  size_t bodyLength = 0;
  if (std::optional<std::string> length = request.header("Content-Length")) {
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bodyLength);
    if (error != std::errc() || bodyLength > kBodyLimit) return;
  }
  // Such a client holds its body back until it gets this interim answer, so it must go out before
  // the body is read.
  if (auto expect = request.header("Expect"); expect && lowercase(*expect) == "100-continue")
    if (!connection->write("HTTP/1.1 100 Continue\r\n\r\n")) return;
  request.body = received.substr(headerEnd + 4);
  while (request.body.size() < bodyLength) {
    size_t got = connection->read(buffer, sizeof buffer);
    if (got == 0) return;
    request.body.append(buffer, got);
  }
  request.body.resize(std::min(request.body.size(), bodyLength));

  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is made, so a test can wait for a request whose response is still
    // paused.
    requests_.push_back(request);
  }
  changed_.notify_all();

  const Response response = respond(request);
  size_t total = 0;
  // Counts the full body even if closeAfterBytes will cut it, so the client is promised more than
  // it gets. A Content-Length among the response's own headers takes precedence over this sum.
  for (const Chunk& chunk : response.body) total += chunk.bytes.size();
  std::string header = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) header += name + ": " + value + "\r\n";
  if (response.chunked)
    header += "Transfer-Encoding: chunked\r\n";
  else if (!headerValue(response.headers, "Content-Length"))
    header += "Content-Length: " + std::to_string(total) + "\r\n";
  header += "Connection: close\r\n\r\n";
  if (!connection->write(header)) return;

  const size_t allowed = response.closeAfterBytes.value_or(SIZE_MAX);
  size_t sent = 0;
  for (const Chunk& chunk : response.body) {
    if (chunk.pauseBefore.count() > 0 && !pause(chunk.pauseBefore)) return;
    std::string_view bytes = chunk.bytes;
    // With a limit of 5 and chunks of 3 and 4 bytes, the first goes out whole and the second is
    // cut to 2. A limit equal to the full size cuts nothing.
    const bool cut = sent + bytes.size() > allowed;
    if (cut) bytes = bytes.substr(0, allowed - sent);
    // An empty chunk gets no frame, because size 0 marks the end of a chunked body. Sizes are
    // hexadecimal: 26 bytes are announced as "1a".
    if (response.chunked && !bytes.empty()) {
      char size[24];
      auto [end, error] = std::to_chars(size, size + sizeof size, bytes.size(), 16);
      if (!connection->write(std::string(size, end) + "\r\n")) return;
    }
    if (!connection->write(bytes)) return;
    sent += bytes.size();
    // Cut off: no end of chunk, no last chunk, no closing handshake.
    if (cut) {
      connection->abrupt = true;
      return;
    }
    if (response.chunked && !bytes.empty() && !connection->write("\r\n")) return;
  }
  if (response.chunked) connection->write("0\r\n\r\n");
}

// ---- Certificates ----

namespace {

struct Key {
  // Null if generation fails; issue checks for that before using the key.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ~Key() { EVP_PKEY_free(key); }
};

struct Certificate {
  X509* certificate = X509_new();
  ~Certificate() { X509_free(certificate); }
};

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(openSSLError(what));
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context gives the extension code both certificates, from which it works out values such as
  // "hash" and "keyid".
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, std::string("Could not make the extension ") + value);
  // Adds a copy at the end, so the extension made here is still freed below.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for the subject's key, issued (and signed) by the issuer; self-signed without one.
void issue(Certificate& made, const Key& subjectKey, const char* commonName, long serial, X509* issuer,
           const Key& issuerKey) {
  X509* certificate = made.certificate;
  require(certificate && subjectKey.key && issuerKey.key, "Could not make a key or certificate");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  // Valid from an hour ago, which tolerates a clock slightly behind, until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quarn tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(certificate, subjectKey.key);
  X509* signer = issuer ? issuer : certificate;
  // Hashes the public key, so it has to follow X509_set_pubkey. The authority's identifier must
  // also exist before a server certificate can refer to it by "keyid:always".
  addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    // Clients check the host against these names, so they have to cover the address that url()
    // hands out.
    addExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signing comes last because the signature covers every field and extension set above.
  require(X509_sign(certificate, issuerKey.key, EVP_sha256()) > 0, "Could not sign a certificate");
}

void writePEM(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  require(file != nullptr, "Could not create " + path.string());
  const bool written = write(file) == 1;
  // fclose stands first in the condition so that it runs even after a failed write; it also
  // reports errors from flushing buffered data.
  require(std::fclose(file) == 0 && written, "Could not write " + path.string());
}

}  // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& folder) {
  Key authorityKey, serverKey;
  Certificate authority, server;
  // The authority signs itself with its own key and must be complete before it issues the server's
  // certificate.
  issue(authority, authorityKey, "Quarn Test Authority", 1, nullptr, authorityKey);
  issue(server, serverKey, "127.0.0.1", 2, authority.certificate, authorityKey);

  TestCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  writePEM(made.authority, [&](FILE* file) { return PEM_write_X509(file, authority.certificate); });
  writePEM(made.certificate, [&](FILE* file) { return PEM_write_X509(file, server.certificate); });
  writePEM(made.privateKey, [&](FILE* file) {
    return PEM_write_PrivateKey(file, serverKey.key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  return made;
}

namespace {

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

void blockStopSignals() {
  // Blocked in every thread started after, so that only the sigwait below receives them.
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void servedUntilStopped(const LocalHTTPServer& server, const std::filesystem::path& portFile) {
  writeFile(portFile.string() + ".part", std::to_string(server.port()) + "\n");
  // The rename puts the finished file in place in one step, so a program polling for it can't read
  // a half-written port.
  std::filesystem::rename(portFile.string() + ".part", portFile);
  const sigset_t signals = stopSignals();
  int received = 0;
  // Relies on blockStopSignals having run before the server was made, as new threads inherit the
  // mask; otherwise a signal could end the process instead of returning here.
  sigwait(&signals, &received);
}

}  // namespace quarn::test
