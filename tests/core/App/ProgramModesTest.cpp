// The built program run as a child: its modes, their output and exit statuses, what it links, and
// a copy of it that has no application library beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "App/BuildInfo.h"
#include "TestProgramPaths.h"
#include "support/CommandOutput.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using quarn::test::commandOutput;
using quarn::test::readFile;
using quarn::test::TempDir;

namespace {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the program in `folder` with standard input empty and no display in the environment.
ProgramRun run(const fs::path& program, const std::string& arguments, const fs::path& folder) {
  std::string command = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                        program.string() + "' " + arguments + " >.out 2>.err </dev/null";
  int status = std::system(command.c_str());
  ProgramRun result{readFile(folder / ".out"), readFile(folder / ".err"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  fs::remove(folder / ".out");
  fs::remove(folder / ".err");
  return result;
}

// Width and height from a PNG's header chunk; nothing when the file is not a PNG.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const fs::path& file) {
  std::string bytes = readFile(file);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return std::nullopt;
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[at + i]);
    return value;
  };
  return std::pair{word(16), word(20)};
}

const std::string kVersion = quarn::BuildInfo::versionLine() + "\n";
const std::string kUsage = "usage: quarn --export-icon <output.png>\n";

struct ModeCase {
  std::string arguments;
  std::string out;
  std::string err;
  int status;
};

// The modes the program decides without its application library.
const std::vector<ModeCase> kProgramModes = {
    {"--version", kVersion, "", 0},
    {"--agent --version", kVersion, "", 0},
    {"somefile --version --export-icon out.png", kVersion, "", 0},
    {"--export-icon", "", kUsage, 1},
    {"--export-icon --agent", "", kUsage, 1},
    {"--agent --export-icon", "", kUsage, 1},
    {"--export-icon --version-less", "", kUsage, 1},
    // The agent answers nothing on an input that is empty, and says nothing on standard error.
    {"--agent", "", "", 0},
    // The guard of a shell command reads no option after its mode, and without the run's socket it
    // starts nothing.
    {"--command-guard --version", "", "", 2},
    {"--command-guard 300 '' /bin/sh -c 'echo started'", "", "", 2},
};

}  // namespace

TEST(ProgramModesTest, ModesOutputsAndExitStatuses) {
  TempDir folder;
  for (const ModeCase& mode : kProgramModes) {
    ProgramRun result = run(QUARN_BINARY, mode.arguments, folder.path());
    EXPECT_EQ(result.out, mode.out) << mode.arguments;
    EXPECT_EQ(result.err, mode.err) << mode.arguments;
    EXPECT_EQ(result.status, mode.status) << mode.arguments;
  }
  EXPECT_FALSE(fs::exists(folder / "out.png"));
  EXPECT_TRUE(std::regex_match(kVersion, std::regex("Quarn [0-9]+\\.[0-9]+\\.[0-9]+( \\([0-9a-f]+\\))?\n")));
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

#ifdef QUARN_HAS_APP
TEST(ProgramModesTest, IconExportWritesA1024PixelPNGWithoutADisplay) {
  TempDir folder;
  // Relative to the current folder; the first of two exports wins.
  ProgramRun result = run(QUARN_BINARY, "--export-icon a.png --export-icon b.png", folder.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(pngSize(folder / "a.png"), (std::pair<uint32_t, uint32_t>{1024, 1024}));
  EXPECT_FALSE(fs::exists(folder / "b.png"));

  // An existing file is replaced.
  quarn::test::writeFile(folder / "a.png", "old");
  EXPECT_EQ(run(QUARN_BINARY, "--export-icon a.png", folder.path()).status, 0);
  EXPECT_EQ(pngSize(folder / "a.png"), (std::pair<uint32_t, uint32_t>{1024, 1024}));

  // A folder that does not exist: one line on standard error, nothing written.
  result = run(QUARN_BINARY, "--export-icon missing/out.png", folder.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.err.find("missing/out.png"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(ProgramModesTest, IconExportIntoAnUnwritableFolderFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TempDir folder;
  fs::create_directory(folder / "locked");
  fs::permissions(folder / "locked", fs::perms::owner_all);
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  std::string command = "cd '" + folder.path().string() +
                        "' && env -u DISPLAY setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                        std::string(QUARN_BINARY) + "' --export-icon locked/out.png 2>&1 >/dev/null; echo status=$?";
  std::string output = commandOutput(command);
  EXPECT_NE(output.find("status=1"), std::string::npos) << output;
  EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(folder / "locked/out.png"));
}

// The application library exports its entry point and nothing else.
TEST(ProgramModesTest, TheApplicationLibraryExportsOnlyItsEntryPoint) {
  fs::path library = fs::path(QUARN_BINARY).parent_path() / "libquarn_app.so";
  std::string symbols = commandOutput("nm -D --defined-only '" + library.string() + "' 2>&1");
  std::set<std::string> names;
  std::regex line("[0-9a-f]+ [A-Za-z] (\\S+)");
  for (std::sregex_iterator it(symbols.begin(), symbols.end(), line), end; it != end; ++it) names.insert((*it)[1]);
  EXPECT_EQ(names, std::set<std::string>{"quarn_app_main"}) << symbols;
}
#endif

// `quarn --agent` runs on hosts that have neither Qt nor tree-sitter: the program needs only the C
// and C++ runtime, zlib and ICU, directly or through another library.
TEST(ProgramModesTest, TheProgramNeedsOnlyTheRuntimeZlibAndICU) {
  std::string dynamic = commandOutput(std::string("readelf -d '") + QUARN_BINARY + "'");
  std::regex needed("\\(NEEDED\\)[^\\[]*\\[([^\\]]+)\\]");
  // The sanitized build's program carries the sanitizers' runtimes too.
#ifdef __SANITIZE_ADDRESS__
  const std::string runtimes = "|libasan|libubsan";
#else
  const std::string runtimes;
#endif
  std::regex allowed("(libc|libm|libstdc\\+\\+|libgcc_s|libz|libicu(uc|i18n|data)" + runtimes + ")\\.so\\.[0-9.]+");
  int count = 0;
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed), end; it != end; ++it, ++count)
    EXPECT_TRUE(std::regex_match((*it)[1].str(), allowed)) << (*it)[1];
  EXPECT_GT(count, 0) << dynamic;

  std::string libraries = commandOutput(std::string("ldd '") + QUARN_BINARY + "' 2>&1");
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* forbidden :
       {"libtree-sitter", "libQt", "CGrammar", "libsqlite", "libcurl", "libssl", "libcrypto", "libsecret", "quarn_app"})
    EXPECT_EQ(libraries.find(forbidden), std::string::npos) << forbidden << " in\n" << libraries;
}

// A program copied to a host without the application library still answers everything that does
// not need a window, and says why it cannot open one.
TEST(ProgramModesTest, ACopyWithoutTheApplicationLibrary) {
  TempDir folder;
  fs::copy_file(QUARN_BINARY, folder / "quarn");
  for (const ModeCase& mode : kProgramModes) {
    ProgramRun result = run(folder / "quarn", mode.arguments, folder.path());
    EXPECT_EQ(result.out, mode.out) << mode.arguments;
    EXPECT_EQ(result.err, mode.err) << mode.arguments;
    EXPECT_EQ(result.status, mode.status) << mode.arguments;
  }
  for (const char* arguments : {"", "somefile.txt", "--export-icon out.png"}) {
    ProgramRun result = run(folder / "quarn", arguments, folder.path());
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_NE(result.err.find((folder / "libquarn_app.so").string()), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(folder / "out.png"));
}
