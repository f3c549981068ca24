/*
 * Splits an encoded file into rows on a background queue and decodes single rows to UTF-8 on
 * request. The source is built from a reader, an encoding and the offset where the text begins;
 * start launches the scan, whose progress arrives on the main queue, and rowCount, rowText and
 * byteRange are used after it has finished. The tests therefore go through startAndWait before
 * they look at rows.
 */
#include "Encoding/EncodedDocumentRowSource.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <mutex>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::ScriptedReader;

namespace {

// U+FFFD in UTF-8, the mark for input that cannot be decoded.
const std::string kFFFD = "\xEF\xBF\xBD";

// Writes each code unit on its own, so a character outside the basic plane becomes two units, four
// bytes. No byte order mark is added.
Bytes utf16(const std::u16string& text, bool bigEndian) {
  Bytes out;
  for (char16_t u : text) {
    uint8_t hi = uint8_t(u >> 8), lo = uint8_t(u & 0xFF);
    if (bigEndian) {
      out.push_back(hi);
      out.push_back(lo);
    } else {
      out.push_back(lo);
      out.push_back(hi);
    }
  }
  return out;
}

// Starts the source and drains the main queue until its pass reports completion.
bool startAndWait(EncodedDocumentRowSource& source) {
  // The callback is set before start so that completion cannot be missed, and done stays true once
  // set even if a later call reports otherwise. The result is false if the scan takes longer than
  // ten seconds.
  bool done = false;
  source.index->setOnProgress([&done](int64_t, bool finished) { done = done || finished; });
  source.start();
  return MainQueue::runUntil([&] { return done; }, 10s);
}

}  // namespace

TEST(EncodedDocumentRowSourceTest, ReadsAndDecodesRowsOfARealFile) {
  quarn::test::TempDir dir;
  // The big-endian byte order mark. The source is given 2 as its start so that these bytes do not
  // become part of row 0.
  Bytes content{0xFE, 0xFF};
  Bytes body = utf16(u"caf\u00E9 \U0001F600\r\nsecond\n\u20AC", true);
  content.insert(content.end(), body.begin(), body.end());
  quarn::test::writeFile(dir / "be.txt", content);
  auto reader = std::make_shared<quarn::test::ProviderByteReader>(std::make_shared<LocalFileProvider>(dir / "be.txt"));

  EncodedDocumentRowSource source(reader, DetectedEncoding::utf16(true), 2);
  ASSERT_TRUE(startAndWait(source));
  ASSERT_EQ(source.rowCount(), 3);
  EXPECT_EQ(source.rowText(0, EncodedDocumentRowSource::kViewRowBytes), "caf\u00E9 \U0001F600");
  EXPECT_EQ(source.rowText(1, EncodedDocumentRowSource::kViewRowBytes), "second");
  EXPECT_EQ(source.rowText(2, EncodedDocumentRowSource::kViewRowBytes), "\u20AC");
  // Row 0 has five units before the emoji and two for its surrogate pair, 14 bytes from offset 2.
  // The range ends before the carriage return and line feed.
  EXPECT_EQ(source.byteRange(0), (ByteRange{2, 16}));
}

TEST(EncodedDocumentRowSourceTest, RowTextLimits) {
  struct Case {
    const char* name;
    DetectedEncoding encoding;
    Bytes bytes;
    int64_t row;
    int64_t maxBytes;
    std::string text;
  };
  const auto le16 = DetectedEncoding::utf16(false);
  // A character cut by maxBytes is dropped, while one that is incomplete in the row itself shows
  // as U+FFFD. With a limit of 3, UTF-16 "abc" leaves "a" and half of "b", so the text is "a"; the
  // same bytes E2 82 vanish under a limit but give U+FFFD when the row ends there.
  const Case cases[] = {
      {"zero bytes", le16, utf16(u"abc", false), 0, 0, ""},
      {"negative limit", le16, utf16(u"abc", false), 0, -5, ""},
      {"row beyond the published ones", le16, utf16(u"abc", false), 1, 100, ""},
      {"cut inside a code unit", le16, utf16(u"abc", false), 0, 3, "a"},
      {"cut inside a surrogate pair", le16, utf16(u"a\U0001F600", false), 0, 4, "a"},
      {"a lone surrogate that is not cut", le16, utf16(u"a\xD83D", false), 0, 100, "a" + kFFFD},
      {"cut inside a UTF-8 character", DetectedEncoding::utf8(), {'a', 0xE2, 0x82, 0xAC}, 0, 3, "a"},
      {"UTF-8 row ending in a cut character", DetectedEncoding::utf8(), {'a', 0xE2, 0x82}, 0, 100, "a" + kFFFD},
      {"cut UTF-32", DetectedEncoding::utf32(false), {'a', 0, 0, 0, 'b', 0, 0, 0}, 0, 7, "a"},
      {"Windows-1252", DetectedEncoding::windows1252(), {0x93, 'q', 0x94, 0x81}, 0, 100, "\u201Cq\u201D\u0081"},
  };
  for (const Case& c : cases) {
    EncodedDocumentRowSource source(std::make_shared<ArrayByteReader>(c.bytes), c.encoding, 0);
    ASSERT_TRUE(startAndWait(source)) << c.name;
    EXPECT_EQ(source.rowText(c.row, c.maxBytes), c.text) << c.name;
  }
}

TEST(EncodedDocumentRowSourceTest, ScansOnItsOwnQueueOnce) {
  std::mutex mutex;
  std::vector<std::string> threadNames;
  // The callback notes which thread performs each read. Reads can come from several threads, hence
  // the mutex.
  auto reader = std::make_shared<ScriptedReader>(utf16(u"a\nb\nc", false), INT64_MAX, [&](int64_t) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex);
    threadNames.push_back(name);
    return std::nullopt;
  });
  EncodedDocumentRowSource source(reader, DetectedEncoding::utf16(false), 0);
  ASSERT_TRUE(startAndWait(source));
  // The lock is released before the second start: a new scan would block in the callback if it
  // were still held.
  const size_t readsOfTheScan = [&] {
    std::lock_guard lock(mutex);
    return threadNames.size();
  }();
  source.start();  // a second start does nothing
  MainQueue::drain();
  EXPECT_EQ(source.rowCount(), 3);
  std::lock_guard lock(mutex);
  // With no names recorded the loop below would pass without checking anything.
  ASSERT_GT(readsOfTheScan, 0u);
  EXPECT_EQ(threadNames.size(), readsOfTheScan);
  // The scan runs on its own queue, which may hand pieces to the pool's helpers; never on the
  // caller's thread. Linux keeps 15 bytes of a thread name; a queue keeps its label's end.
  for (const std::string& name : threadNames) EXPECT_TRUE(name == "q.encline" || name == "q.global") << name;
}

TEST(EncodedDocumentRowSourceTest, OffersNoQuerySnapshot) {
  // The source is never started, so the refusal does not depend on a finished scan.
  EncodedDocumentRowSource source(std::make_shared<ArrayByteReader>(Bytes{}), DetectedEncoding::latin1(), 0);
  try {
    source.snapshot(source.reader);
    // Reached only if snapshot returns; an exception of another type leaves the test body and
    // fails the test as well.
    FAIL() << "expected a snapshot error";
  } catch (const RowSnapshotError& error) {
    EXPECT_STREQ(error.what(), "This table cannot provide a stable query snapshot");
  }
}
