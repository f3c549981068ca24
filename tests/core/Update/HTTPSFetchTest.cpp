/*
 * Checks HTTPSFetch::get() against local servers: how a body reaches the caller, where redirects
 * may lead, and how a failed transfer is told from an answer. The body goes to a sink, a callback
 * that returns false to refuse it, while the Result holds the status, the final address and the
 * kind of failure. The network tests bring up a TLS server with its own certificate authority, so
 * a request gets through only with options that name that authority. The last test looks at
 * addresses alone.
 */
#include "Update/HTTPSFetch.h"

#include <gtest/gtest.h>

#include "support/LocalHTTPServer.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::LocalHTTPServer;
using quarn::test::TempDir;
using quarn::test::TestCertificates;
using namespace std::chrono_literals;

namespace {

// A TLS server with a certificate of the test's own authority, and the options that trust it.
struct Secure {
  // The order matters: the certificates are made in dir and the server starts with them. Members
  // are built from top to bottom and destroyed in reverse, so the server goes before its files.
  TempDir dir;
  TestCertificates certificates = TestCertificates::make(dir.path());
  LocalHTTPServer server{certificates.serverTLS()};

  // The default limit is longer than any pause the tests use, so only a test that passes a shorter
  // one runs into it.
  HTTPSFetch::Options trusting(std::chrono::seconds inactivity = 15s) const {
    HTTPSFetch::Options options;
    options.inactivityLimit = inactivity;
    options.caFile = certificates.authority;
    return options;
  }
  HTTPSFetch::Result get(const std::string& path, const HTTPSFetch::Options& options, std::string* body = nullptr) {
    // A caller that does not want the body still needs a sink that accepts it, so the bytes go
    // into a local string. It can be captured by reference because the transfer is over when get()
    // returns.
    std::string ignored;
    std::string& into = body ? *body : ignored;
    return HTTPSFetch::get(server.url(path), options, [&into](std::string_view bytes) {
      into.append(bytes);
      return true;
    });
  }
};

// Each part becomes a piece of its own with the same pause. The flag chooses between chunked
// encoding and a content length.
LocalHTTPServer::Response chunks(std::vector<std::string> parts, bool chunked, std::chrono::milliseconds pause = 0ms) {
  LocalHTTPServer::Response response;
  for (auto& part : parts) response.body.push_back({std::move(part), pause});
  response.chunked = chunked;
  return response;
}

}  // namespace

TEST(HTTPSFetchTest, BodiesArriveWholeWithTheStatusWhicheverWayTheyAreFramed) {
  struct Case {
    const char* name;
    LocalHTTPServer::Response response;
    std::string body;
    long status;
  };
  LocalHTTPServer::Response missing = LocalHTTPServer::Response::text(404, "no such feed");
  for (const Case& c : std::vector<Case>{
           {"content length, paused chunks", chunks({"{\"version\":", "\"2.0\"", "}"}, false, 50ms),
            "{\"version\":\"2.0\"}", 200},
           {"chunked encoding", chunks({"data: a\n\n", "data: b\n\n"}, true, 20ms), "data: a\n\ndata: b\n\n", 200},
           {"an empty body", chunks({}, false), "", 200},
           {"not found still answers", missing, "no such feed", 404},
       }) {
    // A server for each case keeps its request log to this case, which makes the count of 1 below
    // exact.
    Secure secure;
    secure.server.route("/feed", c.response);
    std::string body;
    HTTPSFetch::Result result = secure.get("/feed?probe=1", secure.trusting(), &body);
    // The 404 passes here as well: the transfer worked, and judging the status is left to the
    // caller.
    EXPECT_TRUE(result.succeeded()) << c.name << ": " << result.message;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
    // Ends the test if nothing arrived, since reading requests()[0] would then go past the end.
    ASSERT_EQ(secure.server.requests().size(), 1u) << c.name;
    LocalHTTPServer::Request request = secure.server.requests()[0];
    EXPECT_EQ(request.method, "GET") << c.name;
    // The route was registered without the query, yet the query has to reach the server unchanged.
    EXPECT_EQ(request.target, "/feed?probe=1") << c.name;
    // Nothing of the program's own goes with the request.
    EXPECT_FALSE(request.header("User-Agent")) << c.name;
    EXPECT_FALSE(request.header("Authorization")) << c.name;
  }
}

