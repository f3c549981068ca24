#include "platform/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;
using quarn::test::writeFile;

TEST(RegularFileTest, ReadsTheWholeFileAndRefusesEverythingElseWithAReason) {
  TempDir dir;
  std::string large(200'000, 'x');  // more than one read
  large[199'999] = 'y';
  writeFile(dir / "large", large);
  int error = -1;
  EXPECT_EQ(readRegularFile(dir / "large", &error), large);
  EXPECT_EQ(error, 0);
  writeFile(dir / "empty", "");
  EXPECT_EQ(readRegularFile(dir / "empty"), "");

  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"missing", ENOENT}, Case{"folder", EISDIR}, Case{"pipe", EINVAL}}) {
    EXPECT_EQ(readRegularFile(dir / c.name, &error), std::nullopt) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(RegularFileTest, ALimitRefusesALargerFileButReadsOneOfExactlyItsSize) {
  TempDir dir;
  writeFile(dir / "fits", std::string(100'000, 'a'));
  writeFile(dir / "over", std::string(100'001, 'a'));
  int error = -1;
  EXPECT_EQ(readRegularFile(dir / "fits", 100'000, &error), std::string(100'000, 'a'));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(readRegularFile(dir / "over", 100'000, &error), std::nullopt);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(readRegularFile(dir / "over", 0, &error), std::nullopt);
  // A file whose size says nothing of its content (it reports 0) is held to the limit while read.
  EXPECT_EQ(readRegularFile("/proc/self/status", 10, &error), std::nullopt);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(readRegularFile(dir / "missing", 10, &error), std::nullopt);
  EXPECT_EQ(error, ENOENT);
}

TEST(RegularFileTest, APrefixReadStopsAtItsLimitWhateverTheFileHolds) {
  TempDir dir;
  std::string large(200'000, 'x');
  large[99'999] = 'y';
  writeFile(dir / "large", large);
  int error = -1;
  // Cut inside the second read, at a read's end, beyond the end, at nothing.
  for (size_t limit : {size_t(100'000), size_t(65'536), size_t(500'000), size_t(0)}) {
    EXPECT_EQ(readRegularFilePrefix(dir / "large", limit, &error), large.substr(0, limit)) << limit;
    EXPECT_EQ(error, 0);
  }
  // A file whose size says nothing of its content (it reports 0) is cut while read.
  auto status = readRegularFilePrefix("/proc/self/status", 10, &error);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size(), 10u);
  EXPECT_TRUE(status->starts_with("Name:\t"));
  EXPECT_EQ(readRegularFilePrefix(dir / "missing", 10, &error), std::nullopt);
  EXPECT_EQ(error, ENOENT);
}
