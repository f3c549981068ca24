#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>

#include "App/BuildInfo.h"

namespace {

struct ProgramRun {
  std::string output;
  int status;
};

ProgramRun runQuarn(const std::string& arguments) {
  std::string command = std::string(QUARN_BINARY) + " " + arguments + " 2>/dev/null </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ProgramRun run{"", -1};
  if (!pipe) return run;
  std::array<char, 256> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(ProgramModesTest, VersionPrintsOneLineAndWinsOverEveryOtherMode) {
  for (const char* arguments : {"--version", "--agent --version", "somefile --version --export-icon out.png"}) {
    ProgramRun run = runQuarn(arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.output, quarn::BuildInfo::versionLine() + "\n") << arguments;
    EXPECT_TRUE(std::regex_match(run.output, std::regex("Quarn [0-9]+\\.[0-9]+\\.[0-9]+( \\([0-9a-f]+\\))?\n")))
        << run.output;
  }
}

TEST(ProgramModesTest, VersionLineCarriesTheCommitWhenKnown) {
  std::string line = quarn::BuildInfo::versionLine();
  if (auto commit = quarn::BuildInfo::buildCommit()) {
    EXPECT_EQ(line, "Quarn " + quarn::BuildInfo::appVersion() + " (" + *commit + ")");
  } else {
    EXPECT_EQ(line, "Quarn " + quarn::BuildInfo::appVersion());
  }
  EXPECT_EQ(quarn::BuildInfo::appVersion(), "0.63.6");
}

// `quarn --agent` runs on hosts that have neither Qt nor tree-sitter: the program may not need
// them, directly or through another library.
TEST(ProgramModesTest, TheProgramNeedsNeitherQtNorTreeSitter) {
  std::string command = std::string("ldd ") + QUARN_BINARY + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  std::array<char, 256> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) libraries.append(buffer.data(), n);
  ASSERT_EQ(::pclose(pipe), 0) << libraries;
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* forbidden : {"libtree-sitter", "libQt", "CGrammar"})
    EXPECT_EQ(libraries.find(forbidden), std::string::npos) << forbidden << " in\n" << libraries;
}
