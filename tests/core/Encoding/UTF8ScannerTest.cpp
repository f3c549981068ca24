/*
 * Feeds a table of byte sequences to UTF8Scanner::malformedSequenceCount and compares the counts.
 * A sequence that the end of the input cuts short counts as nothing as long as its bytes are valid
 * so far. A broken one counts once.
 */
#include "Encoding/UTF8Scanner.h"

#include <gtest/gtest.h>

#include "Model/ByteRange.h"

using namespace quarn;

TEST(UTF8ScannerTest, CountsMalformedSequences) {
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t count;
  };
  // Example: in E2 82 C3 A9 the third byte breaks the sequence, which counts one. C3 is then
  // examined again as a lead and forms a valid pair with A9, so the total stays 1.
  const Case cases[] = {
      {"empty", {}, 0},
      {"ASCII", {'a', 'b', 'c'}, 0},
      {"valid two, three and four bytes", {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, 0},
      {"cut off at the very end", {'a', 0xE2, 0x82}, 0},
      {"lead alone at the end", {'a', 0xF0}, 0},
      {"lead and a non-continuation", {0xE2, 0x41}, 1},
      {"encoded surrogate counts once", {0xED, 0xA0, 0x80}, 1},
      {"beyond U+10FFFF counts once", {0xF4, 0x90, 0x80, 0x80}, 1},
      {"overlong E0", {0xE0, 0x80, 0x80}, 1},
      {"overlong F0", {0xF0, 0x80, 0x80, 0x80}, 1},
      {"C0 80 counts twice", {0xC0, 0x80}, 2},
      {"stray continuation", {'a', 0x80, 'b'}, 1},
      {"F5 and FF are never leads", {0xF5, 0xFF}, 2},
      {"break in the third byte, examined again", {0xE2, 0x82, 0xC3, 0xA9}, 1},
      {"break in the fourth byte of an out-of-range sequence counts once", {0xF4, 0x90, 0x80, 0x41}, 1},
      {"out-of-range and cut off at the end", {'a', 0xED, 0xA0}, 1},
      {"three lone bytes across an ASCII run", {'a', 0xFF, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xFF, 'x', 0xFF}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8Scanner::malformedSequenceCount(c.bytes), c.count) << c.name;
  }
}
