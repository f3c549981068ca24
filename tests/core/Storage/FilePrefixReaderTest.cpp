/*
 * Checks that the prefix reader returns no more than the limit and that it tells a missing file,
 * which gives nullopt, from one that opens but has nothing to read, which gives empty bytes.
 */
#include "Storage/FilePrefixReader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(FilePrefixReaderTest, ReadsUpToTheLimit) {
  TempDir dir;
  writeFile(dir / "f", "0123456789");
  writeFile(dir / "empty", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  FileHandlePrefixReader reader;
  EXPECT_EQ(reader.prefix(dir / "f", 4), toBytes("0123"));
  EXPECT_EQ(reader.prefix(dir / "f", 100), toBytes("0123456789"));
  EXPECT_EQ(reader.prefix(dir / "empty", 100), Bytes{});
  EXPECT_EQ(reader.prefix(dir / "missing", 100), std::nullopt);
  EXPECT_EQ(reader.prefix(dir / "fifo", 100), Bytes{});  // answers at once instead of waiting for a writer
}
