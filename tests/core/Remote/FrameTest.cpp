/*
 * Pins the agent's wire format in both directions: a four-byte length, highest byte first,
 * followed by a JSON envelope. Typed requests and responses are encoded and compared with literal
 * text, then decoded and compared with the original values. The later tests work one layer down,
 * feeding framed bytes to a decoder in pieces and watching what it returns, what it keeps buffered
 * and when it reports an error. Random tests use fixed seeds, so a failure repeats on the next
 * run.
 */
#include "Remote/Frame.h"

#include <gtest/gtest.h>

#include <random>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The body need not be JSON: framing looks at its length alone. Because this goes through the real
// encoder, the decoder tests below rely on the header bytes pinned in the first test.
Bytes frameBytes(std::string_view body) {
  std::string frame = Frame::encodeBodyChecked(body, Frame::kMaxBodyBytes);
  return Bytes(frame.begin(), frame.end());
}

// A length with no body behind it, for sizes too large to build. Each cast keeps the low eight
// bits, so 268,435,457 (0x10000001) becomes 10 00 00 01.
Bytes header(uint32_t length) {
  return {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

// An empty result means the body was accepted. Only AgentDecodingError is caught, so an exception
// of another type escapes and fails the calling test.
std::string decodeRequestError(std::string_view body) {
  try {
    AgentJSON::decodeRequestEnvelope(toBytes(body));
  } catch (const AgentDecodingError& error) {
    return error.what();
  }
  return "";
}

}  // namespace

TEST(FrameTest, FirstPingAndItsAnswerAreTheDocumentedBytes) {
  std::string ping = Frame::encodeChecked(RequestEnvelope{1, AgentRequest::ping(2)}, Frame::kMaxBodyBytes);
  // 0x29 is 41, the length of the JSON alone; with the four header bytes the frame has 45. The
  // explicit count of 4 is needed because the literal starts with zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(ping, std::string("\x00\x00\x00\x29", 4) + R"({"id":1,"request":{"ping":{"version":2}}})");
  EXPECT_EQ(ping.size(), 45u);
  std::string pong = Frame::encodeChecked(ResponseEnvelope{1, AgentResponse::pong(2)}, Frame::kMaxBodyBytes);
  EXPECT_EQ(pong, std::string("\x00\x00\x00\x2A", 4) + R"({"id":1,"response":{"pong":{"version":2}}})");
}

TEST(FrameTest, EveryCaseHasItsJSONFormAndRoundTrips) {
  struct RequestCase {
    AgentRequest request;
    std::string json;
  };
  // Optional members that are not set are left out rather than written as null: an empty PlanPiece
  // becomes {}, and indexLines without a form carries no flag. The packed form sets both flags.
  // The smallest handle is spelled as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal before it is negated.
  const std::vector<RequestCase> requests = {
      {AgentRequest::ping(2), R"({"ping":{"version":2}})"},
      {AgentRequest::open("/var/log/a b.log"), R"({"open":{"path":"/var/log/a b.log"}})"},
      {AgentRequest::stat("/tmp"), R"({"stat":{"path":"/tmp"}})"},
      {AgentRequest::list("\u00e9t\u00e9"), "{\"list\":{\"path\":\"\u00e9t\u00e9\"}}"},
      {AgentRequest::readRange(1, 0, 65536), R"({"readRange":{"handle":1,"start":0,"length":65536}})"},
      {AgentRequest::indexLines(3), R"({"indexLines":{"handle":3}})"},
      {AgentRequest::indexLines(3, LineStartForm::steps), R"({"indexLines":{"handle":3,"steps":true}})"},
      {AgentRequest::indexLines(3, LineStartForm::packed),
       R"({"indexLines":{"handle":3,"steps":true,"packed":true}})"},
      {AgentRequest::search(1, "a\"b\\c\n", 0, 1000, false, true),
       R"({"search":{"handle":1,"query":"a\"b\\c\n","start":0,"length":1000,"caseSensitive":false,"wholeWord":true}})"},
      {AgentRequest::write(
           1, "/f",
           {PlanPiece{std::vector<int64_t>{0, 4096}, std::nullopt}, PlanPiece{std::nullopt, "QUJD"}, PlanPiece{}}),
       R"({"write":{"handle":1,"path":"/f","plan":[{"original":[0,4096]},{"addedBase64":"QUJD"},{}]}})"},
      {AgentRequest::close(-9223372036854775807 - 1), R"({"close":{"handle":-9223372036854775808}})"},
  };
  for (const auto& c : requests) {
    std::string body = AgentJSON::encode(RequestEnvelope{7, c.request});
    // The text is compared as well as the round trip, since an encoder and a decoder sharing one
    // mistake would still agree with each other.
    EXPECT_EQ(body, R"({"id":7,"request":)" + c.json + "}");
    EXPECT_EQ(AgentJSON::decodeRequestEnvelope(toBytes(body)), (RequestEnvelope{7, c.request})) << body;
  }

  struct ResponseCase {
    AgentResponse response;
    std::string json;
  };
  // The same starts appear in several forms. As steps, 1000, 1017, 1042, 1042 become 1000, 17, 25,
  // 0: the first is counted from zero and a repeated start gives 0. Packed, those last three steps
  // take one character each, R, Z and A.
  const std::vector<ResponseCase> responses = {
      {AgentResponse::pong(2), R"({"pong":{"version":2}})"},
      {AgentResponse::opened(1, 1234, "42:1700000000.5"),
       R"({"opened":{"handle":1,"byteCount":1234,"identity":"42:1700000000.5"}})"},
      {AgentResponse::pathKind(false, 1234), R"({"pathKind":{"isDirectory":false,"byteCount":1234}})"},
      {AgentResponse::listing({{"a", true}, {"b", false}}),
       R"({"listing":{"entries":[{"name":"a","isDirectory":true},{"name":"b","isDirectory":false}]}})"},
      {AgentResponse::listing({}), R"({"listing":{"entries":[]}})"},
      {AgentResponse::bytes(""), R"({"bytes":{"base64":""}})"},
      // With the identity and size of the file read, as an agent that knows them says.
      {AgentResponse::bytes("YWI=", "42:1700000000.5", 1234),
       R"({"bytes":{"base64":"YWI=","identity":"42:1700000000.5","byteCount":1234}})"},
      {AgentResponse::indexProgress({0, 17, 42}, false), R"({"indexProgress":{"lineStarts":[0,17,42],"done":false}})"},
      {AgentResponse::indexProgress({}, true), R"({"indexProgress":{"lineStarts":[],"done":true}})"},
      {AgentResponse::indexProgress({1000, 1017, 1042, 1042}, false, LineStartForm::steps),
       R"({"indexProgress":{"lineStartSteps":[1000,17,25,0],"done":false}})"},
      // 1000 is 15 × 64 + 40: a continuing '=' and an ending 'o'.
      {AgentResponse::indexProgress({1000, 1017, 1042, 1042}, false, LineStartForm::packed),
       R"({"indexProgress":{"lineStartPacked":"=oRZA","done":false}})"},
      {AgentResponse::indexProgress({}, true, LineStartForm::packed),
       R"({"indexProgress":{"lineStartPacked":"","done":true}})"},
      {AgentResponse::match(120, 5), R"({"match":{"start":120,"length":5}})"},
      {AgentResponse::searchDone(), R"({"searchDone":{}})"},
      {AgentResponse::ok(), R"({"ok":{}})"},
      {AgentResponse::error("bad handle"), R"({"error":{"_0":"bad handle"}})"},
      {AgentResponse::error(std::string("\x01\t", 2)), R"({"error":{"_0":"\u0001\t"}})"},
  };
  for (const auto& c : responses) {
    std::string body = AgentJSON::encode(ResponseEnvelope{9, c.response});
    EXPECT_EQ(body, R"({"id":9,"response":)" + c.json + "}");
    EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(body)), (ResponseEnvelope{9, c.response})) << body;
  }
}

