#include "Project/WorkspaceSandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <future>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOutside = "path is outside the workspace";
constexpr const char* kBeyond = "(range beyond the first 4 MB of the file)";

// A workspace "proj" inside a temporary folder that also holds a secret, a sibling "proj2" and a
// folder outside; the workspace has files, links in and out, a FIFO and its own "etc/passwd".
class WorkspaceSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outer = fs::canonical(dir.path());
    root = outer / "proj";
    for (const fs::path& folder : {root / "sub", root / "etc", outer / "proj2", outer / "away"}) {
      fs::create_directories(folder);
    }
    writeFile(outer / "secret.txt", "secret\n");
    writeFile(outer / "proj2" / "x", "sibling\n");
    writeFile(outer / "away" / "b.txt", "away\n");
    writeFile(root / "a.txt", "one\ntwo\nthree\nfour\nfive");
    writeFile(root / "sub" / "b.txt", "bee\n");
    writeFile(root / "three.txt", "l1\nl2\nl3");
    writeFile(root / "final.txt", "x\ny\n");
    writeFile(root / "crlf.txt", "a\r\nb\r\n");
    writeFile(root / "etc" / "passwd", "the workspace's own\n");
    fs::create_symlink("a.txt", root / "inside-link");
    fs::create_symlink(outer / "secret.txt", root / "secret-link");
    fs::create_symlink("/etc/hostname", root / "hostname-link");
    fs::create_directory_symlink(outer, root / "up");
    fs::create_symlink("/nonexistent/file", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    reader.sandbox.root = root;
  }

  TempDir dir;
  fs::path outer;
  fs::path root;
  WorkspaceExcerptReader reader;
};

TEST_F(WorkspaceSandboxTest, OnlyFilesInsideTheWorkspaceAreRead) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", "one"},
      {"sub/../a.txt", "one"},
      {"./sub/./b.txt", "bee"},
      {"inside-link", "one"},                  // a link to a file inside is followed
      {"/etc/passwd", "the workspace's own"},  // appended to the root, never the system's file
      {"../secret.txt", kOutside},
      {"sub/../../secret.txt", kOutside},
      {"../proj2/x", kOutside},  // a sibling starting with the root's name
      {"secret-link", kOutside},
      // A link to a system file that is missing here dangles, and a dangling link is unreadable.
      {"hostname-link", fs::exists("/etc/hostname") ? kOutside : "Could not read hostname-link."},
      {"up/secret.txt", kOutside},
      {"up/proj/a.txt", "one"},  // leaves and comes back: the resolved file is inside
      {"/../../../../../../etc/hostname", kOutside},
      {std::string("a.txt\0../../secret.txt", 22), kOutside},
      {"missing.txt", "Could not read missing.txt."},
      {"../missing.txt", kOutside},
      {"dangling", "Could not read dangling."},
      {"bad\xFF.txt", "Could not read bad\xEF\xBF\xBD.txt."},  // repaired for the assistant
      {"sub", "Could not read sub."},
      {"", "Could not read ."},
      {"a.txt/..", "Could not read a.txt/..."},
      {"etc/passwd/", "the workspace's own"},
  };
  for (const Case& c : cases) EXPECT_EQ(reader.excerpt(c.path, 1, 1), c.expected) << c.path;
}

TEST_F(WorkspaceSandboxTest, ExcerptsAreLinesOfTheFile) {
  struct Case {
    const char* path;
    int64_t start;
    int64_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", 3, 2, "three\nfour"},
      {"a.txt", 0, 1, "one"},
      {"a.txt", 1, 1, "one"},
      {"a.txt", INT64_MIN, 2, "one\ntwo"},
      {"a.txt", 4, INT64_MAX, "four\nfive"},
      {"a.txt", 5, 3, "five"},
      {"a.txt", 1, 0, ""},
      {"a.txt", 1, -3, ""},
      {"a.txt", INT64_MAX, 1, kBeyond},
      {"three.txt", 10, 1, kBeyond},
      {"three.txt", 4, 1, kBeyond},
      {"three.txt", 10, 0, kBeyond},  // the range is checked before the count
      {"final.txt", 3, 1, ""},        // a final line feed gives an empty last line
      {"final.txt", 2, 5, "y\n"},
      {"final.txt", 4, 1, kBeyond},
      {"crlf.txt", 1, 2, "a\r\nb\r"},  // carriage returns stay in the lines
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.excerpt(c.path, c.start, c.count), c.expected) << c.path << " " << c.start << " " << c.count;
  }
}