TEST(HTTPSFetchTest, RedirectsAreFollowedOverHTTPSOnlyAndTheLastResponseCounts) {
  Secure secure;
  LocalHTTPServer::Response package = LocalHTTPServer::Response::text(200, "bytes", "application/gzip");
  package.headers.push_back({"Content-Disposition", "attachment; filename=\"Quarn 2.0.tar.gz\""});
  secure.server.route("/download", LocalHTTPServer::Response::redirect(302, secure.server.url("/files/pkg.tar.gz")));
  secure.server.route("/files/pkg.tar.gz", package);
  std::string body;
  HTTPSFetch::Result followed = secure.get("/download", secure.trusting(), &body);
  EXPECT_TRUE(followed.succeeded()) << followed.message;
  // The status, body, address and disposition checked here are those of the second response;
  // nothing of the 302 shows through.
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(body, "bytes");
  EXPECT_EQ(followed.effectiveURL, secure.server.url("/files/pkg.tar.gz"));
  EXPECT_EQ(followed.contentDisposition, "attachment; filename=\"Quarn 2.0.tar.gz\"");

  // Plain HTTP is refused as an address and as a redirect: the plain server never hears of it.
  LocalHTTPServer plain;
  plain.route("/pkg.tar.gz", LocalHTTPServer::Response::text(200, "insecure"));
  // The redirect itself comes over TLS and only its target is plain, so the scheme has to be
  // checked for the new address too and not just for the one passed in.
  secure.server.route("/downgrade", LocalHTTPServer::Response::redirect(301, plain.url("/pkg.tar.gz")));
  HTTPSFetch::Result downgraded = secure.get("/downgrade", secure.trusting());
  EXPECT_EQ(downgraded.failure, HTTPSFetch::Result::Failure::insecure);
  std::string unsent;
  // Calls HTTPSFetch directly, because Secure::get() builds its address from the TLS server.
  HTTPSFetch::Result direct = HTTPSFetch::get(plain.url("/pkg.tar.gz"), secure.trusting(), [&](std::string_view b) {
    unsent.append(b);
    return true;
  });
  EXPECT_EQ(direct.failure, HTTPSFetch::Result::Failure::insecure);
  EXPECT_TRUE(unsent.empty());
  // Covers both attempts: a refusal that came only after the request was sent would leave an entry
  // here.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HTTPSFetchTest, FailuresAreReportedAsSuchNeverAsAnAnswer) {
  Secure secure;
  LocalHTTPServer::Response cut = chunks({"0123456789", "0123456789"}, false);
  // The parts add up to 20 bytes and the connection closes after 12. The content length reveals
  // the gap, so a truncated body does not pass for a short one.
  cut.closeAfterBytes = 12;
  secure.server.route("/cut", cut);
  secure.server.route("/stalls", chunks({"a", "b"}, false, 3000ms));
  secure.server.route("/fine", LocalHTTPServer::Response::text(200, "fine"));

  HTTPSFetch::Result closedMidBody = secure.get("/cut", secure.trusting());
  EXPECT_EQ(closedMidBody.failure, HTTPSFetch::Result::Failure::transport);
  EXPECT_FALSE(closedMidBody.message.empty());

  // Nothing arrives for longer than the inactivity limit.
  HTTPSFetch::Result stalled = secure.get("/stalls", secure.trusting(1s));
  EXPECT_EQ(stalled.failure, HTTPSFetch::Result::Failure::transport);

  // The system's bundle does not know the test's authority: no request is made.
  size_t before = secure.server.requests().size();
  HTTPSFetch::Result untrusted = secure.get("/fine", HTTPSFetch::Options{});
  EXPECT_EQ(untrusted.failure, HTTPSFetch::Result::Failure::transport);
  // Transport covers several causes, so the message has to show that it was the certificate that
  // ended this one.
  EXPECT_NE(untrusted.message.find("certificate"), std::string::npos) << untrusted.message;
  EXPECT_EQ(secure.server.requests().size(), before);

  // The server did its part, so a refusal by the sink has a kind of its own and is not taken for a
  // network fault.
  HTTPSFetch::Result refusedBySink =
      HTTPSFetch::get(secure.server.url("/fine"), secure.trusting(), [](std::string_view) { return false; });
  EXPECT_EQ(refusedBySink.failure, HTTPSFetch::Result::Failure::sink);

  HTTPSFetch::Options cancelling = secure.trusting();
  // Shared and atomic, so another thread could set it during a transfer; here it is set before the
  // start. With a limit of 15 s the 3 s pause is no stall, so the failure can be told from a
  // timeout.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  cancelling.cancelled = cancelled;
  EXPECT_EQ(secure.get("/stalls", cancelling).failure, HTTPSFetch::Result::Failure::cancelled);
}

// The scheme is compared without regard to case, and a host and path without a scheme do not
// qualify. The list decides the rest: plain http passes when it is named and fails with https
// alone.
TEST(HTTPSFetchTest, OnlyAbsoluteAddressesOfTheGivenSchemesQualify) {
  struct Case {
    const char* url;
    bool https;
    bool web;
  };
  for (const Case& c : std::vector<Case>{
           {"https://updates.example.org/appcast.json", true, true},
           {"HTTPS://updates.example.org/appcast.json", true, true},
           {"http://updates.example.org/notes", false, true},
           {"ftp://updates.example.org/x", false, false},
           {"file:///etc/passwd", false, false},
           {"javascript:alert(1)", false, false},
           {"updates.example.org/appcast.json", false, false},
           {"not a url", false, false},
           {"", false, false},
       }) {
    EXPECT_EQ(HTTPSFetch::hasScheme(c.url, {"https"}), c.https) << c.url;
    EXPECT_EQ(HTTPSFetch::hasScheme(c.url, {"http", "https"}), c.web) << c.url;
  }
}