// Line starts are written by adding each step to the digits before, and steps from a table of digit
// pairs; the text is what converting every number would give, across carries, new digits, the
// table's edge, large steps, descents and negatives.
TEST(FrameTest, LineStartsAndStepsAreWrittenAsEveryNumberAlone) {
  // The first row steps by 1 across each new digit. The second has steps of 9999, 10000, 9999,
  // 10001, 10, 100 and 1000. In the last row, going from 1 down to the smallest value wraps, so
  // that step is written as 9223372036854775807.
  const std::vector<std::vector<int64_t>> cases = {
      {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10'000},
      {0, 9999, 19'999, 29'998, 39'999, 40'009, 40'109, 41'109},
      {0, 999'999, 1'000'000, 1'999'999, 2'000'001, 2'999'999},
      {7, 5, 5, 0, 123'456'789, 123'456'790, 9'999'999'999, 10'000'000'000},
      {9'223'372'036'854'775'000, 9'223'372'036'854'775'807},
      {-4, 1, -9'223'372'036'854'775'807 - 1, 0, 10, -1, -1, 3},
  };
  std::mt19937_64 random(5);
  std::vector<int64_t> walk{0};
  for (int i = 0; i < 20'000; ++i) {
    const uint64_t kind = random() % 100;
    // Nine in ten steps are 0 to 199, like ordinary lines; 8 in 100 may reach 2,999,999, and 2 in
    // 100 go back by up to 49.
    const int64_t step = kind < 90   ? int64_t(random() % 200)
                         : kind < 98 ? int64_t(random() % 3'000'000)
                                     : -int64_t(random() % 50);
    // A backward step near the beginning stops at zero, so this walk has no negative starts; those
    // come from the fixed rows.
    walk.push_back(std::max<int64_t>(0, walk.back() + step));
  }
  auto all = cases;
  all.push_back(walk);
  // The empty list and the single number are the cases where no comma may be written.
  all.push_back({});
  all.push_back({5});
  for (const auto& starts : all) {
    std::string expected = R"({"id":1,"response":{"indexProgress":{"lineStarts":[)";
    std::string expectedSteps = R"({"id":1,"response":{"indexProgress":{"lineStartSteps":[)";
    for (size_t i = 0; i < starts.size(); ++i) {
      expected += (i ? "," : "") + std::to_string(starts[i]);
      // The difference is taken unsigned because it may not fit 64 signed bits, where signed
      // subtraction would be undefined. The first start is measured from 0 and so is its own step.
      const uint64_t before = i ? uint64_t(starts[i - 1]) : 0;
      expectedSteps += (i ? "," : "") + std::to_string(int64_t(uint64_t(starts[i]) - before));
    }
    expected += R"(],"done":false}}})";
    expectedSteps += R"(],"done":false}}})";
    EXPECT_EQ(AgentJSON::encode(ResponseEnvelope{1, AgentResponse::indexProgress(starts, false)}), expected);
    EXPECT_EQ(AgentJSON::encode(ResponseEnvelope{1, AgentResponse::indexProgress(starts, false, LineStartForm::steps)}),
              expectedSteps);
  }
}

TEST(FrameTest, DecodingAcceptsAnyOrderAndUnknownMembersButExactlyOneCase) {
  EXPECT_EQ(AgentJSON::decodeRequestEnvelope(toBytes(R"({"request":{"ping":{"version":2}},"id":7})")),
            (RequestEnvelope{7, AgentRequest::ping(2)}));
  EXPECT_EQ(AgentJSON::decodeRequestEnvelope(toBytes(R"({"id":7,"request":{"ping":{"version":2},"extra":1}})")),
            (RequestEnvelope{7, AgentRequest::ping(2)}));
  EXPECT_EQ(AgentJSON::decodeRequestEnvelope(toBytes(" { \"id\" : 7 , \"request\" : { \"open\" : { \"path\" : "
                                                     "\"\\u002f\\ud83d\\ude00\" , \"x\" : null } } } ")),
            (RequestEnvelope{7, AgentRequest::open("/\xF0\x9F\x98\x80")}));
  // Optional plan members may be null or absent; decoding does not judge the piece.
  auto write = AgentJSON::decodeRequestEnvelope(toBytes(
      R"({"id":1,"request":{"write":{"handle":1,"path":"p","plan":[{},{"original":null,"addedBase64":null},{"original":[1,2],"addedBase64":""}]}}})"));
  // Null and absent both give an empty optional, while the empty string stays a present value. A
  // piece with both members set is passed on as it is.
  EXPECT_EQ(std::get<AgentRequest::Write>(write.request.value).plan,
            (std::vector<PlanPiece>{{}, {}, {std::vector<int64_t>{1, 2}, ""}}));

  // The count is of known case names. Two known ones are too many, an unknown name alone counts as
  // none, and an empty object has none; the unknown "extra" above did no harm beside a known one.
  EXPECT_EQ(decodeRequestError(R"({"id":7,"request":{"ping":{"version":2},"open":{"path":"/"}}})"),
            "Invalid number of keys found, expected one.");
  EXPECT_EQ(decodeRequestError(R"({"id":7,"request":{"rename":{"path":"/"}}})"),
            "Invalid number of keys found, expected one.");
  EXPECT_EQ(decodeRequestError(R"({"id":7,"request":{}})"), "Invalid number of keys found, expected one.");
  // These cover cut or wrongly shaped JSON, missing and null members, and values of the wrong
  // type. The length 18446744073709551615 is a valid JSON number but exceeds a signed 64-bit
  // integer, and the byte ff can never occur in UTF-8.
  for (const char* bad : {"", "{", "[]", "null", R"({"request":{"ping":{"version":2}}})",
                          R"({"id":"7","request":{"ping":{"version":2}}})", R"({"id":7.5,"request":{"ping":{}}})",
                          R"({"id":7,"request":{"ping":{}}})", R"({"id":7,"request":{"ping":{"version":true}}})",
                          R"({"id":7,"request":{"ping":null}})", R"({"id":7,"request":{"close":{"handle":null}}})",
                          R"({"id":7,"request":{"readRange":{"handle":1,"start":0,"length":18446744073709551615}}})",
                          R"({"id":7,"request":{"write":{"handle":1,"path":"p","plan":[{"original":[1,"2"]}]}}})",
                          "{\"id\":7,\"request\":{\"open\":{\"path\":\"\xff\"}}}"}) {
    // Only the refusal is fixed here, not its wording, so these messages may change freely.
    EXPECT_NE(decodeRequestError(bad), "") << bad;
  }
  // An older agent's page leaves the file's identity out; null is the same.
  EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(R"({"id":1,"response":{"bytes":{"base64":"YWI="}}})")),
            (ResponseEnvelope{1, AgentResponse::bytes("YWI=")}));
  EXPECT_EQ(AgentJSON::decodeResponseEnvelope(
                toBytes(R"({"id":1,"response":{"bytes":{"base64":"YWI=","identity":null,"byteCount":null}}})")),
            (ResponseEnvelope{1, AgentResponse::bytes("YWI=")}));
  EXPECT_THROW(AgentJSON::decodeResponseEnvelope(toBytes(R"({"id":1,"response":{"searchDone":{},"ok":{}}})")),
               AgentDecodingError);
  // The error text travels under the name "_0". Under another name it is an unknown member, and
  // the required one is missing.
  EXPECT_THROW(AgentJSON::decodeResponseEnvelope(toBytes(R"({"id":1,"response":{"error":{"message":"x"}}})")),
               AgentDecodingError);
}

