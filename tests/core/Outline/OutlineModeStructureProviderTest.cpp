/*
 * Checks a provider that reads structure from leading spaces alone: which lines are headers, how
 * far each one folds, which headers enclose an offset, and the outline they form. Small cases are
 * written out by hand, while random texts are compared with slow, direct definitions of the same
 * answers. Two limits run through the tests, one on the headers counted from the top and one on
 * the lines scanned. The last test counts the lines read, to show that a caret move does not scan
 * from the top again.
 */
#include "Outline/OutlineModeStructureProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "Model/CallbackScheduler.h"
#include "Model/ReadOnlyTextBuffer.h"
#include "Outline/OutlineModel.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

using Provider = OutlineModeStructureProvider;

std::shared_ptr<TextBuffer> document(std::string_view text) { return quarn::test::openIndexed(text); }

// A buffer that cannot be edited, so the provider finds lines by their offsets.
std::shared_ptr<TextBuffer> readOnlyDocument(std::string_view text) {
  auto buffer =
      std::make_shared<ReadOnlyTextBuffer>(std::make_shared<InMemoryContentProvider>(quarn::test::toBytes(text)),
                                           4 << 20, std::make_shared<MainQueueScheduler>());
  // Indexing reports back through the main queue, so the queue has to run here until the index is
  // complete; the tests ask for lines and offsets across the whole text.
  EXPECT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, std::chrono::seconds(30)));
  return buffer;
}

StructureNode header(const TextBuffer& buffer, int64_t line, int64_t end) {
  const int64_t upper = end + 1 < buffer.lineCount() ? buffer.byteOffset(end + 1) : buffer.byteCount();
  return {"header", {buffer.byteOffset(line), upper}, line, end};
}

// The outline as "label(children...)" text.
std::string shape(const OutlineForest& forest) {
  // Each node is written with its line, as in "a@0(b@1 c@2)", so the text shows both nesting and
  // position.
  std::string out;
  for (const auto& node : forest) {
    if (!out.empty()) out += ' ';
    out += node->label + "@" + std::to_string(node->line);
    if (!node->children.empty()) out += "(" + shape(node->children) + ")";
  }
  return out;
}

// Ancestors as written plainly: every header above the line scans forward for its end.
std::vector<StructureNode> bruteForceAncestors(const TextBuffer& buffer, const std::vector<std::string>& texts,
                                               int64_t unit, int64_t line, int64_t budget, int64_t limit) {
  // Only spaces make a line blank; a line with a tab in it counts as text with the spaces before
  // the tab as its indentation.
  auto blank = [&](int64_t i) { return texts[size_t(i)].find_first_not_of(' ') == std::string::npos; };
  auto indent = [&](int64_t i) { return OutlineModel::leadingSpaces(texts[size_t(i)]); };
  const int64_t lines = std::min(int64_t(texts.size()), limit);
  std::vector<StructureNode> found;
  int64_t headers = 0;
  // The budget counts headers from the top of the document, whichever line is asked about. It
  // limits only which headers open a region: the inner loop below does not look at it, so lines
  // beyond the last counted header still extend or close a region.
  for (int64_t h = 0; h < lines && headers < budget; ++h) {
    if (blank(h) || OutlineModel::classify(indent(h), unit).kind != OutlineModel::LineKind::Kind::header) continue;
    ++headers;
    if (h > line) continue;
    // The end moves only to deeper lines that are not blank, so blank lines inside a region belong
    // to it and trailing ones do not. The first line that is no deeper closes the region, whether
    // it is a header or body text.
    int64_t end = h;
    for (int64_t next = h + 1; next < lines; ++next) {
      if (blank(next)) continue;
      if (indent(next) <= indent(h)) break;
      end = next;
    }
    // Headers are visited from the top down, so the outermost ancestor comes first, as the
    // provider has to return them.
    if (line <= end) found.push_back(header(buffer, h, end));
  }
  return found;
}

}  // namespace

