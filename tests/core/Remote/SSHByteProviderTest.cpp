#include "Remote/SSHByteProvider.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

TEST(SSHClientTest, APathIsOneSingleQuotedWordOfTheRemoteShell) {
  struct Case {
    std::string path, word;
  };
  for (const Case& c : {Case{"/srv/a.txt", "'/srv/a.txt'"}, Case{"O'Brien.txt", "'O'\\''Brien.txt'"},
                        Case{"$(rm -rf ~) `x` \"q\"", "'$(rm -rf ~) `x` \"q\"'"}, Case{"a\nb", "'a\nb'"},
                        Case{"", "''"}}) {
    EXPECT_EQ(SSHClient::shellQuoted(c.path), c.word) << c.path;
  }
}

namespace {

// A stand-in for ssh: a shell script that prints its arguments, reads its input and ends as told.
std::string standIn(const TempDir& dir, const std::string& body) {
  const auto script = dir / "ssh";
  writeFile(script, "#!/bin/sh\n" + body + "\n");
  ::chmod(script.c_str(), 0755);
  return script.string();
}

}  // namespace

TEST(SSHByteProviderTest, SpawnSSHAnswersTheOutputOfACommandThatSucceeds) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {"success: every argument arrives as one word", "printf '%s|' \"$@\"", "-o|x y|two\nlines|"},
      {"nothing printed", "exit 0", ""},
      // The command's input is empty, never the program's own.
      {"input", "cat; echo done", "done\n"},
      {"a failure", "echo partial; exit 255", std::nullopt},
      {"killed", "kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Bytes> output = SSHByteProvider::spawnSSH({"-o", "x y", "two\nlines"}, standIn(dir, c.body));
    EXPECT_EQ(output ? std::optional(toString(*output)) : std::nullopt, c.output);
  }
  EXPECT_EQ(SSHByteProvider::spawnSSH({"x"}, (dir / "missing").string()), std::nullopt);
}

TEST(SSHByteProviderTest, ACommandPastItsLimitOrPrintingWithoutEndIsEnded) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
  };
  for (const Case& c : {Case{"silent", "sleep 30"}, Case{"endless output", "exec yes"},
                        Case{"output closed, still running", "exec >&-; sleep 30"}}) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SSHByteProvider::spawnSSH({}, standIn(dir, c.body), 500ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}
