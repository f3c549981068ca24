#include "Encoding/RegularExpression.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace {

std::vector<ByteRange> all(std::string_view pattern, std::string_view text, bool caseInsensitive = false) {
  auto regex = RegularExpression::compile(pattern, caseInsensitive);
  if (!regex) {
    ADD_FAILURE() << "does not compile: " << pattern;
    return {};
  }
  return regex->matches(RegexSubject(text)).value_or(std::vector<ByteRange>{{-1, -1}});
}

}  // namespace

TEST(RegularExpressionTest, MatchesAreUTF8Ranges) {
  struct Case {
    const char* pattern;
    std::string text;
    bool caseInsensitive;
    std::vector<ByteRange> expected;
  };
  const Case cases[] = {
      {"b+", "abbcb", false, {{1, 3}, {4, 5}}},
      // Two-, three- and four-byte characters before and inside the matches; the last one is a
      // surrogate pair in the matcher's UTF-16.
      {"x.", "\u00e9x\u20acx\U0001F600x", false, {{2, 6}, {6, 11}}},
      {"\U0001F600+", "a\U0001F600\U0001F600b", false, {{1, 9}}},
      {"(?<=\\$)[0-9]+", "$12 and 34", false, {{1, 3}}},  // look-behind
      {"error", "Error ERROR error", true, {{0, 5}, {6, 11}, {12, 17}}},
      {"error", "Error ERROR error", false, {{12, 17}}},
      {"a*", "ba", false, {{0, 0}, {1, 2}, {2, 2}}},  // empty matches are reported too
      {"x", "", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all(c.pattern, c.text, c.caseInsensitive), c.expected) << c.pattern << " over " << c.text;
  }
  // Invalid UTF-8 is matched as one U+FFFD per maximal bad sequence, offsets still in the bytes given.
  EXPECT_EQ(all("\uFFFDb",
                "a\xff"
                "b"),
            (std::vector<ByteRange>{{1, 3}}));
  EXPECT_EQ(all("\uFFFD.",
                "a\xe2\x82"
                "b\xe2\x82\xac"),
            (std::vector<ByteRange>{{1, 4}}));
}

TEST(RegularExpressionTest, RegionsBoundTheMatchesNotWhatTheyLookAt) {
  auto regex = RegularExpression::compile("(?<![0-9])[0-9]{2}\\b");
  ASSERT_TRUE(regex);
  const RegexSubject subject("12 345 67x 89");
  const std::vector<UnitRange> regions{{0, 2}, {4, 6}, {7, 9}, {11, 13}};
  // The look-behind sees the "3" before "45", and the word boundary the letter after "67".
  EXPECT_EQ(regex->matches(subject, regions), (std::vector<ByteRange>{{0, 2}, {11, 13}}));
  EXPECT_EQ(regex->matches(subject, std::span<const UnitRange>()), (std::vector<ByteRange>{}));
}

TEST(RegularExpressionTest, PatternsThatDoNotCompileGiveNothing) {
  for (const char* pattern : {"(", "a{2,1}", "[z-a]", "(?<=a+)b"}) {
    EXPECT_FALSE(RegularExpression::compile(pattern)) << pattern;
  }
}

TEST(RegularExpressionTest, CatastrophicBacktrackingStopsAtTheLimits) {
  auto regex = RegularExpression::compile("(a+)+$");
  ASSERT_TRUE(regex);
  // Linear when the text ends in "a"; exponential when it does not, which the step limit stops.
  EXPECT_EQ(regex->matches(RegexSubject(std::string(65'536, 'a'))), (std::vector<ByteRange>{{0, 65'536}}));
  EXPECT_EQ(regex->matches(RegexSubject(std::string(262'144, 'a') + "!")), std::nullopt);
  EXPECT_EQ(regex->matches(RegexSubject(std::string(40, 'a') + "!")), std::nullopt);
  // The next run starts with a fresh count.
  EXPECT_EQ(regex->matches(RegexSubject("aa")), (std::vector<ByteRange>{{0, 2}}));

  // A pattern that is linear in the text finishes a full window of log lines, however many matches
  // and backtracking states it has.
  std::string lines;
  for (int n = 0; lines.size() < 262'144; ++n) {
    lines += "2024-05-01 12:00:00 INFO worker-" + std::to_string(n) +
             " user=bob@example.com id=" + std::to_string(n * 7) + " handled in 12ms status=ok path=/api/v1/items\n";
  }
  const RegexSubject window(std::string_view(lines).substr(0, 262'144));
  for (const char* linear : {".*ok", "\\w+@\\w+\\.com", "[a-z]+=\\S+", "\\b\\w+\\b", "(?<=id=)[0-9]+"}) {
    auto found = RegularExpression::compile(linear)->matches(window);
    ASSERT_TRUE(found) << linear;
    EXPECT_GT(found->size(), 2000u) << linear;
  }

  // Deep backtracking state is bounded too.
  auto nested = RegularExpression::compile("(?:(a)|b)*c");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->matches(RegexSubject(std::string(200'000, 'a') + "c"), {.time = 1000, .stackBytes = 4096}),
            std::nullopt);
}
