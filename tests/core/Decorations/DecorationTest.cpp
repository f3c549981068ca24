/*
 * Checks how decorations from several sources are put together: the merge that sorts them and
 * drops overlaps, the equality of styles, and the composite that asks its members in turn. Small
 * builders give rival decorations different styles, so a comparison shows which one survived. A
 * provider with a fixed list records its requests, and a counting reader shows how often the
 * members go to the document. The tests keep shared pointers to both, so they can inspect the same
 * objects the composite uses.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Decorations/CompositeDecorationProvider.h"
#include "Decorations/Decoration.h"
#include "Decorations/RuleDecorationProvider.h"
#include "Decorations/ValueRecognizer.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

using Style = Decoration::Style;

// Ranges are half-open: a decoration that ends at byte 10 does not overlap one that starts there.
Decoration underline(int64_t lower, int64_t upper) {
  return {{lower, upper}, Style::underline(DecorationColor::of(DecorationColor::Kind::link))};
}
Decoration colored(int64_t lower, int64_t upper, int64_t depth) {
  return {{lower, upper}, Style::textColor(DecorationColor::nesting(depth))};
}
Decoration swatch(int64_t lower, int64_t upper) {
  return {{lower, upper}, Style::swatch(DecorationColor::of(DecorationColor::Kind::info))};
}
Decoration note(int64_t lower, int64_t upper, std::string text) {
  return {{lower, upper}, Style::trailingText(std::move(text))};
}

// Answers what the test put there, remembering what it was asked.
class ListedProvider final : public DecorationProvider {
 public:
  explicit ListedProvider(std::vector<Decoration> list) : list(std::move(list)) {}
  // The list comes back unfiltered, whatever range was asked for, so anything missing from a
  // composite's answer was dropped by the merge.
  std::vector<Decoration> decorations(ByteRange in) override {
    asked.push_back(in);
    return list;
  }
  std::vector<Decoration> list;
  std::vector<ByteRange> asked;
};

}  // namespace

TEST(DecorationTest, MergeKeepsTheFirstOfEachOverlap) {
  struct Case {
    const char* what;
    std::vector<Decoration> input;
    std::vector<Decoration> expected;
  };
  // Order matters in the inputs. In the third case note(3, 5) stands before colored(3, 4), so it
  // is kept and the colour goes, although the swatch listed ahead of both ends up last. In the
  // fourth, colored(2, 20) loses to underline(0, 10), and swatch(12, 14) stays because it is
  // measured against 10, not 20.
  const Case cases[] = {
      {"a range inside an earlier one goes, one starting at its end stays",
       {underline(0, 10), colored(5, 8, 1), swatch(10, 12)},
       {underline(0, 10), swatch(10, 12)}},
      {"of two starting at the same byte the one listed first wins",
       {colored(4, 6, 1), underline(4, 9)},
       {colored(4, 6, 1)}},
      {"sorted by start, equal starts in input order",
       {swatch(20, 21), note(3, 5, "x"), colored(3, 4, 2)},
       {note(3, 5, "x"), swatch(20, 21)}},
      {"a hidden decoration hides nothing: the next is judged against the last kept",
       {underline(0, 10), colored(2, 20, 0), swatch(12, 14)},
       {underline(0, 10), swatch(12, 14)}},
      {"an empty range overlaps nothing",
       {underline(0, 10), note(5, 5, "n"), swatch(5, 5), colored(10, 11, 3)},
       {underline(0, 10), note(5, 5, "n"), swatch(5, 5), colored(10, 11, 3)}},
      {"an empty range kept last does not shadow what starts inside its position",
       {note(3, 3, "n"), underline(3, 8)},
       {note(3, 3, "n"), underline(3, 8)}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mergedNonOverlapping(c.input), c.expected) << c.what;
}

// The kind counts as well as the payload: an underline and a text colour with the same nesting
// colour are different styles.
TEST(DecorationTest, StylesCompareByCaseAndPayload) {
  EXPECT_EQ(Style::underline(DecorationColor::nesting(2)), Style::underline(DecorationColor::nesting(2)));
  EXPECT_NE(Style::underline(DecorationColor::nesting(2)), Style::textColor(DecorationColor::nesting(2)));
  EXPECT_NE(Style::underline(DecorationColor::nesting(2)), Style::underline(DecorationColor::nesting(3)));
  EXPECT_NE(Style::trailingText("a"), Style::trailingText("b"));
}

TEST(DecorationTest, CompositeAsksEveryMemberInOrderAndMerges) {
  auto nesting = std::make_shared<ListedProvider>(std::vector<Decoration>{colored(4, 5, 0)});
  auto values = std::make_shared<ListedProvider>(std::vector<Decoration>{note(4, 9, "v"), swatch(12, 20)});
  auto rules = std::make_shared<ListedProvider>(std::vector<Decoration>{underline(0, 3), underline(14, 16)});
  CompositeDecorationProvider composite({nesting, values, rules});
  // Joined in member order and sorted by start, note(4, 9) meets colored(4, 5) at byte 4 and loses
  // because its provider comes later; underline(14, 16) falls inside swatch(12, 20).
  EXPECT_EQ(composite.decorations({0, 100}),
            (std::vector<Decoration>{underline(0, 3), colored(4, 5, 0), swatch(12, 20)}));
  for (const auto& member : {nesting, values, rules}) EXPECT_EQ(member->asked, (std::vector<ByteRange>{{0, 100}}));

  EXPECT_TRUE(CompositeDecorationProvider({}).decorations({0, 1000}).empty());
}

TEST(DecorationTest, CompositeHandsItsInvalidationToEveryMember) {
  auto first = std::make_shared<ListedProvider>(std::vector<Decoration>{});
  auto second = std::make_shared<ListedProvider>(std::vector<Decoration>{});
  CompositeDecorationProvider composite({first, second});
  int redraws = 0;
  composite.setDidInvalidate([&] { ++redraws; });
  // Stops the test if a callback is missing, since the next lines fetch and run them.
  ASSERT_TRUE(first->didInvalidate() && second->didInvalidate() && composite.didInvalidate());
  first->didInvalidate()();
  second->didInvalidate()();
  EXPECT_EQ(redraws, 2);
}

namespace {

// Bytes the test may change between requests, counting the reads.
class CountingReader final : public DocumentByteReader {
 public:
  explicit CountingReader(std::string text) : text(std::move(text)) {}
  int64_t byteCount() const override { return int64_t(text.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    ++reads;
    // A new reader is built over the current text on each call, so an assignment to the text shows
    // in the next read.
    return ArrayByteReader(quarn::test::toBytes(text)).read(from, into);
  }
  std::string text;
  int reads = 0;
};

}  // namespace

TEST(DecorationTest, CompositeMembersShareOneReadPerRequest) {
  auto reader = std::make_shared<CountingReader>("see 10.0.0.1 now");
  auto rules = std::make_shared<RuleModel>("/nonexistent/rules.json",
                                           std::vector<DecorationRule>{{"now|then", "#ff0000", true, false}});
  CompositeDecorationProvider composite(
      {std::make_shared<ValueRecognizer>(reader, std::set<ValueRecognizer::Kind>{ValueRecognizer::Kind::ipv4}),
       std::make_shared<RuleDecorationProvider>(rules, reader)});
  const auto red = DecorationColor::literalColor({1, 0, 0, 1});
  const auto subtle = Style::underline(DecorationColor::of(DecorationColor::Kind::subtle));
  // The address fills bytes 4 to 12 and "now" bytes 13 to 16, so both members' results survive the
  // merge.
  EXPECT_EQ(composite.decorations({0, 16}),
            (std::vector<Decoration>{{{4, 12}, subtle}, {{13, 16}, Style::underline(red)}}));
  EXPECT_EQ(reader->reads, 1);

  // The next request reads again and sees the change; so does a member asked on its own.
  reader->text = "see 10.0.0.2 then";
  EXPECT_EQ(composite.decorations({4, 17}),
            (std::vector<Decoration>{{{4, 12}, subtle}, {{13, 17}, Style::underline(red)}}));
  EXPECT_EQ(reader->reads, 2);
  reader->text = "see 10.0.0.2 than";
  // This goes round the composite. "than" fits neither alternative of the rule, so an empty answer
  // proves that the new bytes were read.
  EXPECT_TRUE(composite.providers[1]->decorations({4, 17}).empty());
  EXPECT_EQ(reader->reads, 3);
}