// Index answers, the bulk of a conversation, have a direct reader for the agent's compact form;
// every other way of writing them must decode exactly as before (or fail as before).
TEST(FrameTest, IndexProgressDecodesAlikeInEveryForm) {
  auto progress = [](int64_t id, std::vector<int64_t> starts, bool done, LineStartForm form = LineStartForm::starts) {
    return ResponseEnvelope{id, AgentResponse::indexProgress(std::move(starts), done, form)};
  };
  constexpr LineStartForm steps = LineStartForm::steps, packed = LineStartForm::packed;
  struct Case {
    std::string body;
    std::optional<ResponseEnvelope> expected;  // nothing: decoding fails
  };
  // Packed digits come highest first. A continuing character holds 0 to 15 and the ending one 0 to
  // 63, so "=_" is 15 × 64 + 63 = 1023 and "#!A" is (1 × 16 + 0) × 64 + 0 = 1024, which takes 127
  // to 1150 and then 2174. The sixteen-character step is 2^64 - 1, which acts as -1 and leads from
  // 1 back to 0. Leading zero digits are allowed: "!!!B" is still 1. When packed steps and plain
  // starts are both present, the packed ones win, even if empty.
  const std::vector<Case> cases = {
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[0,17,42],"done":false}}})",
       progress(3, {0, 17, 42}, false)},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[],"done":true}}})", progress(3, {}, true)},
      {R"({"id":0,"response":{"indexProgress":{"lineStarts":[999999999999999999],"done":true}}})",
       progress(0, {999999999999999999}, true)},
      // Forms the direct reader leaves to the general parser.
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[9223372036854775807],"done":true}}})",
       progress(3, {INT64_MAX}, true)},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[-4,1],"done":false}}})", progress(3, {-4, 1}, false)},
      {R"( {"id":3,"response":{"indexProgress":{"lineStarts":[ 0 , 5 ],"done":false}}} )", progress(3, {0, 5}, false)},
      {R"({"response":{"indexProgress":{"done":true,"lineStarts":[0]}},"id":3})", progress(3, {0}, true)},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[0],"done":true,"extra":1}}})", progress(3, {0}, true)},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[01],"done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1.5],"done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1,],"done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1],"done":1}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1],"done":true}}}x)", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1],"done":true}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[1],"done":true},"ok":{}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStarts":[18446744073709551616],"done":true}}})", std::nullopt},
      // Steps: each number adds to the start before it.
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[1000,17,25],"done":false}}})",
       progress(3, {1000, 1017, 1042}, false, steps)},
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[],"done":true}}})", progress(3, {}, true, steps)},
      {R"({"id":3,"response":{"indexProgress":{"done":true,"lineStartSteps":[5, 1]}}})",
       progress(3, {5, 6}, true, steps)},
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[7,-2],"done":false}}})",
       progress(3, {7, 5}, false, steps)},
      // Sums past the largest offset wrap, as the writer's differences do: the list comes back as it
      // was sent, and the index refuses starts that cannot be the file's.
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[9223372036854775807,1],"done":true}}})",
       progress(3, {INT64_MAX, INT64_MIN}, true, steps)},
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[1,02],"done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[1,"2"],"done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartSteps":3,"done":true}}})", std::nullopt},
      // Packed steps: 63 is the last one-character step, 64 the first of two ('#' is 1, 'A' 0),
      // 1024 the first of three; the largest step takes sixteen characters. Written any other way
      // JSON allows, they are read by the general parser.
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"A_#A=_#!A","done":false}}})",
       progress(3, {0, 63, 127, 1150, 2174}, false, packed)},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"B%==============_","done":true}}})",
       progress(3, {1, 0}, true, packed)},
      {R"({"id":3,"response":{"indexProgress":{"done":true,"lineStartPacked":"\u0042!!!B"}}})",
       progress(3, {1, 2}, true, packed)},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"","lineStarts":[5],"done":true}}})",
       progress(3, {}, true, packed)},
      // Not packed steps: a character outside both sets, a step cut short, one past 64 bits, a
      // string cut short, not a string.
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"AB~","done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"A B","done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"AB#","done":true}}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"&==============_","done":true}}})",
       std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"=oR)", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"=oR","done":true}})", std::nullopt},
      {R"({"id":3,"response":{"indexProgress":{"lineStartPacked":[1],"done":true}}})", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(c.body)), *c.expected) << c.body;
    } else {
      EXPECT_THROW(AgentJSON::decodeResponseEnvelope(toBytes(c.body)), AgentDecodingError) << c.body;
    }
  }
  // A try block rather than EXPECT_THROW, because the message is checked too. In "A#" the first
  // step is complete, and the '#' promises a character that never comes.
  try {
    AgentJSON::decodeResponseEnvelope(toBytes(R"({"id":3,"response":{"indexProgress":{"lineStartPacked":"A#","done":true}}})"));
    ADD_FAILURE() << "a step cut short was read";
  } catch (const AgentDecodingError& error) {
    EXPECT_STREQ(error.what(), "Expected packed line start steps for \"lineStartPacked\".");
  }
  // What the agent writes, however long, reads back as it was: steps of every width packed.
  std::vector<int64_t> starts;
  // Steps are 978, or 965 each time i % 13 falls back to 0, so each step after the first packs
  // into two characters.
  for (int64_t i = 0; i < 100000; ++i) starts.push_back(i * 977 + (i % 13));
  std::mt19937_64 random(9);
  std::vector<int64_t> widths{0};
  // Shifting a 64-bit random number right by 0 to 63 makes small and huge steps about equally
  // frequent. The sum soon passes the signed range, hence the unsigned addition, which wraps.
  for (int i = 0; i < 20'000; ++i) widths.push_back(int64_t(uint64_t(widths.back()) + (random() >> (random() % 64))));
  const ResponseEnvelope everyWidth = progress(2, widths, true, packed);
  EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(AgentJSON::encode(everyWidth))), everyWidth);
  for (LineStartForm form : {LineStartForm::starts, steps, packed}) {
    const ResponseEnvelope envelope = progress(41, starts, false, form);
    EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(AgentJSON::encode(envelope))), envelope);
  }
  // Neighbours at opposite ends of the range: from the largest to the smallest value the wrapped
  // step is just 1, and from there to 0 it is the smallest value itself.
  const std::vector<int64_t> odd = {INT64_MAX, INT64_MIN, 0, -1, 3};
  EXPECT_EQ(AgentJSON::decodeResponseEnvelope(toBytes(AgentJSON::encode(progress(1, odd, true, steps)))),
            progress(1, odd, true, steps));
}

