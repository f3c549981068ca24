/*
 * Checks how the scripts and styles embedded in an HTML document are highlighted. Each test builds
 * a text, hands it with the HTML pack to a HighlighterHarness, waits for settle() and then asks
 * the highlighter for the spans of byte ranges. Those requests stand for drawing: they are what
 * loads an embedded grammar and fills the overlay's cache, so the order of calls within a test
 * matters. Results are read from the spans, from cachedPieces() and, in the first test, from the
 * recorded names of loaded libraries.
 */
#include "Language/TreeSitter/InjectionOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/HighlightPrinting.h"
#include "support/HighlighterHarness.h"

namespace quarn {
namespace {

using K = HighlightKind;
using RunTime = GrammarPacks::RunTime;
using test::HighlighterHarness;

// Keeps names in the order of loading and keeps duplicates, so a library loaded twice would fail
// the list comparisons too.
class LoadRecorder final : public GrammarLoadObserver {
 public:
  void record(const GrammarLoad& load) override {
    std::lock_guard guard(lock_);
    names_.push_back(load.name);
  }
  std::vector<std::string> names() const {
    // The copy is made under the lock, so the caller can compare it while another thread records a
    // load.
    std::lock_guard guard(lock_);
    return names_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> names_;
};

// Packs of a loader of their own, so that the test sees which libraries are opened and when.
struct OwnGrammars {
  OwnGrammars() { loader.setObserver(loads); }
  const GrammarPack& html() { return *packs.pack(RunTime::html); }

