/*
 * Pins down the rules an update check rests on: when a version counts as newer, which feed address
 * is used, and which JSON texts decode to a feed. Each rule is a table of cases run through a
 * static function, so the cases do not depend on each other. Settings are kept in memory and feeds
 * are literal texts, so no server is needed.
 */
#include "Update/UpdateChecker.h"

#include <gtest/gtest.h>

#include "Update/UpdateFeed.h"
#include "platform/DefaultsStore.h"

using namespace quarn;

// Parts between dots compare as numbers from the left, and a part that is absent counts as 0:
// "1.10" beats "1.2" because 10 > 2, while "1.2.0" equals "1.2". One leading v of either case is
// dropped, so "vv2" leaves "v2", which reads 0. One plus sign is allowed, so "+2" reads 2 but
// "+-2" reads 0.
TEST(UpdateCheckerTest, VersionsCompareNumberByNumber) {
  struct Case {
    const char* candidate;
    const char* current;
    // Strictly newer: equal versions expect false in both directions.
    bool newer;
  };
  for (const Case& c : std::vector<Case>{
           {"1.10", "1.2", true},
           {"1.2", "1.10", false},
           {"1.2.0", "1.2", false},
           {"1.2", "1.2.0", false},
           {"v1.2", "1.2", false},
           {"V1.3", "1.2", true},
           {"v1.3", "V1.2", true},
           {"1.3-beta", "1.2", false},  // "3-beta" reads 0: 1.0
           {" 2.0 ", "1.9", true},
           {"\t2.0\t", "1.9", true},
           {"2..0", "1.9", true},
           {"1..2", "1.2", false},
           {"+2", "1", true},
           {"-1", "0", false},
           {"+-2", "1", false},
           {"99999999999999999999", "1", false},  // beyond 64 bits reads 0
           {"0.63.7", "0.63.6", true},
           {"", "0", false},
           {"vv2", "1", false},
           {"2\n", "1", false},  // a line break is not trimmed: "2\n" reads 0
       }) {
    EXPECT_EQ(UpdateChecker::isNewer(c.candidate, c.current), c.newer) << c.candidate << " against " << c.current;
  }
}

TEST(UpdateCheckerTest, TheFeedAddressIsTheSettingWheneverItIsAnAddress) {
  const std::string fallback = "https://built.in/appcast.json";
  struct Case {
    const char* name;
    nlohmann::json stored;  // null: not set
    std::string used;
  };
  for (const Case& c : std::vector<Case>{
           {"not set", nullptr, fallback},
           {"https", "https://feed.example.org/appcast.json", "https://feed.example.org/appcast.json"},
           {"capital scheme", "HTTPS://feed.example.org/a.json", "HTTPS://feed.example.org/a.json"},
           // Kept, so that the check refuses them with the HTTPS words.
           {"plain http", "http://feed.example.org/appcast.json", "http://feed.example.org/appcast.json"},
           {"a file", "file:///tmp/appcast.json", "file:///tmp/appcast.json"},
           {"not a URL", "feed example", fallback},
           {"not a text", 42, fallback},
       }) {
    // A new store for each case, so that no setting carries over to the next.
    auto defaults = JSONFileDefaultsStore::memoryOnly("test");
    // A null case leaves the key unset instead of storing a null under it.
    if (!c.stored.is_null()) defaults->set(UpdateChecker::kFeedURLKey, c.stored);
    EXPECT_EQ(UpdateChecker::feedURL(*defaults, fallback), c.used) << c.name;
  }
  EXPECT_EQ(UpdateChecker::defaultFeedURL(), "https://updates.quarn.invalid/appcast.json");
}

// Null counts as absent for the optional members, and unknown members such as "x" are ignored. A
// member of the wrong type refuses the whole feed. The size must be an integer that fits 64 signed
// bits: 18446744073709551615 is 2^64 - 1 and would turn into -1 if it were merely cast. A size of
// 0 and an address of "u" still decode, so judging them is left to later steps.
TEST(UpdateCheckerTest, AFeedDecodesOnlyWithItsRequiredTextsAndOptionalMembersOfTheirTypes) {
  struct Case {
    const char* json;
    std::optional<UpdateFeed> feed;
  };
  // The same 64 letters as in the literal of the second case.
  const std::string digest(64, 'a');
  for (const Case& c : std::vector<Case>{
           {R"({"version":"2.0","url":"https://x/p.tar.gz"})", UpdateFeed{"2.0", "https://x/p.tar.gz", {}, {}, {}}},
           {R"({"version":"2.0","url":"u","notes":"n","sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","size":12,"x":[1]})",
            UpdateFeed{"2.0", "u", "n", digest, 12}},
           {R"({"version":"2.0","url":"u","notes":null,"sha256":null,"size":null})", UpdateFeed{"2.0", "u", {}, {}, {}}},
           {R"({"version":"2.0","url":"u","size":0})", UpdateFeed{"2.0", "u", {}, {}, 0}},
           {R"({"version":"2.0"})", std::nullopt},
           {R"({"url":"u"})", std::nullopt},
           {R"({"version":2.0,"url":"u"})", std::nullopt},
           {R"({"version":"2.0","url":"u","size":"12"})", std::nullopt},
           {R"({"version":"2.0","url":"u","size":1.5})", std::nullopt},
           {R"({"version":"2.0","url":"u","size":18446744073709551615})", std::nullopt},
           {R"({"version":"2.0","url":"u","notes":7})", std::nullopt},
           {R"(["2.0","u"])", std::nullopt},
           {R"({"version":"2.0","url":"u")", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(UpdateFeed::decode(c.json), c.feed) << c.json;
  }
}