TEST(FrameTest, TextThatIsNotUTF8IsSentWithReplacementCharacters) {
  // The byte ff can start no character, and e2 82 is a three-byte character cut short. The literal
  // is split before each b since a hex escape takes in every hex digit that follows, and b is one.
  std::string body = AgentJSON::encode(ResponseEnvelope{1, AgentResponse::listing({{"a\xff"
                                                                                    "b\xe2\x82",
                                                                                    false}})});
  auto decoded = AgentJSON::decodeResponseEnvelope(toBytes(body));
  // The two bytes of the cut character become one replacement character, not two. The original
  // bytes cannot be recovered from the decoded name.
  EXPECT_EQ(std::get<AgentResponse::Listing>(decoded.response.value).entries[0].name,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(FrameTest, BodyLimitIsInclusive) {
  std::string body(100, 'x');
  // The limit counts the body alone: 100 bytes are accepted although the frame has 104.
  EXPECT_EQ(Frame::encodeBodyChecked(body, 100).size(), 104u);
  try {
    Frame::encodeBodyChecked(body, 99);
    FAIL();
  } catch (const Frame::EncodeError& error) {
    EXPECT_EQ(error.kind, Frame::EncodeError::Kind::bodyTooLarge);
    // The message gives the size of the body, not the limit it exceeded.
    EXPECT_STREQ(error.what(), "frame body too large: 100 bytes");
  }
  RequestEnvelope ping{1, AgentRequest::ping(2)};
  // The ping's JSON is 41 bytes long, so 41 is the smallest limit that lets it through. Typed
  // envelopes are measured after encoding, by the same rule as raw bodies.
  EXPECT_NO_THROW(Frame::encodeChecked(ping, 41));
  EXPECT_THROW(Frame::encodeChecked(ping, 40), Frame::EncodeError);
}

TEST(FrameTest, DecoderReturnsEachFrameOnceWhateverTheReadSizes) {
  // The empty body matters: its frame is a header and nothing else, and must still come out as a
  // frame of its own.
  std::vector<std::string> bodies = {R"({"id":1})", "", std::string(300, 'z'), "x"};
  Bytes stream;
  for (const auto& body : bodies) {
    Bytes frame = frameBytes(body);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Steps of 1, 2 and 3 split the four-byte headers, 7 lets reads straddle two frames, and the
  // last size delivers the whole stream at once. Each size gets a new decoder.
  for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), stream.size()}) {
    FrameDecoder decoder;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size(); at += step) {
      size_t n = std::min(step, stream.size() - at);
      for (const Bytes& body : decoder.feed(std::span(stream.data() + at, n))) got.push_back(toString(body));
      // A frame is returned by the call that supplies its last byte, not later.
      size_t complete = 0, offset = 0;
      for (const auto& body : bodies) {
        offset += 4 + body.size();
        if (offset <= at + n) ++complete;
      }
      // The count is checked after each read. With a step of 7 the first frame ends at byte 12, so
      // nothing is due after 7 bytes and one body after 14.
      ASSERT_EQ(got.size(), complete) << "step " << step << " at " << at;
    }
    EXPECT_EQ(got, bodies);
    EXPECT_FALSE(decoder.protocolError());
    // A buffer consumed to its very end is emptied, however little it held; the one-mebibyte rule
    // below concerns buffers with a partial frame left over.
    EXPECT_EQ(decoder.bufferedBytes(), 0u);
  }
}