  // Declared before packs, which is initialised from it. The constructor's body runs after all
  // three members exist, so it can already use loads.
  GrammarLoader loader{[] { return std::vector<std::filesystem::path>{test::buildFolder()}; }};
  GrammarPacks packs{loader};
  std::shared_ptr<LoadRecorder> loads = std::make_shared<LoadRecorder>();
};

ByteRange rangeOf(const std::string& text, std::string_view needle) {
  const size_t at = text.find(needle);
  // ASSERT_NE cannot be used in a function that returns a value, so a missing needle is recorded
  // as a failure and the test goes on with a range starting at -1.
  EXPECT_NE(at, std::string::npos) << needle;
  return {int64_t(at), int64_t(at + needle.size())};
}

// A span must lie wholly within the range: one that covers it but reaches further does not count.
bool anyInside(const std::vector<HighlightSpan>& spans, ByteRange range) {
  return std::any_of(spans.begin(), spans.end(), [&](const HighlightSpan& span) {
    return span.range.lower >= range.lower && span.range.upper <= range.upper;
  });
}

TEST(InjectionOverlayTest, EmbeddedGrammarsLoadOnlyWhenTheirElementsAreDrawn) {
  OwnGrammars grammars;
  std::string text = "<html><body>\n";
  for (int i = 0; i < 40; ++i) text += "<p class=\"x\">paragraph " + std::to_string(i) + "</p>\n";
  text += "<style>p { color: red; }</style>\n<script>var a = 1;</script>\n</body></html>\n";
  HighlighterHarness h(text, grammars.html());
  ASSERT_TRUE(h.highlighter && h.settle());
  EXPECT_EQ(grammars.loads->names(), (std::vector<std::string>{"CGrammarHTML"}));

  // The range touches neither the style nor the script, so drawing it must leave the list of loads
  // as it was.
  EXPECT_FALSE(h.highlighter->spans(rangeOf(text, "<p class=\"x\">paragraph 3</p>")).empty());
  EXPECT_EQ(grammars.loads->names(), (std::vector<std::string>{"CGrammarHTML"}));

  const ByteRange style = rangeOf(text, "p { color: red; }");
  EXPECT_TRUE(anyInside(h.highlighter->spans(style), style));
  EXPECT_EQ(grammars.loads->names(), (std::vector<std::string>{"CGrammarHTML", "CGrammarCSS"}));

  const ByteRange script = rangeOf(text, "var a = 1;");
  EXPECT_TRUE(anyInside(h.highlighter->spans(script), script));
  EXPECT_EQ(grammars.loads->names(), (std::vector<std::string>{"CGrammarHTML", "CGrammarCSS", "CGrammarJavaScript"}));
}

TEST(InjectionOverlayTest, PiecesLongerThanTheLimitAreNotHighlighted) {
  for (int64_t length : {InjectionOverlay::kMaxPieceBytes, InjectionOverlay::kMaxPieceBytes + 1}) {
    std::string script = "var a = 1;";
    // Padding with spaces brings the piece to exactly the tested length while its one statement,
    // and so the spans to look for, stay the same.
    script += std::string(size_t(length) - script.size(), ' ');
    const std::string text = "<script>" + script + "</script>\n";
    HighlighterHarness h(text, test::builtPack(RunTime::html));
    ASSERT_TRUE(h.highlighter && h.settle());
    const ByteRange drawn = rangeOf(text, "var a = 1;");
    EXPECT_EQ(anyInside(h.highlighter->spans(drawn), drawn), length <= InjectionOverlay::kMaxPieceBytes) << length;
  }
}

TEST(InjectionOverlayTest, SpansOfTheDrawnPartOfAPiece) {
  const std::string text = "<script>var s = \"a long string\"; let b = 2;</script><style></style>";
  HighlighterHarness h(text, test::builtPack(RunTime::html));
  ASSERT_TRUE(h.highlighter && h.settle());
  const ByteRange string = rangeOf(text, "\"a long string\"");
  // The literal covers bytes 16 to 31, so this asks for 19 to 21, the "lo" of "long"; the expected
  // span is still the whole literal, not clipped.
  const ByteRange inString = {string.lower + 3, string.lower + 5};
  std::vector<HighlightSpan> spans = h.highlighter->spans(inString);
  EXPECT_EQ(spans, (std::vector<HighlightSpan>{{string, K::string}}))
      << "the string reaches outside; var and let lie outside";
  EXPECT_EQ(h.highlighter->injection()->cachedPieces(), 1u);
  h.highlighter->spans(rangeOf(text, "<style></style>"));
  EXPECT_EQ(h.highlighter->injection()->cachedPieces(), 1u) << "an empty style element has no piece";
}

TEST(InjectionOverlayTest, ChangesEmptyTheCache) {
  const std::string text = "<p>x</p>\n<script>var a = 1;</script>\n";
  HighlighterHarness h(text, test::builtPack(RunTime::html));
  ASSERT_TRUE(h.highlighter && h.settle());
  const InjectionOverlay& overlay = *h.highlighter->injection();
  const ByteRange all{0, int64_t(text.size())};
  // Refills the cache before each event, so that the zero after it proves that this event emptied
  // it.
  auto drawn = [&] {
    h.highlighter->spans(all);
    return overlay.cachedPieces();
  };
  ASSERT_EQ(drawn(), 1u);
  // Offset 4 is just after the x, outside the script: an edit elsewhere empties the cache as well.
  h.editing.controller->select({4, 4});
  h.editing.controller->insertText("y", true, EditActionName::kTyping);
  EXPECT_EQ(overlay.cachedPieces(), 0u) << "an edit";
  // Has to come before settle(): otherwise the cache would still be empty from the edit when the
  // new parse is adopted.
  ASSERT_EQ(drawn(), 1u);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(overlay.cachedPieces(), 0u) << "an adopted parse";
  ASSERT_EQ(drawn(), 1u);
  h.highlighter->reload();
  EXPECT_EQ(overlay.cachedPieces(), 0u) << "a reload";
  // The script moved by one byte: its spans come from a new parse of it.
  const ByteRange var = rangeOf(h.text(), "var");
  EXPECT_TRUE(anyInside(h.highlighter->spans(var), var));
}

TEST(InjectionOverlayTest, TheHostWalkStaysWithinItsBudget) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "<script>var a" + std::to_string(i) + " = 1;</script>\n";
  HighlighterHarness h(text, test::builtPack(RunTime::html));
  ASSERT_TRUE(h.highlighter && h.settle());
  // Asking for the whole text at once makes the walk stop early, after 500 of the 10,000 elements,
  // or 5,000 nodes.
  h.highlighter->spans({0, int64_t(text.size())});
  const size_t pieces = h.highlighter->injection()->cachedPieces();
  // Each element is ten nodes: the element, its two tags with their three tokens each, and the text.
  EXPECT_EQ(pieces, 500u);
  // Elements before the drawn range cost the walk nothing, so the last one is highlighted too.
  const ByteRange last = rangeOf(text, "var a9999");
  EXPECT_TRUE(anyInside(h.highlighter->spans(last), last));
}

}  // namespace
}  // namespace quarn
