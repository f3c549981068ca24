// The document buffer against a plain byte string: random insertions, deletions and replacements
// at random offsets, with carriage returns, line feeds and multi-byte characters, over tiny and
// real block and chunk sizes. After every step the buffer's invariants hold and every answer
// agrees with the string.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Encoding/UTF8Decoding.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::openIndexed;
using quarn::test::TempDir;
using quarn::test::toBytes;
using quarn::test::writeFile;

namespace {

// What a document of these bytes must answer.
struct Model {
  // Document text without any byte order mark, so its offsets match the buffer's.
  std::string bytes;

  // Holds one entry more than there are newlines: "a\nb\n" gives {0, 2, 4}, the last being the
  // empty row after the final newline. A lone carriage return starts no line.
  std::vector<int64_t> lineStarts() const {
    std::vector<int64_t> starts{0};
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') starts.push_back(int64_t(i) + 1);
    }
    return starts;
  }
  // Unlike lineStarts(), this leaves out the empty row after a final newline: "a\nb\n" and "a\nb"
  // both count two lines, and an empty document counts none.
  int64_t lineCount() const {
    if (bytes.empty()) return 0;
    int64_t newlines = std::count(bytes.begin(), bytes.end(), '\n');
    return bytes.back() == '\n' ? newlines : newlines + 1;
  }
  // One carriage return is dropped, and only before a newline: "a\r\n" reads "a", while a final
  // "a\r" without a newline keeps it.
  std::string lineText(int64_t line, const std::vector<int64_t>& starts) const {
    size_t start = size_t(starts[size_t(line)]);
    size_t end = bytes.find('\n', start);
    bool terminated = end != std::string::npos;
    if (!terminated) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (terminated && !text.empty() && text.back() == '\r') text.pop_back();
    return decodeUTF8Replacing(text);
  }
  // Counting the newlines before the offset gives the line, so an offset just after a newline is
  // column 0 of the next line. In "ab\ncd", 4 maps to {1, 1}, and 99 is clamped to 5 and maps to
  // {1, 2}.
  TextPosition position(int64_t offset, const std::vector<int64_t>& starts) const {
    offset = std::clamp<int64_t>(offset, 0, int64_t(bytes.size()));
    int64_t line = std::count(bytes.begin(), bytes.begin() + offset, '\n');
    return {line, offset - starts[size_t(line)]};
  }
  int64_t offset(int64_t line, int64_t column, const std::vector<int64_t>& starts) const {
    int64_t length = int64_t(bytes.size());
    line = std::max<int64_t>(line, 0);
    if (line >= int64_t(starts.size())) return length;
    int64_t start = starts[size_t(line)];
    int64_t end = line + 1 < int64_t(starts.size()) ? starts[size_t(line) + 1] - 1 : length;
    return start + std::min(end - start, std::max<int64_t>(column, 0));
  }
};

// An ASSERT returns from this function alone, so callers that must stop wrap it in
// ASSERT_NO_FATAL_FAILURE. The offsets probed come from the caller's generator, so changing the
// number of draws here also changes the edits that follow for a given seed.
void expectAgrees(const PieceTableBuffer& buffer, const Model& model, std::mt19937_64& rng) {
  auto fault = buffer.check();
  ASSERT_FALSE(fault) << *fault;
  ASSERT_EQ(buffer.byteCount(), int64_t(model.bytes.size()));
  ASSERT_EQ(contentOf(buffer), model.bytes);
  auto starts = model.lineStarts();
  int64_t lines = model.lineCount();
  ASSERT_EQ(buffer.lineCount(), lines);
  if (buffer.isEdited()) {
    // The display count includes the empty row after a final newline, hence the size of the starts
    // and not lineCount().
    ASSERT_EQ(buffer.displayLineCount(), int64_t(starts.size()));
  }
  for (int64_t line = 0; line < lines; ++line) {
    ASSERT_EQ(buffer.lineText(line), model.lineText(line, starts)) << "line " << line;
    ASSERT_EQ(buffer.byteOffset(line), starts[size_t(line)]) << "line " << line;
    // The display range keeps the line terminator, so it runs up to the start of the next line.
    int64_t end = line + 1 < lines ? starts[size_t(line) + 1] : int64_t(model.bytes.size());
    ASSERT_EQ(buffer.displayByteRange(line), (ByteRange{starts[size_t(line)], end})) << "line " << line;
  }
  ASSERT_EQ(buffer.lineText(lines), "");
  for (int i = 0; i < 12; ++i) {
    // Draws from -1 to one past the length, so clamping at both ends gets exercised.
    int64_t offset = int64_t(rng() % (model.bytes.size() + 3)) - 1;
    TextPosition position = model.position(offset, starts);
    ASSERT_EQ(buffer.position(offset), position) << "offset " << offset;
    int64_t column = int64_t(rng() % 12) - 1;
    ASSERT_EQ(buffer.offset(position.line, column), model.offset(position.line, column, starts));
    // Converting to a position and back must return the clamped offset.
    ASSERT_EQ(buffer.offset(position.line, position.column),
              std::clamp<int64_t>(offset, 0, int64_t(model.bytes.size())));
  }
}

// Separate "\r" and "\n" fragments let edits join or split a line ending, and the characters of
// two, three and four bytes can be cut by an edit at any byte offset.
const char* const kFragments[] = {"a",   "b",    "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "xyz", "\n\n", " "};

std::string randomText(std::mt19937_64& rng, size_t maxFragments) {
  std::string text;
  size_t n = 1 + rng() % maxFragments;
  for (size_t i = 0; i < n; ++i) text += kFragments[rng() % std::size(kFragments)];
  return text;
}

struct Config {
  size_t addBlockSize;
  int64_t chunkSize;
  bool byteOrderMark;
  uint64_t seed;
};

}  // namespace