TEST_F(WorkspaceSandboxTest, OnlyTheFirstBytesAreRead) {
  std::string big(WorkspaceExcerptReader::kDefaultMaxBytes - 4, 'a');
  big += "\ntail line\nnever read\n";
  writeFile(root / "big.txt", big);
  EXPECT_EQ(reader.excerpt("big.txt", 2, 5), "tai");
  EXPECT_EQ(reader.excerpt("big.txt", 3, 1), kBeyond);
  EXPECT_EQ(reader.excerpt("big.txt", 1, 1).size(), WorkspaceExcerptReader::kDefaultMaxBytes - 4);

  // A character cut at the limit is one replacement character.
  WorkspaceExcerptReader small = reader;
  small.maxBytes = 5;
  writeFile(root / "accent.txt", "ab\nc\xC3\xA9\nd");
  EXPECT_EQ(small.excerpt("accent.txt", 1, 5), "ab\nc\xEF\xBF\xBD");
  small.maxBytes = 0;
  EXPECT_EQ(small.excerpt("accent.txt", 1, 1), "");
  EXPECT_EQ(small.excerpt("accent.txt", 2, 1), kBeyond);
}

TEST_F(WorkspaceSandboxTest, AFifoAnswersAtOnce) {
  auto answer = std::async(std::launch::async, [&] { return reader.excerpt("fifo", 1, 1); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Free the reader before failing, so the test ends.
    const int writer = ::open((root / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    answer.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a FIFO blocked";
  }
  EXPECT_EQ(answer.get(), "Could not read fifo.");
}

TEST_F(WorkspaceSandboxTest, WhatIsOpenedIsCheckedNotOnlyWhatWasResolved) {
  const WorkspaceSandbox& sandbox = reader.sandbox;
  auto failure = [&](const fs::path& resolved) {
    const auto read = sandbox.readPrefix(resolved, 100);
    return std::holds_alternative<WorkspaceSandbox::ReadFailure>(read)
               ? std::optional(std::get<WorkspaceSandbox::ReadFailure>(read))
               : std::nullopt;
  };

  // The file becomes a link to outside after it was resolved.
  const auto file = sandbox.resolve("a.txt");
  ASSERT_EQ(file, root / "a.txt");
  fs::remove(root / "a.txt");
  fs::create_symlink(outer / "secret.txt", root / "a.txt");
  EXPECT_EQ(failure(*file), WorkspaceSandbox::ReadFailure::unreadable);

  // A folder on the way becomes a link to outside.
  const auto nested = sandbox.resolve("sub/b.txt");
  ASSERT_EQ(nested, root / "sub" / "b.txt");
  fs::rename(root / "sub", root / "sub-old");
  fs::create_directory_symlink(outer / "away", root / "sub");
  EXPECT_EQ(failure(*nested), WorkspaceSandbox::ReadFailure::outside);

  // The file becomes a FIFO.
  const auto three = sandbox.resolve("three.txt");
  ASSERT_TRUE(three);
  fs::remove(root / "three.txt");
  ASSERT_EQ(::mkfifo((root / "three.txt").c_str(), 0644), 0);
  EXPECT_EQ(failure(*three), WorkspaceSandbox::ReadFailure::unreadable);

  const auto read = sandbox.readPrefix(root / "final.txt", 100);
  ASSERT_TRUE(std::holds_alternative<Bytes>(read));
  EXPECT_EQ(toString(std::get<Bytes>(read)), "x\ny\n");
}

TEST_F(WorkspaceSandboxTest, AFileWithoutReadPermissionCannotBeRead) {
  for (const fs::path& path : {outer, root}) fs::permissions(path, fs::perms(0755));
  writeFile(root / "locked.txt", "private\n");
  fs::permissions(root / "locked.txt", fs::perms::none);
  const auto answer =
      runWithoutPrivileges([&] { return reader.excerpt("locked.txt", 1, 1) + "|" + reader.excerpt("a.txt", 1, 1); });
  ASSERT_TRUE(answer) << "could not run without privileges";
  EXPECT_EQ(*answer, "Could not read locked.txt.|one");
}

}  // namespace