TEST(OutlineModeStructureProviderTest, HeadersFoldTheirDeeperLines) {
  struct Case {
    const char* text;
    int64_t unit;
    std::vector<std::pair<int64_t, int64_t>> regions;
  };
  // Each region is a pair of first and last line. In the first case A and B sit on multiples of 4
  // and are headers, while the notes at 2 and 6 spaces are body text; C has nothing deeper below
  // it and so gets no region.
  const Case cases[] = {
      {"A\n  note\n    B\n      note\nC\n", 4, {{0, 3}, {2, 3}}},
      {"A\n\n    x\n\n  \nB\n", 4, {{0, 2}}},           // blank lines inside count, trailing ones do not
      {"A\n    x\n\tB\n    y\n", 4, {{0, 1}, {2, 3}}},  // a tab indents nothing
      {"A\n x\n  y\n", 0, {{0, 2}}},                    // unit 0 is unit 2; " x" is body text
      {"A\n x\n  y\n", 1, {{0, 2}}},
      {"A\n  x", 2, {{0, 1}}},        // the last region runs to the end of the document
      {"   x\n      y\nz\n", 2, {}},  // three spaces are no header at unit 2
      {"", 4, {}},
  };
  for (const Case& c : cases) {
    auto buffer = document(c.text);
    std::vector<StructureNode> expected;
    for (auto [line, end] : c.regions) expected.push_back(header(*buffer, line, end));
    EXPECT_EQ(Provider(buffer, c.unit).foldableRegions(), expected) << c.text;
  }
}

TEST(OutlineModeStructureProviderTest, BreadcrumbAndDepthAtAnOffset) {
  const std::string text = "Top\n    Middle\n        Inner\n          body text\n\n    Next\n";
  for (auto buffer : {document(text), readOnlyDocument(text)}) {
    Provider provider(buffer, 4);
    const int64_t body = int64_t(text.find("body")) + 2;
    // A segment holds the offset where the header's line starts, not its first letter: "Top\n"
    // takes 4 bytes and "    Middle\n" 11, so Inner's line starts at 15.
    EXPECT_EQ(provider.breadcrumb(body), (std::vector<BreadcrumbSegment>{{"Top", 0}, {"Middle", 4}, {"Inner", 15}}));
    EXPECT_EQ(provider.containerDepth(body), 3);
    EXPECT_EQ(provider.ancestors(body),
              (std::vector<StructureNode>{header(*buffer, 0, 5), header(*buffer, 1, 3), header(*buffer, 2, 3)}));
    // The blank line between Inner's body and Next belongs to Top only.
    EXPECT_EQ(provider.containerDepth(int64_t(text.find("\n\n")) + 1), 1);
    const int64_t next = int64_t(text.find("Next"));
    EXPECT_EQ(provider.breadcrumb(next), (std::vector<BreadcrumbSegment>{{"Top", 0}, {"Next", next - 4}}));
  }
  // The end of the document is on the empty line after the last line feed.
  EXPECT_EQ(Provider(document(text), 4).containerDepth(int64_t(text.size())), 0);
  // A line of spaces alone gets a placeholder. Otherwise only leading spaces are dropped: a tab
  // and the trailing spaces stay.
  EXPECT_EQ(Provider::label(2, *document("a\n\t b \n  \n")), "(empty)");
  EXPECT_EQ(Provider::label(1, *document("a\n\t b \n  \n")), "\t b ");
  // Labels stop at 4095 bytes. In the second text the two-byte letter would end at byte 4096, so
  // it is left out whole instead of being cut in half.
  EXPECT_EQ(Provider::label(0, *document("  " + std::string(5000, 'x'))), std::string(4095, 'x'));
  EXPECT_EQ(Provider::label(0, *document(std::string(4094, 'x') + "\u00e9")), std::string(4094, 'x'));
}

