/*
 * Feeds small byte samples to BinaryDetector::classify and checks the verdict on both sides of
 * each limit.
 */
#include "Detection/BinaryDetector.h"

#include <gtest/gtest.h>

#include "Model/ByteRange.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

TEST(BinaryDetectorTest, ClassifiesSamples) {
  struct Case {
    const char* name;
    Bytes sample;
    bool binary;
  };
  Bytes withNul = toBytes("plain text that goes on for a while");
  withNul[20] = 0;
  // The literals are split after some hex escapes because an escape swallows every hex digit that
  // follows, and a to f are hex digits. Three control bytes in ten are exactly 30 % and still
  // text; the fourth tips the sample over. For malformed sequences the step is from two to three.
  const Case cases[] = {
      {"empty", {}, false},
      {"text with tabs and line ends", toBytes("a\tb\r\nc\n"), false},
      {"a single zero byte", withNul, true},
      {"3 of 10 control bytes is not more than 30 %",
       toBytes("\x1B\x1B\x1B"
               "abcdefg"),
       false},
      {"4 of 10 control bytes",
       toBytes("\x1B\x0B\x0C\x1B"
               "abcdef"),
       true},
      {"7F and high bytes are not control bytes", {0x7F, 0x7F, 0x7F, 0x7F, 'a', 'b'}, false},
      {"two malformed sequences",
       toBytes("ab\xFF"
               "cd\xFF"
               "ef"),
       false},
      {"three malformed sequences",
       toBytes("ab\xFF"
               "cd\xFF"
               "ef\xFF"),
       true},
      {"valid UTF-8", toBytes("caf\xC3\xA9 \xE2\x82\xAC"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BinaryDetector::classify(c.sample), c.binary) << c.name;
  }
}