TEST(FrameTest, OversizedHeaderDiscardsTheBufferButKeepsEarlierFrames) {
  FrameDecoder decoder;
  Bytes data = frameBytes("first");
  // Exactly 2^28. The length is judged from the header alone, so no body of that size is needed.
  Bytes limit = header(268'435'456);
  data.insert(data.end(), limit.begin(), limit.end());
  auto bodies = decoder.feed(data);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_FALSE(decoder.protocolError());  // a body of exactly the limit is awaited

  FrameDecoder bad;
  data = frameBytes("first");
  Bytes over = header(268'435'457);
  data.insert(data.end(), over.begin(), over.end());
  Bytes after = frameBytes("lost");
  data.insert(data.end(), after.begin(), after.end());
  // The complete frame behind the bad header is dropped with it: once a length is refused, nothing
  // says where the next frame starts. The frame before it is still returned by the same call.
  bodies = bad.feed(data);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(toString(bodies[0]), "first");
  EXPECT_TRUE(bad.protocolError());
  EXPECT_EQ(bad.bufferedBytes(), 0u);
  // The decoder itself carries on as if a new stream began.
  bodies = bad.feed(frameBytes("next"));
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(toString(bodies[0]), "next");
  // The error flag stays set although decoding works again, so it tells that an error has happened
  // on this decoder, not that the latest read failed.
  EXPECT_TRUE(bad.protocolError());
}

