#pragma once
// Real files for tests: a private temporary folder removed afterwards, and generated content.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Model/ByteRange.h"

namespace quarn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view contents);
void writeFile(const std::filesystem::path& path, const Bytes& contents);
// Writes over the existing file in place, keeping its inode, with a modification time of its own:
// the file system's clock ticks more coarsely than a test writes.
void rewriteInPlace(const std::filesystem::path& path, std::string_view contents);
std::string readFile(const std::filesystem::path& path);
Bytes toBytes(std::string_view text);
std::string toString(const Bytes& bytes);

// Runs a shell command, returning its exit status (stdout and stderr go to the test's output).
int runShell(const std::string& command);
// Compresses the file with the real gzip program into output (gzip's own flags, "-6" by
// default, no name or time stored); fails the calling test when gzip fails.
void gzipFile(const std::filesystem::path& input, const std::filesystem::path& output, const std::string& flags = "-6");
// `count` lines of ten bytes, "line 0000\n" to "line 9999\n" and round again: a line's start is
// ten times its number.
std::string tenByteLines(int64_t count);
// Bytes of a fixed pseudo-random sequence (incompressible), the same for the same seed.
Bytes randomBytes(size_t count, uint32_t seed = 1);
// True when the test runs with root rights (permission tests then drop privileges or skip).
bool runningAsRoot();

}  // namespace quarn::test

#include <functional>
#include <optional>

namespace quarn::test {

// Runs the function in a child process that has dropped root rights to the user "nobody" (or the
// given user id, which need not have an account) and returns what it returned. Without root rights
// it runs in a child as the current user, so the test must have taken the rights away itself.
// Empty when the child could not be started.
std::optional<std::string> runWithoutPrivileges(const std::function<std::string()>& body, unsigned uid = 65534);

// Runs the function in a forked child and returns what it returned; empty when the child could
// not be started or did not exit normally (a crash, an uncaught exception).
std::optional<std::string> runInChild(const std::function<std::string()>& body);
// How the last child of runInChild ended when it returned nothing ("killed by signal 9", "threw
// std::bad_alloc"), for a test's failure message.
std::string lastChildEnd();

}  // namespace quarn::test
