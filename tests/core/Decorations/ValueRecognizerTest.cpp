/*
 * Runs a ValueRecognizer over short texts and compares the returned decorations, byte range and
 * style together, with exact lists. Most texts go through one helper that wraps them in an
 * in-memory reader and asks for the whole range. The window cases build one recognizer and query
 * it several times with different ranges, so they show what a partial request finds.
 */
#include "Decorations/ValueRecognizer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Encoding/Base64.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

using Kind = ValueRecognizer::Kind;
using Style = Decoration::Style;

const Style kLink = Style::underline(DecorationColor::of(DecorationColor::Kind::link));
const Style kSubtle = Style::underline(DecorationColor::of(DecorationColor::Kind::subtle));

std::set<Kind> allKinds() { return {ValueRecognizer::kAllKinds.begin(), ValueRecognizer::kAllKinds.end()}; }

std::vector<Decoration> recognize(const std::string& text, std::set<Kind> kinds = allKinds()) {
  ValueRecognizer recognizer(std::make_shared<ArrayByteReader>(quarn::test::toBytes(text)), std::move(kinds));
  return recognizer.decorations({0, int64_t(text.size())});
}

// A token whose payload is the given bytes, in the URL-safe alphabet without padding.
std::string token(std::string_view payload) {
  // The first and third parts are fixed, so the outcome of each token case depends on the payload
  // alone.
  std::string encoded = Base64::encode({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  for (char& c : encoded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return "eyJhbGciOiJIUzI1NiJ9." + encoded + ".c2ln";
}

}  // namespace

TEST(ValueRecognizerTest, RecognisesEachKind) {
  quarn::test::ScopedEnvironment environment;
  // tzset reads TZ, so the variable has to be set before that call.
  environment.set("TZ", "Asia/Tokyo");  // dates are UTC whatever the local zone
  ::tzset();
  // Six bytes before the run and two after it make 6 + 73 + 2 = 81, one more than is shown whole.
  // The next payload has 80 and must come back without an ellipsis.
  const std::string payload81 = R"({"a":")" + std::string(73, 'x') + R"("})";
  const std::string payload80 = R"({"a":")" + std::string(72, 'x') + R"("})";
  const std::string withBreak = token("{\"a\":\n1}");
  const std::string cut = token(payload81);
  const std::string whole = token(payload80);
  struct Case {
    std::string text;
    std::vector<Decoration> expected;
  };
  const Case cases[] = {
      {"at 1000000000.", {}},
      {"at 1000000000 ok", {{{3, 13}, Style::trailingText("2001-09-09T01:46:40Z")}}},
      {"2000000000", {{{0, 10}, Style::trailingText("2033-05-18T03:33:20Z")}}},
      {"2000000001", {}},
      {"0999999999 999999999", {}},
      {"1000000000000", {{{0, 13}, Style::trailingText("2001-09-09T01:46:40Z")}}},
      {"2000000000999", {}},
      {"12345678901 1.1500000000 1500000000.5", {}},  // part of a longer number or a fraction
      {"(see https://example.com/a?b=1)", {{{5, 30}, kLink}}},
      {"[http://x.org/p] <https://y>", {{{1, 15}, kLink}, {{18, 27}, kLink}}},
      {"id 123e4567-E89B-12d3-a456-426614174000.", {{{3, 39}, kSubtle}}},
      {"10.0.0.1 300.1.2.3 010.001.0.255", {{{0, 8}, kSubtle}, {{19, 32}, kSubtle}}},
      {"\u00e9 10.0.0.1", {{{3, 11}, kSubtle}}},
      {"#ffcc00 #abc #12345 #ffcc0080",
       {{{0, 7}, Style::swatch(DecorationColor::literalColor({1, 0.8, 0, 1}))},
        {{8, 12}, Style::swatch(DecorationColor::literalColor({170 / 255.0, 187 / 255.0, 204 / 255.0, 1}))},
        {{20, 29}, Style::swatch(DecorationColor::literalColor({1, 0.8, 0, 128 / 255.0}))}}},
      {withBreak, {{{0, int64_t(withBreak.size())}, Style::trailingText("{\"a\": 1}")}}},
      {cut, {{{0, int64_t(cut.size())}, Style::trailingText(payload81.substr(0, 80) + "\u2026")}}},
      {whole, {{{0, int64_t(whole.size())}, Style::trailingText(payload80)}}},
      {"eyJhb.eyJhb.c2ln", {}},                   // a payload that is not Base64
      {token("{\"a\":\"\xff\"}"), {}},            // nor UTF-8
      {"http://10.0.0.1/x", {{{0, 17}, kLink}}},  // a value inside an earlier one is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(recognize(c.text), c.expected) << c.text;
}

TEST(ValueRecognizerTest, OnlyTheEnabledKindsInTheWindow) {
  // With links disabled nothing claims the surrounding text, so the address inside the URL is
  // reported.
  EXPECT_EQ(recognize("http://10.0.0.1/x", {Kind::ipv4}), (std::vector<Decoration>{{{7, 15}, kSubtle}}));
  EXPECT_TRUE(recognize("http://10.0.0.1/x", {}).empty());

  // A request is searched only for a limited stretch from its lower end. From 0 the address at 280
  // KiB is not reached, while from 50 KiB it lies 230 KiB away and is found.
  std::string text(300 * 1024, ' ');
  text.replace(100, 8, "10.0.0.1");
  text.replace(280 * 1024, 8, "10.0.0.2");
  ValueRecognizer recognizer(std::make_shared<ArrayByteReader>(quarn::test::toBytes(text)), allKinds());
  EXPECT_EQ(recognizer.decorations({0, int64_t(text.size())}), (std::vector<Decoration>{{{100, 108}, kSubtle}}));
  EXPECT_EQ(recognizer.decorations({50 * 1024, int64_t(text.size())}),
            (std::vector<Decoration>{{{280 * 1024, 280 * 1024 + 8}, kSubtle}}));
  // The window ends inside the address at 100 to 108, and a partly covered value gives nothing.
  EXPECT_TRUE(recognizer.decorations({100, 104}).empty());
  EXPECT_TRUE(recognizer.decorations({100, 100}).empty());
}
