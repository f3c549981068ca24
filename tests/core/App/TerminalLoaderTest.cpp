/*
 * Checks how a TerminalLoader picks a shared library from a list of folders, and what its calls do
 * when the library or one of its entry points is absent. The fixture copies fake libraries into
 * folders of a temporary root and wraps the list in a callback that counts searches. The tests
 * judge the loader by the text it returns for a token, the file it reports as loaded and that
 * count. The last one loads the built program's own library in a child process.
 */
#include "App/TerminalLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "App/QuarnResources.h"
#include "TestProgramPaths.h"
#include "support/TestFiles.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Folders of a temporary root, each holding what a test puts there under the library's name.
class TerminalLoaderTest : public ::testing::Test {
 protected:
  fs::path folder(const std::string& name) {
    fs::path path = root_ / name;
    fs::create_directories(path);
    return path;
  }

  fs::path withLibrary(const std::string& name, const fs::path& library) {
    fs::path path = folder(name);
    // copy_file throws when the target exists, so a folder name can take a library once per test.
    fs::copy_file(library, path / TerminalLoader::kLibraryFileName);
    return path;
  }

  // A loader over the folders that counts how often it asks for them.
  TerminalLoader loader(std::vector<fs::path> folders) {
    // The list is captured by value because the parameter is gone once this function returns. The
    // counter lives in the fixture, so the loader must not outlive the test.
    return TerminalLoader([this, folders] {
      ++searches_;
      return folders;
    });
  }

  static std::string log(TerminalLoader& loader, void* token) { return loader.text(token).value_or("(no text)"); }

  test::TempDir root_;
  int searches_ = 0;
};

TEST_F(TerminalLoaderTest, TheFirstFolderWhoseLibraryOpensWins) {
  fs::path empty = folder("empty");
  fs::path garbage = folder("garbage");
  test::writeFile(garbage / TerminalLoader::kLibraryFileName, "not a library");
  fs::path full = withLibrary("full", QUARN_FAKE_TERMINAL_FULL);
  fs::path later = withLibrary("later", QUARN_FAKE_TERMINAL_MAKE_ONLY);

  // One folder has no file, the next a file that does not open. The make-only fake in the last
  // gives no text, so the log below also shows that it was not chosen.
  TerminalLoader terminals = loader({empty, garbage, full, later});
  std::optional<TerminalLoader::Terminal> terminal = terminals.makeTerminal("xterm", fs::path("/srv/work"));
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->view, terminal->token);
  EXPECT_EQ(terminals.loadedFile(), full / TerminalLoader::kLibraryFileName);

  // Each colour has four components but the log holds nine numbers: the fourth ones, 1, 0.5 and 1,
  // are left out.
  terminals.setColors(terminal->token, {0.25, 0.5, 0.75, 1}, {1, 1, 1, 0.5}, {0, 0.125, 1, 1});
  // This fake gives both terminals one token, so a single log collects the calls in order.
  EXPECT_EQ(terminals.makeTerminal("vt100", std::nullopt)->token, terminal->token);
  terminals.release(terminal->token);
  EXPECT_EQ(log(terminals, terminal->token),
            "full\n"
            "make xterm /srv/work\n"
            "colors 0.25 0.5 0.75 1 1 1 0 0.125 1\n"
            "make vt100 (none)\n"
            "release\n");
  EXPECT_EQ(searches_, 1);
}

TEST_F(TerminalLoaderTest, MissingEntryPointsMakeTheirOperationsDoNothing) {
  struct Case {
    const char* name;
    const char* library;
    bool makes;
    bool texts;
  };
  const std::vector<Case> cases = {
      {"no make", QUARN_FAKE_TERMINAL_NO_MAKE, false, true},
      {"make fails", QUARN_FAKE_TERMINAL_MAKE_FAILS, false, true},
      {"make only", QUARN_FAKE_TERMINAL_MAKE_ONLY, true, false},
  };
  for (const Case& c : cases) {
    TerminalLoader terminals = loader({withLibrary(c.name, c.library)});
    int token = 0;
    EXPECT_EQ(terminals.makeTerminal("xterm", std::nullopt).has_value(), c.makes) << c.name;
    terminals.setColors(&token, {}, {}, {});
    terminals.release(&token);
    EXPECT_EQ(terminals.text(&token).has_value(), c.texts) << c.name;
    // A library that opens stays the loaded one even when its make is absent or fails.
    EXPECT_TRUE(terminals.loadedFile()) << c.name;
  }
}

TEST_F(TerminalLoaderTest, ALibraryThatIsNotThereIsNotLookedForAgain) {
  fs::path first = folder("first");
  fs::path second = folder("second");
  // Relative folders name whatever the working directory holds, and are passed over.
  fs::path relative = fs::relative(withLibrary("relative", QUARN_FAKE_TERMINAL_FULL), fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  TerminalLoader terminals = loader({relative, first, second});
  EXPECT_FALSE(terminals.makeTerminal("xterm", std::nullopt));
  EXPECT_FALSE(terminals.loadedFile());

  // The library that appears later is not found: the program searched once.
  fs::copy_file(QUARN_FAKE_TERMINAL_FULL, second / TerminalLoader::kLibraryFileName);
  EXPECT_FALSE(terminals.makeTerminal("xterm", std::nullopt));
  EXPECT_FALSE(terminals.text(nullptr));
  EXPECT_EQ(searches_, 1);
}

TEST_F(TerminalLoaderTest, TheBuildPutsTheRealLibraryBesideTheProgram) {
  fs::path program = QUARN_BINARY;
  // In a child: the library brings the interface toolkit into the process.
  std::optional<std::string> outcome = test::runInChild([&] {
    TerminalLoader terminals(
        [&] { return QuarnResources::nativeLibraryDirectories(program, QuarnResources::findBundle(program)); });
    // Without the interface running it makes no terminal, and says so with a null.
    bool made = terminals.makeTerminal("xterm-256color", std::nullopt).has_value();
    // A missing library would also give no terminal, so the file goes into the result to tell the
    // two apart.
    std::optional<fs::path> file = terminals.loadedFile();
    return (file ? file->string() : "(none)") + (made ? " made" : " none");
  });
  EXPECT_EQ(outcome, (program.parent_path() / "libQuarnTerminal.so").string() + " none");
}

}  // namespace
}  // namespace quarn
