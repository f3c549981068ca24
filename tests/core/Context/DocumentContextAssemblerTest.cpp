/*
 * Checks how a ChatContext is gathered from an open document within a byte budget.
 * DocumentContextAssembler picks one piece of the document, the selection, else the enclosing
 * node, else the lines on screen, and adds a project description with what budget is left. Further
 * tests take the parts alone: ContextAssembler asks its sources in turn and takes what each used
 * off the budget, and ContextReading::read limits a range to the document and a cap. The readers
 * and sources defined here count what they are asked for, which shows work that the resulting
 * chunks would hide.
 */
#include "Context/DocumentContextAssembler.h"

#include <gtest/gtest.h>

#include "Context/ContextAssembler.h"
#include "Context/ContextSource.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

// Reads through another reader, at most `step` bytes a call, and notes how far it was asked to read.
class CountingReader final : public DocumentByteReader {
 public:
  // A small step makes the reader return less than was asked for, so the caller has to loop.
  // SIZE_MAX sets no limit, and 0 would hand over nothing.
  CountingReader(std::shared_ptr<DocumentByteReader> base, size_t step = SIZE_MAX) : base(std::move(base)), step(step) {}
  int64_t byteCount() const override { return base->byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    // Noted before the step cuts the request, so it shows how far the caller wanted to read even
    // when fewer bytes come back.
    furthest = std::max(furthest, from + int64_t(into.size()));
    const int64_t n = base->read(from, into.first(std::min(into.size(), step)));
    delivered += n;
    return n;
  }
  const std::shared_ptr<DocumentByteReader> base;
  const size_t step;
  // The end of the furthest range any call asked for.
  int64_t furthest = 0;
  int64_t delivered = 0;
};

// Counts how often it is asked, and gives nothing.
struct SilentSource final : ContextSource {
  mutable int asked = 0;
  std::optional<ContextChunk> contribute(ContextBudget) const override {
    ++asked;
    return std::nullopt;
  }
};

// The closing newline counts as no further line: with 100 numbered lines, the last line in the
// visibleRange cases below is 99.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string textOf(const ContextChunk& chunk) { return std::string(chunk.bytes.begin(), chunk.bytes.end()); }

DocumentContextRequest requestOver(std::shared_ptr<PieceTableBuffer> buffer) {
  DocumentContextRequest request;
  request.buffer = std::move(buffer);
  request.activePath = "/work/app.log";
  request.language = "Log";
  request.openPaths = {"/work/app.log", "/work/notes.txt"};
  request.documentLabel = "/work/app.log";
  request.budgetBytes = DocumentContextAssembler::kDefaultBudgetBytes;
  return request;
}

}  // namespace

TEST(DocumentContextAssemblerTest, ALargeSelectionTakesTheWholeBudget) {
  const std::string text = std::string(1000, 'h') + std::string(50000, 's') + std::string(1000, 't');
  DocumentContextRequest request = requestOver(openIndexed(text));
  request.selection = ByteRange{1000, 51000};
  const ChatContext context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 1u);
  // The budget is 12288, so the selection from 1000 is cut at 1000 + 12288 = 13288. Nothing is
  // left for the project description, which is why there is a single chunk.
  EXPECT_EQ(context.chunks[0], (ContextChunk{"Selection", Bytes(12288, 's'), ByteRange{1000, 13288}, true}));
  EXPECT_EQ(context.system, "You are an assistant inside the Quarn text editor. Be concise.");
  EXPECT_EQ(context.documentLabel, "/work/app.log");
  EXPECT_EQ(ContextAssembler::totalBytes(context.chunks), 12288);
}

TEST(DocumentContextAssemblerTest, ASmallSelectionLeavesTheRestToTheProject) {
  const std::string text = std::string(100, 's') + "\n";
  DocumentContextRequest request = requestOver(openIndexed(text));
  request.selection = ByteRange{0, 100};
  request.enclosingNode = ByteRange{0, 101};  // ignored while there is a selection
  ChatContext context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 2u);
  EXPECT_EQ(context.chunks[0], (ContextChunk{"Selection", Bytes(100, 's'), ByteRange{0, 100}, false}));
  EXPECT_EQ(context.chunks[1].label, "Project");
  EXPECT_EQ(textOf(context.chunks[1]), "Active file: /work/app.log (Log)\nOpen files:\n- /work/app.log\n- /work/notes.txt");
  EXPECT_EQ(context.chunks[1].origin, std::nullopt);
  EXPECT_FALSE(context.chunks[1].truncated);

  // Many open files: the project description is cut to what the selection left.
  request.openPaths.assign(2000, "/a/rather/long/path/to/some/file.txt");
  context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 2u);
  // This is 12288 less the 100 of the selection. The 2000 entries take 39 bytes each, 36 for the
  // path and 3 for the newline, dash and space, so 78,000 bytes have to be cut to fit.
  EXPECT_EQ(context.chunks[1].bytes.size(), 12188u);
  EXPECT_TRUE(context.chunks[1].truncated);
  EXPECT_EQ(ContextAssembler::totalBytes(context.chunks), 12288);
}