TEST(FrameTest, ConsumedBytesAreRemovedOnlyPastOneMebibyte) {
  FrameDecoder decoder;
  Bytes partial = frameBytes("partial frame body");
  // The frame has 22 bytes, 4 of header and 18 of body. Leaving off 3 keeps 19, and the missing
  // "ody" is fed later.
  partial.resize(partial.size() - 3);
  // Frames totalling 1,048,577 bytes, then the start of another frame.
  Bytes data;
  // The two frames take 1,048,567 and 10 bytes, together one byte more than a mebibyte, which is
  // the least that triggers removal.
  std::string big(1'048'577 - 4 - 10, 'a');
  for (auto& body : {big, std::string(6, 'b')}) {
    Bytes frame = frameBytes(body);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(data.size(), 1'048'577u);
  data.insert(data.end(), partial.begin(), partial.end());
  EXPECT_EQ(decoder.feed(data).size(), 2u);
  // The partial frame has moved to the front, so the cursor is back at zero and the buffer holds
  // just its 19 bytes. The next feed shows that it survived the move.
  EXPECT_EQ(decoder.cursor(), 0);
  EXPECT_EQ(decoder.bufferedBytes(), partial.size());
  auto rest = decoder.feed(toBytes("ody"));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(toString(rest[0]), "partial frame body");

  // Below the threshold a partial frame keeps the consumed bytes in front of it.
  FrameDecoder small;
  data = frameBytes("one");
  data.insert(data.end(), partial.begin(), partial.end());
  EXPECT_EQ(small.feed(data).size(), 1u);
  // The consumed frame has 4 + 3 = 7 bytes and stays in place. The buffered count includes it, 7 +
  // 19 = 26, so it is not the number of bytes still to be read.
  EXPECT_EQ(small.cursor(), 7);
  EXPECT_EQ(small.bufferedBytes(), data.size());
}

// Random, truncated and mutated frames: the decoder and the envelope decoders may reject them but
// never crash, loop or hand out a body longer than the limit.
TEST(FrameTest, FuzzedStreamsNeverCrashTheDecoders) {
  std::mt19937_64 random(20261214);
  std::vector<std::string> seeds;
  // Edits start from valid messages, since purely random text would be refused at its first
  // characters and seldom reach the deeper parts of the decoders.
  for (const auto& request :
       {AgentRequest::ping(2), AgentRequest::open("/tmp/x"), AgentRequest::readRange(1, 2, 3),
        AgentRequest::search(1, "q", 0, -1, true, false),
        AgentRequest::write(1, "/tmp/x", {PlanPiece{std::vector<int64_t>{0, 1}, std::nullopt}, PlanPiece{{}, "QQ=="}}),
        AgentRequest::close(1)}) {
    seeds.push_back(AgentJSON::encode(RequestEnvelope{1, request}));
  }
  seeds.push_back(AgentJSON::encode(ResponseEnvelope{2, AgentResponse::indexProgress({0, 5, 9}, true)}));
  seeds.push_back(AgentJSON::encode(ResponseEnvelope{2, AgentResponse::listing({{"n", true}})}));
  for (int round = 0; round < 3000; ++round) {
    std::string body = seeds[random() % seeds.size()];
    int edits = int(random() % 6);
    // There are up to five edits, and about one body in six has none. The emptiness check stops
    // the loop before the modulo below would divide by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      size_t at = random() % body.size();
      switch (random() % 4) {
        case 0: body[at] = char(random()); break;
        case 1: body.erase(at, random() % 8 + 1); break;
        // The literal has twelve characters, and its terminating zero is the thirteenth choice, so
        // a zero byte may be inserted as well.
        case 2: body.insert(at, 1, "{}[]\":,0-e\\u"[random() % 13]); break;
        default: body.resize(at); break;
      }
    }
    // Each body goes to both envelope decoders, whichever kind it started as. Refusal by
    // AgentDecodingError is fine; an exception of another type ends the test as a failure.
    try {
      AgentJSON::decodeRequestEnvelope(toBytes(body));
    } catch (const AgentDecodingError&) {
    }
    try {
      AgentJSON::decodeResponseEnvelope(toBytes(body));
    } catch (const AgentDecodingError&) {
    }
    FrameDecoder decoder;
    Bytes stream = frameBytes(body);
    // This hits one of the four header bytes, so the announced length may be too short, too long
    // or over the limit. Even an empty body has those four bytes.
    if (random() % 3 == 0) stream[random() % 4] = uint8_t(random());
    // The added 1 keeps the modulo from being zero and lets the stream also keep its full length.
    if (random() % 3 == 0) stream.resize(random() % (stream.size() + 1));
    for (size_t at = 0; at < stream.size();) {
      // Reads are 1 to 9 bytes long; never being zero is what makes the loop advance.
      size_t n = std::min<size_t>(random() % 9 + 1, stream.size() - at);
      for (const Bytes& got : decoder.feed(std::span(stream.data() + at, n))) {
        EXPECT_LE(int64_t(got.size()), Frame::kMaxBodyBytes);
      }
      at += n;
    }
  }
}
