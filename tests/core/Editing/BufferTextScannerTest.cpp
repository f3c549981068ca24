#include "Editing/BufferTextScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

using quarn::test::ReadProbe;

std::optional<ByteRange> range(int64_t lower, int64_t upper) { return ByteRange{lower, upper}; }
constexpr std::optional<ByteRange> kNone = std::nullopt;

// The same document unedited (one stretch of the provider) and cut into many pieces.
std::vector<std::shared_ptr<EditableTextBuffer>> documents(std::string_view text) {
  return {quarn::test::openIndexed(text), quarn::test::openFragmented(text)};
}

// The block sizes every walk and search is run with: single bytes up to the real size.
const int64_t kBlockSizes[] = {1, 2, 3, 7, 4096, 65536};

std::vector<BufferTextScanner> scanners(std::string_view text,
                                        const std::function<void(BufferTextScanner::Limits&, int64_t)>& set) {
  std::vector<BufferTextScanner> list;
  for (const auto& document : documents(text)) {
    for (int64_t block : kBlockSizes) {
      BufferTextScanner::Limits limits;
      set(limits, block);
      list.emplace_back(document, limits);
    }
  }
  return list;
}

std::vector<BufferTextScanner> walkScanners(std::string_view text) {
  return scanners(text, [](BufferTextScanner::Limits& l, int64_t block) { l.walkBlock = block; });
}

}  // namespace

TEST(BufferTextScannerTest, WordRangeAroundAnOffset) {
  struct Case {
    const char* text;
    int64_t at;
    std::optional<ByteRange> expected;
  };
  const Case cases[] = {
      {"foo bar", 0, range(0, 3)},
      {"foo bar", 1, range(0, 3)},
      {"foo bar", 2, range(0, 3)},
      {"foo bar", 3, range(0, 3)},  // just after a word
      {"foo bar", 4, range(4, 7)},  // just before a word
      {"foo bar", 7, range(4, 7)},  // the end
      {"foo bar", 8, kNone},
      {"foo bar", -1, kNone},
      {"a  b", 2, kNone},                  // between two blanks
      {"x_1Z\xC3\xA9-q", 2, range(0, 6)},  // underscore, digits, capitals and UTF-8 are word bytes
      {"", 0, kNone},
  };
  for (const Case& c : cases) {
    for (const BufferTextScanner& scanner : walkScanners(c.text)) {
      EXPECT_EQ(scanner.wordRange(c.at), c.expected)
          << c.text << " at " << c.at << " block " << scanner.limits.walkBlock;
    }
  }
}

TEST(BufferTextScannerTest, ClusterIsWordElseBlankRunElseOneScalar) {
  struct Case {
    const char* text;
    int64_t at;
    std::optional<ByteRange> expected;
  };
  const Case cases[] = {
      {"a  b", 2, range(1, 3)},              // the run of blanks
      {"a \t b", 2, range(1, 4)},            // tabs are blanks too
      {"\xC3\xA9 x", 0, range(0, 2)},        // a two-byte letter is a word
      {"a . b", 2, range(2, 3)},             // a full stop alone
      {"a \xE2\x80\x94 b", 2, range(2, 5)},  // any non-ASCII scalar is a word byte run
      {"ab", 2, range(0, 2)},                // at the end, the word before it
      {"a ", 2, kNone},                      // at the end after a blank
      {"a.", 2, kNone},                      // at the end after a full stop
      {"a.", -1, kNone},
      {"\r\n", 0, range(0, 1)},
  };
  for (const Case& c : cases) {
    for (const BufferTextScanner& scanner : walkScanners(c.text)) {
      EXPECT_EQ(scanner.clusterRange(c.at), c.expected) << c.text << " at " << c.at;
    }
  }
}