TEST(OutlineModeStructureProviderTest, OutlineStartsAtTheShallowestLevel) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"a\n    b\n        c\n    d\ne\n", "a@0(b@1(c@2) d@3) e@4"},
      {"    a\n        b\nc\n    d\n", "a@0(b@1) c@2(d@3)"},  // the first header is deeper than a later one
      {"a\n        b\n    c\n", "a@0(b@1 c@2)"},              // a header that skips a level
      {"a\n  body\n\n", "a@0"},
      {"  \n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(Provider(document(c.text), 4).outline()), c.expected) << c.text;

  auto deep = document("a\n  note\n    b\n");
  const OutlineForest forest = Provider(deep, 4).outline();
  ASSERT_EQ(forest.size(), 1u);
  ASSERT_EQ(forest[0]->children.size(), 1u);
  const OutlineNode& b = *forest[0]->children[0];
  // The offset is that of the line's start, after 2 bytes for "a" and 7 for "  note", and not that
  // of the label 4 spaces further on.
  EXPECT_EQ(b.byteOffset, 9);
  EXPECT_EQ(b.label, "b");
  EXPECT_FALSE(b.kind);
  EXPECT_FALSE(b.selectionRange);
}

TEST(OutlineModeStructureProviderTest, OnlyTheFirstLinesAndHeadersAreStructure) {
  // 300,000 lines: a header on every other line, a deeper line after each.
  std::string text;
  for (int64_t i = 0; i < 150'000; ++i) text += "h\n  x\n";
  auto buffer = document(text);
  Provider provider(buffer, 4);
  const std::vector<StructureNode> regions = provider.foldableRegions();
  // Every header opens up to the 50,000th; the lines after still close them.
  ASSERT_EQ(regions.size(), 50'000u);
  EXPECT_EQ(regions.back(), header(*buffer, 99'998, 99'999));
  EXPECT_EQ(provider.containerDepth(buffer->byteOffset(99'999)), 1);
  EXPECT_EQ(provider.containerDepth(buffer->byteOffset(100'001)), 0);
  EXPECT_EQ(provider.outline().size(), 50'000u);

  // With headers to spare, only lines before 200,000 count.
  Provider unlimited(buffer, 4, 1'000'000);
  const std::vector<StructureNode> all = unlimited.foldableRegions();
  // Half of the first 200,000 lines are headers, far fewer than the budget of 1,000,000, so here
  // the line limit alone decides where structure ends.
  ASSERT_EQ(all.size(), 100'000u);
  EXPECT_EQ(all.back(), header(*buffer, 199'998, 199'999));
  EXPECT_EQ(unlimited.containerDepth(buffer->byteOffset(199'999)), 1);
  EXPECT_EQ(unlimited.containerDepth(buffer->byteOffset(200'001)), 0);
  EXPECT_EQ(unlimited.outline().size(), 100'000u);
}

TEST(OutlineModeStructureProviderTest, RandomOutlinesAgreeWithTheirPlainDefinitions) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 150; ++round) {
    const int64_t unit = random() % 2 ? 2 : 4;
    std::string text;
    const int lines = 1 + int(random() % 40);
    for (int line = 0; line < lines; ++line) {
      // Mixes empty lines, lines of spaces, tabs and arbitrary indentation with lines indented by
      // multiples of half a unit. With unit 4 those have 0, 2, 4, 6 or 8 spaces, so headers and
      // body text both turn up often.
      switch (random() % 9) {
        case 0: break;
        case 1: text += std::string(random() % 6, ' '); break;
        case 2: text += "\tt"; break;
        case 3: text += std::string(random() % 6, ' ') + "o"; break;
        default: text += std::string(size_t(random() % 5) * size_t(unit / 2), ' ') + "w" + std::to_string(line);
      }
      if (line + 1 < lines || random() % 2) text += '\n';
    }
    auto buffer = document(text);
    // One round in three uses limits small enough to cut into a text of up to 40 lines. The fold
    // comparison is left out there, because subtreeLineExtent is not given the limits.
    const bool limited = round % 3 == 0;
    const int64_t budget = limited ? 1 + int64_t(random() % 8) : Provider::kNodeBudget;
    const int64_t limit = limited ? 1 + int64_t(random() % 30) : Provider::kScanLineLimit;
    Provider provider(buffer, unit, budget, limit);

    if (!limited) {
      std::vector<std::pair<int64_t, int64_t>> expected;
      for (int64_t line = 0; line < buffer->lineCount(); ++line) {
        std::string lineText = buffer->lineText(line);
        if (lineText.find_first_not_of(' ') == std::string::npos) continue;
        const auto extent = OutlineModel::subtreeLineExtent(line, *buffer, unit);
        // A line with nothing deeper below it has an extent of itself alone, and there is nothing
        // to fold.
        if (extent.last > extent.first) expected.push_back({extent.first, extent.last});
      }
      std::vector<std::pair<int64_t, int64_t>> regions;
      for (const StructureNode& node : provider.foldableRegions()) {
        regions.push_back({node.startLine, node.endLine});
        EXPECT_EQ(node, header(*buffer, node.startLine, node.endLine));
      }
      EXPECT_EQ(regions, expected) << text;
    }
    std::vector<std::string> texts;
    for (int64_t line = 0; line < buffer->lineCount(); ++line) texts.push_back(buffer->lineText(line));
    for (int64_t line = 0; line <= buffer->lineCount(); ++line) {
      // The line's start and a byte inside it.
      for (int64_t offset : {buffer->byteOffset(line), buffer->byteOffset(line) + 1}) {
        // The pass with line equal to the line count stands for the end of the document.
        if (line == buffer->lineCount()) offset = buffer->byteCount();
        // The line is looked up again because the byte after a line's start may already be on the
        // next line, as it is when the line is empty.
        const int64_t at = std::dynamic_pointer_cast<EditableTextBuffer>(buffer)->position(offset).line;
        EXPECT_EQ(provider.ancestors(offset), bruteForceAncestors(*buffer, texts, unit, at, budget, limit))
            << "offset " << offset << ", budget " << budget << ", limit " << limit << " in\n"
            << text;
      }
    }
  }
}

// A caret move starts from the nearest checkpoint of the last scan instead of the top; an edit
// starts the scan again.
TEST(OutlineModeStructureProviderTest, CaretMovesReadAtMostACheckpointsWorthOfLines) {
  std::string text;
  for (int line = 0; line < 30'000; ++line) text += std::string(size_t(line % 3) * 4, ' ') + "h" + std::to_string(line) + "\n";
  auto buffer = document(text);
  Provider provider(buffer, 4);
  auto crumbs = [&](int64_t line) {
    std::vector<std::string> out;
    for (const BreadcrumbSegment& segment : provider.breadcrumb(buffer->byteOffset(line))) out.push_back(segment.label);
    return out;
  };
  // This first question may scan from the top and is not measured; it leaves the checkpoints that
  // the moves below start from.
  EXPECT_EQ(crumbs(29'000), (std::vector<std::string>{"h28998", "h28999", "h29000"}));
  for (int64_t line : {29'001, 28'000, 12'345, 29'998, 2}) {
    // The counter runs on over the provider's life, so the cost of one move is the difference.
    const int64_t before = provider.enclosingLinesRead();
    // The group's first line is the outermost header: 12,345 is divisible by 3 and so has only
    // itself, while 28,000 starts from 27,999.
    const int64_t first = line - line % 3;
    std::vector<std::string> expected;
    for (int64_t h = first; h <= line; ++h) expected.push_back("h" + std::to_string(h));
    EXPECT_EQ(crumbs(line), expected) << line;
    EXPECT_LE(provider.enclosingLinesRead() - before, Provider::kCheckpointLines + 1) << line;
  }
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer);
  ASSERT_TRUE(editable);
  // Twelve spaces turn h29001 from a top header into a child of h29000, which has eight. Ancestors
  // kept from before the edit would still give h29001 alone.
  editable->insert("            ", buffer->byteOffset(29'001));
  EXPECT_EQ(crumbs(29'001), (std::vector<std::string>{"h28998", "h28999", "h29000", "h29001"}));
}