TEST(DocumentContextAssemblerTest, WithoutSelectionTheNodeElseTheLinesOnScreen) {
  const std::string thirty = numberedLines(30);
  const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(thirty);
  DocumentContextRequest request = requestOver(buffer);

  request.topLine = 10;
  ChatContext context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 2u);
  const int64_t line10 = buffer->byteOffset(10);
  EXPECT_EQ(context.chunks[0], (ContextChunk{"Surrounding region", Bytes(thirty.begin() + line10, thirty.end()),
                                             ByteRange{line10, int64_t(thirty.size())}, false}));

  request.enclosingNode = ByteRange{7, 20};
  context = DocumentContextAssembler().assemble(request);
  EXPECT_EQ(context.chunks[0], (ContextChunk{"Enclosing node", Bytes(thirty.begin() + 7, thirty.begin() + 20),
                                             ByteRange{7, 20}, false}));
  request.budgetBytes = 5;
  context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 1u);
  EXPECT_EQ(context.chunks[0], (ContextChunk{"Enclosing node", Bytes(thirty.begin() + 7, thirty.begin() + 12),
                                             ByteRange{7, 12}, true}));

  // Sixty lines from the top line, fewer at the end, the top line lowered to the last line.
  const std::string hundred = numberedLines(100);
  const std::shared_ptr<PieceTableBuffer> longer = openIndexed(hundred);
  struct Case {
    int64_t topLine;
    int64_t firstLine;
    std::optional<int64_t> endLine;  // nothing: to the end of the document
  };
  for (const Case& c : {Case{0, 0, 60}, Case{20, 20, 80}, Case{40, 40, std::nullopt}, Case{99, 99, std::nullopt},
                        Case{500, 99, std::nullopt}, Case{-4, 0, 60}}) {
    SCOPED_TRACE(c.topLine);
    const ByteRange expected{longer->byteOffset(c.firstLine),
                             c.endLine ? longer->byteOffset(*c.endLine) : longer->byteCount()};
    EXPECT_EQ(DocumentContextAssembler::visibleRange(*longer, c.topLine), expected);
  }
  EXPECT_EQ(DocumentContextAssembler::visibleRange(*openIndexed(""), 0), std::nullopt);
}

TEST(DocumentContextAssemblerTest, WhatAnUntitledOrEmptyDocumentGives) {
  DocumentContextRequest request;
  request.buffer = openIndexed("");
  request.documentLabel = DocumentContextRequest::untitledDocumentLabel(42);
  request.budgetBytes = 12288;
  ChatContext context = DocumentContextAssembler().assemble(request);
  EXPECT_EQ(context, (ChatContext{{}, DocumentContextAssembler::kSystemPrompt, "an untitled document (#42)"}));

  request.buffer = openIndexed("draft\n");
  request.openPaths = {"/work/other.txt"};
  context = DocumentContextAssembler().assemble(request);
  ASSERT_EQ(context.chunks.size(), 2u);
  EXPECT_EQ(textOf(context.chunks[0]), "draft\n");
  EXPECT_EQ(textOf(context.chunks[1]), "Open files:\n- /work/other.txt");

  // Without a buffer not even the system prompt and the label are filled in, unlike for the empty
  // document above.
  request.buffer = nullptr;
  EXPECT_EQ(DocumentContextAssembler().assemble(request), ChatContext{});
}