TEST(BufferTextScannerTest, WordWindowBoundsAHugeRunAndWhatIsRead) {
  auto probe = std::make_shared<ReadProbe>();
  BufferTextScanner scanner(quarn::test::openProbed(Bytes(3'000'000, 'a'), probe));
  EXPECT_EQ(scanner.wordRange(1'500'000), range(451'424, 2'548'576));
  EXPECT_LE(probe->bytesRead, 2 * 1'048'576 + 2 * scanner.limits.walkBlock);

  Bytes blanks(200'000, ' ');
  blanks[0] = 'x';
  BufferTextScanner blankScanner(quarn::test::openIndexed(toString(blanks)));
  EXPECT_EQ(blankScanner.clusterRange(100'000), range(100'000 - 65'536, 100'000 + 65'536));
}

TEST(BufferTextScannerTest, UnreadableBytesEndAWord) {
  BufferTextScanner::Limits limits;
  limits.walkBlock = 3;
  auto probe = std::make_shared<ReadProbe>();
  auto buffer = quarn::test::openProbed(toBytes("abcdefgh"), probe);
  probe->failFrom = 5;
  BufferTextScanner scanner(buffer, limits);
  EXPECT_EQ(scanner.wordRange(2), range(0, 5));
  EXPECT_EQ(scanner.wordRange(6), kNone);
  EXPECT_EQ(scanner.clusterRange(6), range(6, 7));  // an unreadable byte is selected alone
}

TEST(BufferTextScannerTest, FindForwardAndBackwardBadInputFindsNothing) {
  BufferTextScanner scanner(quarn::test::openIndexed("abcabc"));
  const Bytes ab = toBytes("ab");
  EXPECT_EQ(scanner.findForward({}, 0), std::nullopt);
  EXPECT_EQ(scanner.findForward(ab, -1), std::nullopt);
  EXPECT_EQ(scanner.findForward(ab, 5), std::nullopt);  // closer to the end than the needle is long
  EXPECT_EQ(scanner.findForward(toBytes("abcabcx"), 0), std::nullopt);
  EXPECT_EQ(scanner.findBackward({}, 6), std::nullopt);
  EXPECT_EQ(scanner.findBackward(ab, 1), std::nullopt);
  EXPECT_EQ(scanner.findBackward(ab, 7), std::nullopt);
  EXPECT_EQ(scanner.findBackward(ab, -3), std::nullopt);
}

TEST(BufferTextScannerTest, FindsAcrossChunkBoundaries) {
  struct Case {
    const char* needle;
    int64_t start;
    std::optional<int64_t> forward;
  };
  // "the cat sat on the mat, the end"
  const std::string text = "the cat sat on the mat, the end";
  const Case cases[] = {
      {"the", 0, 0},   // at the start itself
      {"the", 1, 15},  // the first one after it
      {"at", 5, 5},    // starting exactly on a match
      {"at", 6, 9},
      {"mat, the", 0, 19},
      {"the end", 0, 24},  // ends at the document's end
      {"dog", 0, std::nullopt},
  };
  for (const BufferTextScanner& scanner :
       scanners(text, [](BufferTextScanner::Limits&l, int64_t chunk) { l.searchChunk = chunk; })) {
    const int64_t chunk = scanner.limits.searchChunk;
    for (const Case& c : cases) {
      EXPECT_EQ(scanner.findForward(toBytes(c.needle), c.start), c.forward) << c.needle << " chunk " << chunk;
    }
    // Backward: the last occurrence that ends at or before the offset.
    EXPECT_EQ(scanner.findBackward(toBytes("the"), int64_t(text.size())), 24) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("the"), 26), 15) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("the"), 27), 24) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("the"), 3), 0) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("mat, the"), 30), 19) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("dog"), 30), std::nullopt) << chunk;
  }
}

TEST(BufferTextScannerTest, SearchWindowEndsTheSearch) {
  // Window of 10 bytes from the start: a match must lie wholly inside it.
  for (const BufferTextScanner& scanner :
       scanners("....XY..........XY", [](BufferTextScanner::Limits&l, int64_t chunk) {
         l.searchWindow = 10;
         l.searchChunk = chunk;
       })) {
    const int64_t chunk = scanner.limits.searchChunk;
    EXPECT_EQ(scanner.findForward(toBytes("XY"), 0), 4) << chunk;
    EXPECT_EQ(scanner.findForward(toBytes("XY"), 5), std::nullopt) << chunk;  // next one is 11 bytes on
    EXPECT_EQ(scanner.findForward(toBytes("XY"), 8), 16) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("XY"), 18), 16) << chunk;
    EXPECT_EQ(scanner.findBackward(toBytes("XY"), 15), std::nullopt) << chunk;  // 4..6 lies 9 bytes too far back
    EXPECT_EQ(scanner.findBackward(toBytes("XY"), 14), 4) << chunk;
  }
}

TEST(BufferTextScannerTest, RealSearchWindowIsSixteenMebibytes) {
  constexpr int64_t kWindow = 16'777'216;
  Bytes data(size_t(kWindow + 100), '.');
  data[size_t(kWindow - 1)] = 'X';  // a 2-byte needle starting 16,777,215 bytes after the start
  data[size_t(kWindow)] = 'Y';
  auto probe = std::make_shared<ReadProbe>();
  BufferTextScanner scanner(quarn::test::openProbed(data, probe));
  EXPECT_EQ(scanner.findForward(toBytes("XY"), 0), std::nullopt);
  EXPECT_LE(probe->bytesRead, kWindow);
  EXPECT_EQ(scanner.findForward(toBytes("XY"), 1), kWindow - 1);
  EXPECT_EQ(scanner.findForward(toBytes(".X"), 0), kWindow - 2);
  EXPECT_EQ(scanner.findBackward(toBytes("XY"), kWindow + 100), kWindow - 1);
}

TEST(BufferTextScannerTest, UnreadableBytesEndASearch) {
  BufferTextScanner::Limits limits;
  limits.searchChunk = 4;
  auto probe = std::make_shared<ReadProbe>();
  auto buffer = quarn::test::openProbed(toBytes("abcdefghijXYkl"), probe);
  probe->failFrom = 10;
  BufferTextScanner scanner(buffer, limits);
  EXPECT_EQ(scanner.findForward(toBytes("gh"), 0), 6);
  EXPECT_EQ(scanner.findForward(toBytes("XY"), 0), std::nullopt);
  EXPECT_EQ(scanner.findBackward(toBytes("cd"), 14), std::nullopt);
  EXPECT_EQ(scanner.findBackward(toBytes("cd"), 9), 2);
}
