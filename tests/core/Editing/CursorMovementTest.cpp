/*
 * Checks that a line's length is its byte count without a closing LF or CR LF, and zero for a line
 * outside the document, however the bytes are split up.
 */
#include "Editing/CursorMovement.h"

#include <gtest/gtest.h>

#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;

TEST(CursorMovementTest, RawLineLengthLeavesOutTheTerminator) {
  struct Case {
    const char* text;
    int64_t line;
    int64_t expected;
  };
  const Case cases[] = {
      {"abc\r\nxy", 0, 3}, {"abc\nxy", 0, 3}, {"x\nabc\r", 1, 4},  // a lone CR at the end is content
      {"abc\n", 1, 0},     {"abc\n", -1, 0},  {"abc", 5, 0},      {"\r\n\r\n", 1, 0},
      {"a\rb\n", 0, 3},    {"", 0, 0},        {"abc", 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorMovement::rawLineLength(c.line, *quarn::test::openIndexed(c.text)), c.expected)
        << c.text << " line " << c.line;
    EXPECT_EQ(CursorMovement::rawLineLength(c.line, *quarn::test::openFragmented(c.text)), c.expected)
        << c.text << " line " << c.line << " in pieces";
  }
}

TEST(CursorMovementTest, AnUnreadableTerminatorIsNone) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  auto buffer = quarn::test::openProbed(quarn::test::toBytes("abc\ndef"), probe);
  probe->failFrom = 3;
  EXPECT_EQ(CursorMovement::rawLineLength(0, *buffer), 4);
}
