/*
 * Checks the two directions between a host with a path and an ssh URL: `url` percent-encodes,
 * `components` decodes and refuses what is malformed. Tables fix the exact text each way, and a
 * final round trip shows that nothing is lost between them.
 */
#include "Remote/RemoteURL.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(RemoteURLTest, HostAndPathArePercentEncoded) {
  struct Case {
    std::string host, path;
    std::optional<std::string> url;
  };
  // A path without a leading slash gains one, and an empty path becomes "/". In a host, "@" and
  // ":" are encoded, so "h:22" gives "h%3A22" and is kept as one name. An empty host has no URL.
  const Case cases[] = {
      {"server", "var/log/a b.txt", "ssh://server/var/log/a%20b.txt"},
      {"user@host", "/x", "ssh://user%40host/x"},
      {"db.example-1_~", "/", "ssh://db.example-1_~/"},
      {"h", "", "ssh://h/"},
      {"h", "/a-._~!$&'()*+,;=:@/b", "ssh://h/a-._~!$&'()*+,;=:@/b"},
      {"h", "/caf\xC3\xA9?#%[]\"", "ssh://h/caf%C3%A9%3F%23%25%5B%5D%22"},
      {"h", std::string("/a\xFF\x01", 4), "ssh://h/a%FF%01"},
      {"h:22", "/x", "ssh://h%3A22/x"},
      {"", "/x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = RemoteURL::url(c.host, c.path);
    EXPECT_EQ(url ? std::optional(url->native()) : std::nullopt, c.url) << c.host << " " << c.path;
  }
}

TEST(RemoteURLTest, ComponentsComeBackDecoded) {
  using C = RemoteURL::Components;
  struct Case {
    std::string url;
    std::optional<C> components;
  };
  const Case cases[] = {
      {"ssh://server/var/log/a%20b.txt", C{"server", "/var/log/a b.txt"}},
      {"ssh://user%40host/x", C{"user@host", "/x"}},
      {"ssh://server", C{"server", "/"}},
      {"ssh://server/", C{"server", "/"}},
      {"ssh://h/a?query#fragment", C{"h", "/a"}},
      {"ssh://h/%e2%82%ac", C{"h", "/\xE2\x82\xAC"}},
      {"http://server/x", std::nullopt},
      {"SSH://server/x", std::nullopt},
      {"ssh:/server/x", std::nullopt},  // what a path's normalisation makes of an ssh URL
      {"ssh:///x", std::nullopt},
      {"ssh://", std::nullopt},
      {"/var/log/a", std::nullopt},
      {"ssh://h/a%2", std::nullopt},
      {"ssh://h/a%zz", std::nullopt},
      {"ssh://h/a b", std::nullopt},
      {"ssh://h\xC3\xA9/a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteURL::components(c.url), c.components) << c.url;

  // Whatever a host and path hold, the URL gives them back, also through a path object.
  std::string everyByte = "/";
  // The counter is an int because an unsigned char would wrap before reaching 256. Zero is left
  // out; "/", "%" and "?" are among the 255 bytes added.
  for (int b = 1; b < 256; ++b) everyByte.push_back(char(b));
  for (const auto& [host, path] : std::vector<std::pair<std::string, std::string>>{
           {"alice@build-7", "/home/alice/it's \"quoted\".txt"}, {"h\xC3\xA9", everyByte}, {"x", "/a//b/"}}) {
    auto url = RemoteURL::url(host, path);
    ASSERT_TRUE(url);
    EXPECT_EQ(RemoteURL::components(*url), (C{host, path}));
  }
}
