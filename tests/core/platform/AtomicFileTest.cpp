/*
 * Checks the two whole-file writes, one replacing and one refusing a taken name, where an empty
 * result means success and a string gives the reason for failure.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

TEST(AtomicFileTest, ReplacingWritesTheWholeFileOverTheOld) {
  TempDir dir;
  writeFile(dir / "a.json", "old");
  EXPECT_EQ(writeFileAtomically(dir / "a.json", "new contents"), std::nullopt);
  EXPECT_EQ(readFile(dir / "a.json"), "new contents");
  // A single entry shows that no staging file stays beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFileTest, CreatingRefusesEveryNameThatIsTaken) {
  TempDir dir;
  EXPECT_EQ(createFileAtomically(dir / "new.json", "first"), std::nullopt);
  EXPECT_EQ(readFile(dir / "new.json"), "first");

  // The refusal must also leave the first contents intact.
  auto refused = createFileAtomically(dir / "new.json", "second");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "rename failed: File exists");
  EXPECT_EQ(readFile(dir / "new.json"), "first");

  // A dangling link is a taken name too, and is never followed.
  std::filesystem::create_symlink(dir / "target", dir / "link.json");
  EXPECT_TRUE(createFileAtomically(dir / "link.json", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
  // Nothing staged is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  // A missing parent folder is reported as a failure, not created.
  EXPECT_TRUE(createFileAtomically(dir / "missing" / "x.json", "x"));
}