TEST(DocumentContextAssemblerTest, SourcesAreAskedOnlyWhileBudgetRemains) {
  const auto reader = std::make_shared<ArrayByteReader>(Bytes(64, 'x'));
  const SelectionContextSource selection(reader, {0, 64});
  SilentSource silent;
  const SilentSource after;
  ProjectMetadataContextSource project;
  project.activePath = "/p";
  project.outline = "a\n  b";

  // The silent source costs nothing, the selection takes 64, and the project's 30 bytes fit in the
  // 36 left. The remaining 6 are why the last source is still asked.
  std::vector<ContextChunk> chunks = ContextAssembler{100}.assemble({&silent, &selection, &project, &after});
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(textOf(chunks[1]), "Active file: /p\nOutline:\na\n  b");
  EXPECT_EQ(silent.asked, 1);
  EXPECT_EQ(after.asked, 1);

  // The selection uses everything: the sources after it are never asked.
  chunks = ContextAssembler{64}.assemble({&selection, &project, &after});
  EXPECT_EQ(chunks.size(), 1u);
  EXPECT_EQ(after.asked, 1);
  for (const int64_t budget : {0, -10}) {
    // With a budget of zero or less not even the first source is asked, so the count of silent
    // stays at 1.
    EXPECT_TRUE(ContextAssembler{budget}.assemble({&silent, &selection}).empty());
  }
  EXPECT_EQ(silent.asked, 1);

  // A project description cut inside a character keeps the bytes as they fall.
  project.activePath = "/\u00e9";
  // The text up to the slash is 14 bytes and the letter after it is two in UTF-8, C3 A9, so a
  // budget of 15 ends on C3 alone.
  const std::optional<ContextChunk> cut = project.contribute({15});
  ASSERT_TRUE(cut);
  EXPECT_EQ(textOf(*cut), "Active file: /\xc3");
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(ProjectMetadataContextSource().contribute({100}), std::nullopt);
}

TEST(DocumentContextAssemblerTest, ReadingNeverPassesTheCapOrTheDocument) {
  const std::string text = numberedLines(5000);
  const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(text);
  struct Case {
    ByteRange range;
    int64_t cap;
    size_t step;
    ByteRange origin;
  };
  const int64_t size = int64_t(text.size());
  // A negative start is raised to 0 and an end past the document is cut to its size. A range
  // wholly past the end keeps its start and comes back empty, as does a reversed one: 30..20 gives
  // 30..30. A cap of zero or less reads nothing.
  const std::vector<Case> cases = {
      {{0, size}, 12288, SIZE_MAX, {0, 12288}},
      {{0, size}, 12288, 1000, {0, 12288}},
      {{0, size}, 12288, 1, {0, 12288}},
      {{-50, 10}, 100, SIZE_MAX, {0, 10}},
      {{size - 5, size + 100}, 100, SIZE_MAX, {size - 5, size}},
      {{size + 10, size + 20}, 100, SIZE_MAX, {size + 10, size + 10}},
      {{30, 20}, 100, SIZE_MAX, {30, 30}},
      {{0, 100}, 0, SIZE_MAX, {0, 0}},
      {{0, 100}, -7, SIZE_MAX, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.lower) + ".." + std::to_string(c.range.upper) + " cap " +
                 std::to_string(c.cap) + " step " + std::to_string(c.step));
    CountingReader reader(buffer, c.step);
    // With a step of 1000 it takes at least 13 calls to collect 12288 bytes, so a short read must
    // not be taken for the end.
    const ContextReading::Result read = ContextReading::read(reader, c.range, c.cap);
    EXPECT_EQ(read.origin, c.origin);
    // substr throws when its start lies past the end, hence the min for the case that begins at
    // size + 10.
    EXPECT_EQ(std::string(read.data.begin(), read.data.end()),
              text.substr(size_t(std::min(c.origin.lower, size)), size_t(c.origin.count())));
    EXPECT_LE(reader.furthest, std::max<int64_t>(c.range.lower, 0) + std::max<int64_t>(c.cap, 0));
    // Equal, not just enough: no byte is fetched twice or thrown away.
    EXPECT_EQ(reader.delivered, c.origin.count());
  }

  // The whole assembly over a selection of everything, through a counting reader.
  auto counting = std::make_shared<CountingReader>(buffer, 4096);
  const SelectionContextSource selection(counting, {0, size});
  const std::vector<ContextChunk> chunks = ContextAssembler{12288}.assemble({&selection});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].truncated);
  EXPECT_LE(counting->furthest, 12288);
  EXPECT_EQ(counting->delivered, 12288);
}

TEST(DocumentContextAssemblerTest, PayloadTextHeadsEachChunk) {
  const std::vector<ContextChunk> chunks = {
      {"Selection", {'a', 'b', 'c'}, ByteRange{0, 3}, true},
      {"Project", {'x', 0xC3, '\n'}, std::nullopt, false},
  };
  // An empty line separates the chunks and nothing is added after the last; the final newline is
  // the chunk's own. C3 without a continuation byte is not valid UTF-8 and turns into U+FFFD, the
  // bytes EF BF BD.
  EXPECT_EQ(ContextAssembler::payloadText(chunks), "## Selection (truncated)\nabc\n\n## Project\nx\xef\xbf\xbd\n");
  EXPECT_EQ(ContextAssembler::payloadText({}), "");
  // Counts the chunks' raw bytes, 3 + 3, without the headings or the longer replacement character.
  EXPECT_EQ(ContextAssembler::totalBytes(chunks), 6);
  EXPECT_EQ(ContextAssembler::totalBytes({}), 0);
}
