/*
 * Checks how Host aliases are read from ssh config text, first on strings given straight to the
 * parser, then through the path derived from HOME on a real file in a temporary folder.
 */
#include "Remote/SSHConfig.h"

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(SSHConfigTest, HostAliasesAreTheHostWordsThatNameOneHost) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> hosts;
  };
  // Aliases keep their order of appearance and a repeat is dropped: web, db, then web again gives
  // web, db.
  const Case cases[] = {
      {"patterns, negations, a repeat and an indented comment",
       "Host web db\nhost=web\nHost *.example !bad ok?\n   # Host commented\n", {"web", "db"}},
      {"any case, blanks, tabs and = between the words",
       "  HOST\tbuild-7 =  alice@db\r\nHostName 10.0.0.1\nhosts not-this\n", {"build-7", "alice@db"}},
      {"only Host lines count", "Match host x\nUser y\n# Host z\n\nHost\n", {}},
      {"no line feed at the end", "Host last", {"last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SSHConfig::hosts(c.config), c.hosts);
  }
}

TEST(SSHConfigTest, TheUsersAliasesComeFromTheConfigInTheHomeFolder) {
  TempDir home;
  ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  EXPECT_EQ(SSHConfig::userConfigURL(), home / ".ssh" / "config");
  // A missing config yields an empty list, so this must run before the file is created below.
  EXPECT_TRUE(SSHConfig::userHosts().empty());  // no file
  std::filesystem::create_directory(home / ".ssh");
  writeFile(home / ".ssh" / "config", "Host quarn-test\n  HostName 127.0.0.1\nHost backup\n");
  EXPECT_EQ(SSHConfig::userHosts(), (std::vector<std::string>{"quarn-test", "backup"}));
}