TEST(PieceTableModelTest, AgreesWithAPlainStringThroughRandomEdits) {
  const Config configs[] = {
      {1, 1, false, 1},
      {2, 3, true, 2},
      {3, 7, false, 3},
      {7, 2, true, 4},
      {AddBuffer::kDefaultBlockSize, 4 << 20, false, 5},
  };
  TempDir dir;
  for (const Config& config : configs) {
    SCOPED_TRACE("seed " + std::to_string(config.seed));
    std::mt19937_64 rng(config.seed);
    Model model;
    for (int i = 0; i < 30; ++i) model.bytes += randomText(rng, 3);
    auto path = dir / ("doc-" + std::to_string(config.seed));
    // The mark goes to the file but not into the model, which checks that the buffer hides it.
    writeFile(path, (config.byteOrderMark ? "\xEF\xBB\xBF" : "") + model.bytes);
    auto buffer = openIndexed(std::make_shared<LocalFileProvider>(path), config.chunkSize, config.addBlockSize);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->bomLength(), config.byteOrderMark ? 3 : 0);
    expectAgrees(*buffer, model, rng);

    std::vector<std::pair<std::shared_ptr<PieceTableBuffer>, Model>> snapshots;
    int64_t typingEnd = -1;
    for (int step = 0; step < 400; ++step) {
      int64_t length = int64_t(model.bytes.size());
      int64_t at = int64_t(rng() % uint64_t(length + 1));
      switch (rng() % 6) {
        case 0:
        case 1: {  // typing, often where the last typing ended
          // Two times in three, typing resumes at the last end, which exercises coalescing. Other
          // edits may have shortened the document since, hence the check against the length.
          if (typingEnd >= 0 && typingEnd <= length && rng() % 3 != 0) at = typingEnd;
          std::string text = randomText(rng, 2);
          buffer->insert(text, at);
          model.bytes.insert(size_t(at), text);
          typingEnd = at + int64_t(text.size());
          break;
        }
        case 2: {  // bytes, invalid UTF-8 included
          Bytes bytes;
          // The index stays within the five listed bytes, so the literal's terminating zero is
          // never drawn.
          for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) bytes.push_back("\xFF\n\x80q\xE2"[rng() % 5]);
          buffer->insertBytes(bytes, at);
          model.bytes.insert(size_t(at), std::string(bytes.begin(), bytes.end()));
          break;
        }
        case 3: {  // deletion, sometimes empty or reaching past either end
          int64_t lower = at - int64_t(rng() % 3 == 0 ? 2 : 0);
          int64_t upper = at + int64_t(rng() % 12);
          buffer->deleteRange({lower, upper});
          // The buffer receives the raw range and must clip it itself; the model is clipped here
          // because std::string::erase throws when the start lies past the end. At offset 0 the
          // range may begin at -2.
          int64_t l = std::clamp<int64_t>(lower, 0, length), u = std::clamp<int64_t>(upper, 0, length);
          if (l < u) model.bytes.erase(size_t(l), size_t(u - l));
          break;
        }
        case 4: {  // replacement
          int64_t upper = std::min<int64_t>(length, at + int64_t(rng() % 6));
          std::string text = randomText(rng, 2);
          buffer->deleteRange({at, upper});
          buffer->insert(text, at);
          model.bytes.replace(size_t(at), size_t(upper - at), text);
          break;
        }
        case 5:
          buffer->endCoalescing();
          if (rng() % 4 == 0) {
            // The model is copied along with the snapshot, to be compared after all the edits are
            // done.
            snapshots.emplace_back(std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer}), model);
          }
          break;
      }
      ASSERT_NO_FATAL_FAILURE(expectAgrees(*buffer, model, rng)) << "step " << step;
    }
    ASSERT_TRUE(buffer->isDirty());
    // Edits made after a snapshot was taken must not show through in it.
    for (const auto& [snapshot, then] : snapshots) ASSERT_NO_FATAL_FAILURE(expectAgrees(*snapshot, then, rng));
  }
}

// A thousand insertions at random places keep the tree within the AVL height bound.
TEST(PieceTableModelTest, ThousandInsertionsKeepTheTreeBalanced) {
  std::mt19937_64 rng(99);
  Model model{std::string(2000, '.')};
  for (size_t i = 50; i < model.bytes.size(); i += 50) model.bytes[i] = '\n';
  auto buffer = openIndexed(model.bytes, 64, 16);
  for (int i = 0; i < 1000; ++i) {
    int64_t at = int64_t(rng() % (model.bytes.size() + 1));
    // Ending coalescing before each insertion keeps neighbouring insertions from merging into one
    // piece, which the piece count below relies on.
    buffer->endCoalescing();
    std::string text = kFragments[rng() % std::size(kFragments)];
    buffer->insert(text, at);
    model.bytes.insert(size_t(at), text);
    auto fault = buffer->check();
    ASSERT_FALSE(fault) << *fault;
  }
  PieceTree tree = buffer->pieceTree();
  EXPECT_GT(tree.pieceCount(), 1000);
  // For 1001 pieces the bound is about 14.03, so a height of 14 passes and 15 fails.
  EXPECT_LE(double(tree.height()), 1.4405 * std::log2(double(tree.pieceCount()) + 2) - 0.3277);
  expectAgrees(*buffer, model, rng);
}
