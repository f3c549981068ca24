/*
 * Checks how FileIdentityReader describes a file by size, inode and modification time, and how
 * that identity is stored as JSON. Two identities of one path are compared before and after a
 * change, with the times set by hand so that a single property can differ. The stored form must
 * give back the same double, or an unchanged file would look modified.
 */
#include "Persistence/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {
// Leaves the access time alone. A failed ASSERT here returns from this helper, not from the
// calling test.
void setMTime(const std::filesystem::path& path, time_t seconds, long nanos) {
  timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
}  // namespace

TEST(FileIdentityTest, ReadsSizeInodeAndExactTime) {
  TempDir dir;
  // A missing file gives no identity, which differs from an empty file: that one has an identity
  // with size 0.
  EXPECT_EQ(FileIdentityReader::identity(dir / "missing"), std::nullopt);
  writeFile(dir / "empty", "");
  auto empty = FileIdentityReader::identity(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0);

  writeFile(dir / "f", "abc");
  setMTime(dir / "f", 1'700'000'000, 123'456'789);
  auto identity = FileIdentityReader::identity(dir / "f");
  ASSERT_TRUE(identity);
  struct stat status {};
  ::stat((dir / "f").c_str(), &status);
  EXPECT_EQ(identity->size, 3);
  EXPECT_EQ(identity->inode, status.st_ino);
  // Exact equality works because the expected value is rounded to a double in the same way, whole
  // seconds plus nanoseconds / 1e9.
  EXPECT_EQ(identity->mtimeSeconds, 1'700'000'000.0 + 123'456'789.0 / 1e9);
}

TEST(FileIdentityTest, AnyChangeOfTheFileChangesTheIdentity) {
  TempDir dir;
  writeFile(dir / "f", "abc");
  setMTime(dir / "f", 1'700'000'000, 0);
  auto before = FileIdentityReader::identity(dir / "f");

  // Same size, a millisecond later. (Times are doubles: differences below about a quarter of a
  // microsecond at present-day times do not show.)
  writeFile(dir / "f", "xyz");
  setMTime(dir / "f", 1'700'000'000, 1'000'000);
  EXPECT_NE(FileIdentityReader::identity(dir / "f"), before);

  // Replaced by rename with equal size and time: only the inode differs.
  writeFile(dir / "f", "abc");
  setMTime(dir / "f", 1'700'000'000, 0);
  auto original = FileIdentityReader::identity(dir / "f");
  // The second file is made while the first still exists, so the two cannot share an inode.
  writeFile(dir / "g", "abc");
  setMTime(dir / "g", 1'700'000'000, 0);
  std::filesystem::rename(dir / "g", dir / "f");
  auto replaced = FileIdentityReader::identity(dir / "f");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size, original->size);
  EXPECT_EQ(replaced->mtimeSeconds, original->mtimeSeconds);
  EXPECT_NE(replaced, original);
}

TEST(FileIdentityTest, SymbolicLinkGivesTheTargetsIdentity) {
  TempDir dir;
  writeFile(dir / "target", "abc");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(FileIdentityReader::identity(dir / "link"), FileIdentityReader::identity(dir / "target"));
}

TEST(FileIdentityTest, EncodedFormRoundTripsExactly) {
  // The nearest double to this time prints as 1733000000.1234567, the shortest digits that read
  // back as the same value.
  FileIdentity identity{123, 9'876'543'210'123ull, 1'733'000'000.123456789};
  nlohmann::ordered_json json = identity;
  EXPECT_EQ(json.dump(), R"({"size":123,"inode":9876543210123,"mtimeSeconds":1733000000.1234567})");
  EXPECT_EQ(nlohmann::json::parse(json.dump()).get<FileIdentity>(), identity);

  nlohmann::json missing = nlohmann::json::parse(R"({"size": 1, "mtimeSeconds": 2.5})");
  // An absent inode is an error and is not filled in with a default.
  EXPECT_THROW(missing.get<FileIdentity>(), nlohmann::json::exception);
}
