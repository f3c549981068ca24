#include "platform/DesktopOpener.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Dispatch.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A folder that PATH names alone, with an opener script in it when there is a body for one.
struct OpenerFolder {
  explicit OpenerFolder(const std::optional<std::string>& body) {
    std::filesystem::create_directories(bin);
    if (body) {
      writeFile(bin / "xdg-open", "#!/bin/sh\n" + *body + "\n");
      ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    environment.set("PATH", bin.string());
  }
  // What the opener answered, once it has.
  std::optional<std::string> openAndWait(const std::string& target) {
    bool done = false;
    std::optional<std::string> answer;
    DesktopOpener::open(target, [&](std::optional<std::string> failure) {
      done = true;
      answer = std::move(failure);
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    return answer;
  }

  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  ScopedEnvironment environment;
};

}  // namespace

// The opener in PATH gets the target as its one argument; its exit status says whether it opened
// it, in the terms of xdg-open's statuses.
TEST(DesktopOpenerTest, TheOpenersExitStatusSaysWhetherItOpenedTheTarget) {
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"printf '%s' \"$1\" > \"${0%/*}/asked\"", std::nullopt},  // PATH holds only its folder
      {std::nullopt, "No program that opens files (xdg-open) is installed."},
      {"exit 3", "No application to open it is set up on this system."},
      {"exit 4", "The application that opens it reported a failure."},
      {"exit 9", "xdg-open ended with status 9."},
      {"kill -9 $$", "xdg-open ended before it could open it."},
  };
  for (const Case& c : cases) {
    OpenerFolder folder(c.body);
    const std::string target = (folder.dir / "notes with spaces.md").string();
    EXPECT_EQ(folder.openAndWait(target), c.failure) << c.body.value_or("no opener");
    if (!c.failure) {
      EXPECT_EQ(readFile(folder.bin / "asked"), target);
    }
  }
}

// A file of that name that cannot run, and an entry that is not a full path, are passed over.
TEST(DesktopOpenerTest, OnlyAnExecutableFileInAFullPathFolderIsTheOpener) {
  TempDir dir;
  for (const char* folder : {"plain", "folder", "runs"}) std::filesystem::create_directories(dir / folder);
  writeFile(dir / "plain" / "xdg-open", "#!/bin/sh\n");
  std::filesystem::create_directories(dir / "folder" / "xdg-open");
  writeFile(dir / "runs" / "xdg-open", "#!/bin/sh\n");
  ::chmod((dir / "runs" / "xdg-open").c_str(), 0755);
  const std::string path =
      "relative::" + (dir / "plain").string() + ":" + (dir / "folder").string() + ":" + (dir / "runs").string();
  EXPECT_EQ(DesktopOpener::findInPath("xdg-open", path), (dir / "runs" / "xdg-open").string());
  EXPECT_EQ(DesktopOpener::findInPath("xdg-open", (dir / "plain").string()), std::nullopt);
  EXPECT_EQ(DesktopOpener::findInPath("xdg-open", ""), std::nullopt);
}
