#include "Encoding/Base64.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(Base64Test, EncodesWithPaddingAndRoundTripsEveryByte) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xfb\xff", "+/8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64::encode(toBytes(c.plain)), c.encoded);
    EXPECT_EQ(Base64::decode(c.encoded), toBytes(c.plain)) << c.encoded;
  }
  for (size_t length = 0; length < 70; ++length) {
    Bytes bytes = randomBytes(length, uint32_t(length + 1));
    EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes) << length;
  }
}

TEST(Base64Test, RejectsAnythingButTheStrictForm) {
  const char* invalid[] = {"Zg",       "Zg=",  "Zm9v!A==", "Zm9v YQ==", "Zm9v\nYQ==", "Zm9vYQ==\n",
                           "Zg==Zg==", "=Zg=", "Z===",     "Zm-_",      "Zm9v\r\n",   "===="};
  for (const char* text : invalid) EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
}
