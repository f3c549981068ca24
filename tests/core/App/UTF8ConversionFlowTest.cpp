/*
 * Checks that converting a source to UTF-8 piece by piece gives the same text as decoding it at
 * once, and how a conversion ends early. Providers held in memory supply the bytes, one of them
 * cutting a read short, while the progress callback records the counts or cancels the token.
 */
#include "App/UTF8ConversionFlow.h"

#include <gtest/gtest.h>

#include "Encoding/EncodingDecoder.h"
#include "Model/CancellationToken.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/TestProviders.h"

using namespace quarn;
using Kind = UTF8ConversionFlow::Outcome::Kind;

namespace {

// Taking a string_view keeps zero bytes, but a plain literal would end at its first one, so the
// UTF-16 and UTF-32 samples state their lengths.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// Read a chunk at a time, the text is the one a single decode of all the bytes gives, wherever the
// chunks cut: inside a character, between the halves of a surrogate pair, after a stray half.
TEST(UTF8ConversionFlowTest, ChunksDecodeAsTheWholeDoes) {
  struct Case {
    const char* name;
    DetectedEncoding encoding;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"Windows-1252", DetectedEncoding::windows1252(), bytesOf("caf\xe9 \x93quoted\x94 \x80\x81\n")},
      {"Latin-1", DetectedEncoding::latin1(), bytesOf("na\xefve\xff\n")},
      // "aé😀b", a lone high half before "c", and a cut last unit.
      {"UTF-16 LE", DetectedEncoding::utf16(false),
       bytesOf(std::string_view("a\0\xe9\0\x3d\xd8\x00\xde" "b\0\x3d\xd8" "c\0\n\0z", 17))},
      {"UTF-16 BE", DetectedEncoding::utf16(true),
       bytesOf(std::string_view("\0a\0\xe9\xd8\x3d\xde\x00\0b\xdc\x00\0\n", 14))},
      {"UTF-32 LE", DetectedEncoding::utf32(false),
       bytesOf(std::string_view("\x00\xf6\x01\0a\0\0\0\xff\xff\xff\xff\n\0\0\0\x01", 17))},
  };
  CancellationToken token;
  for (const Case& c : cases) {
    const std::string whole = EncodingDecoder{c.encoding}.decode(c.bytes);
    // In the UTF-16 LE sample the surrogate pair fills bytes 4 to 7, so chunks of 3 cut between
    // its halves at byte 6 and chunks of 7 cut inside its low half. 4096 takes each sample whole.
    for (int64_t chunk : {1, 2, 3, 7, 4096}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      InMemoryContentProvider source(c.bytes);
      std::vector<uint64_t> reported;
      const auto outcome = UTF8ConversionFlow::convert(
          source, c.encoding, 0, token, [&](uint64_t read) { reported.push_back(read); }, chunk);
      ASSERT_EQ(outcome.kind, Kind::converted);
      EXPECT_EQ(std::string(outcome.text.begin(), outcome.text.end()), whole);
      ASSERT_FALSE(reported.empty());
      // Progress counts source bytes, not bytes of UTF-8, and includes a cut last unit.
      EXPECT_EQ(reported.back(), c.bytes.size());
      EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    }
  }
}

TEST(UTF8ConversionFlowTest, TheByteOrderMarkIsLeftOutAndAShortReadOrCancelGivesNoText) {
  CancellationToken token;
  InMemoryContentProvider marked(bytesOf(std::string_view("\xff\xfeh\0i\0", 6)));
  // Starting at byte 2 skips the mark; the four bytes left do not fit one chunk of 3.
  const auto outcome = UTF8ConversionFlow::convert(marked, DetectedEncoding::utf16(false), 2, token, {}, 3);
  ASSERT_EQ(outcome.kind, Kind::converted);
  EXPECT_EQ(std::string(outcome.text.begin(), outcome.text.end()), "hi");

  // The second chunk comes back short.
  test::ScriptedProvider failing(Bytes(10, 'a'), [](UByteRange in, Bytes honest) {
    if (in.lower >= 4) honest.pop_back();
    return honest;
  });
  // Any byte decodes as Latin-1, so the failure can come only from the length of the read.
  EXPECT_EQ(UTF8ConversionFlow::convert(failing, DetectedEncoding::latin1(), 0, token, {}, 4).kind, Kind::shortRead);

  CancellationToken cancelled;
  InMemoryContentProvider plain(Bytes(10, 'a'));
  // Ten bytes in chunks of 4 need three reads, so the first report cancels with input still
  // unread.
  const auto stopped = UTF8ConversionFlow::convert(
      plain, DetectedEncoding::latin1(), 0, cancelled, [&](uint64_t) { cancelled.cancel(); }, 4);
  EXPECT_EQ(stopped.kind, Kind::cancelled);
  EXPECT_TRUE(stopped.text.empty());
}
