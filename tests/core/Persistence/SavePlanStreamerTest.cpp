/*
 * Checks that a document described as spans over an original file and a buffer of added bytes is
 * written out correctly, and that a failed save leaves the destination alone. stream() writes
 * straight into an open file, so partial output can be seen; save() goes through a staging folder
 * and replaces the destination only on success. The sources range from real local files, which can
 * be copied by the kernel, to scripted providers that record or cut short the reads. After
 * failures the tests check the message, the old contents and that no staging folder is left.
 */
#include "Persistence/SavePlanStreamer.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "platform/SystemCalls.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The i / 7 term stretches the repeat from 256 bytes to 896. No power of two is a multiple of 896,
// so neighbouring chunks of such a size differ, and a chunk that is repeated or swapped with the
// next shows up in the comparison.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Streams without the atomic saver, so that whatever was written before a failure stays in the
// file for the test to read. O_TRUNC clears what the previous case left there.
std::string streamedInto(const std::filesystem::path& path, const SavePlanStreamer& streamer) {
  FileHandle handle(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return errorText([&] { streamer.stream(handle); });
}

}  // namespace

// The parameter is the chunk size: the same document must come out whatever the size of the pieces
// it is copied in.
class SavePlanStreamerChunks : public ::testing::TestWithParam<int64_t> {};

TEST_P(SavePlanStreamerChunks, SavesTheDocumentByteForByte) {
  TempDir dir;
  // A file with a byte-order mark, edited in three places, saved over itself.
  writeFile(dir / "doc.txt",
            "\xEF\xBB\xBF"
            "alpha beta gamma delta\nepsilon\n");
  auto provider = std::make_shared<LocalFileProvider>(dir / "doc.txt");
  // The original range [9, 13), "beta", is left out and "BETA!" takes its place; "\n--", bytes 5
  // to 8 of the added buffer, goes in at offset 26, before "epsilon". The spans [13, 13) and [6,
  // 6) are empty and must write nothing.
  auto document = std::make_shared<SpanDocument>(
      provider, toBytes("BETA!\n--"),
      std::vector<SaveSpan>{SaveSpan::original({0, 3}), SaveSpan::original({3, 9}), SaveSpan::added({0, 5}),
                            SaveSpan::original({13, 13}), SaveSpan::original({13, 26}), SaveSpan::added({5, 8}),
                            SaveSpan::added({6, 6}), SaveSpan::original({26, 34})});
  // Worked out before the save, while the path still leads to the old contents that the span
  // offsets refer to.
  Bytes expected = document->contents();
  SavePlanStreamer{document, GetParam()}.save(dir / "doc.txt");
  EXPECT_EQ(readFile(dir / "doc.txt"), toString(expected));
  EXPECT_EQ(readFile(dir / "doc.txt"),
            "\xEF\xBB\xBF"
            "alpha BETA! gamma delta\n\n--epsilon\n");

  // Unedited, the file comes back byte for byte, its byte-order mark included.
  auto reopened = std::make_shared<LocalFileProvider>(dir / "doc.txt");
  // Needs a provider opened after the save, since the edited file has a different length and its
  // offsets no longer match those of the first one.
  auto unedited = std::make_shared<SpanDocument>(
      reopened, Bytes{},
      std::vector<SaveSpan>{SaveSpan::original({0, 3}), SaveSpan::original({3, int64_t(reopened->byteCount())})});
  SavePlanStreamer{unedited, GetParam()}.save(dir / "copy.txt");
  EXPECT_EQ(readFile(dir / "copy.txt"), readFile(dir / "doc.txt"));

  // An empty document makes an empty file.
  SavePlanStreamer{std::make_shared<SpanDocument>(reopened, Bytes{}, std::vector<SaveSpan>{}), GetParam()}.save(
      dir / "empty.txt");
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.txt"), 0u);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

// Sizes 1 and 2 split the three-byte mark, 3 and 7 cut the longer spans at uneven places, and the
// largest takes each span in one piece.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, SavePlanStreamerChunks, ::testing::Values(1, 2, 3, 7, 4'194'304));

TEST(SavePlanStreamerTest, ReadsOneChunkAtATime) {
  TempDir dir;
  const Bytes content = pattern(10'000'000);
  std::vector<uint64_t> requested;
  auto provider = std::make_shared<ScriptedProvider>(content, [&](UByteRange range, Bytes honest) {
    requested.push_back(range.count());
    return honest;
  });
  SavePlanStreamer{SpanDocument::unedited(provider), SavePlanStreamer::defaultChunkSize}.save(dir / "big.bin");
  // 10,000,000 bytes are two chunks of 4,194,304 and a rest of 1,611,392. The last request is for
  // the rest alone, not for a full chunk.
  EXPECT_EQ(requested, (std::vector<uint64_t>{4'194'304, 4'194'304, 1'611'392}));
  EXPECT_EQ(readFile(dir / "big.bin"), toString(content));
}

TEST(SavePlanStreamerTest, FailuresNameWhatWentWrong) {
  TempDir dir;
  auto provider = std::make_shared<InMemoryContentProvider>(toBytes("0123456789"));
  struct Case {
    const char* name;
    std::shared_ptr<SavePlanSource> source;
    int64_t chunkSize;
    std::string message;
    std::string writtenBefore;
  };
  // Spans are checked as they are reached: with chunks of 3, "012" and "3" are out before the
  // negative span is refused. A chunk that comes up short is not written: the range [4, 14) writes
  // "4567", then asks for 4 bytes at offset 8, gets 2 and stops without them. A bad chunk size is
  // refused before any output.
  const Case cases[] = {
      {"chunk size 0", SpanDocument::unedited(provider), 0, "Save chunk size must be positive.", ""},
      {"negative chunk size", SpanDocument::unedited(provider), -4, "Save chunk size must be positive.", ""},
      {"negative offset",
       std::make_shared<SpanDocument>(provider, Bytes{},
                                      std::vector<SaveSpan>{SaveSpan::original({0, 4}), SaveSpan::original({-1, 3})}),
       3, "Save span contains a negative byte offset.", "0123"},
      {"range past the provider's end",
       std::make_shared<SpanDocument>(provider, Bytes{}, std::vector<SaveSpan>{SaveSpan::original({4, 14})}), 4,
       "Could not read the complete document (expected 4 bytes, received 2). The file was not saved.", "4567"},
      {"added range past the add buffer",
       std::make_shared<SpanDocument>(provider, toBytes("ab"), std::vector<SaveSpan>{SaveSpan::added({0, 3})}), 7,
       "Could not read the complete document (expected 3 bytes, received 2). The file was not saved.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(streamedInto(dir / "out", SavePlanStreamer{c.source, c.chunkSize}), c.message);
    EXPECT_EQ(readFile(dir / "out"), c.writtenBefore);

    // Through the atomic saver the destination keeps its old bytes and no staging folder is left.
    writeFile(dir / "dest", "old");
    EXPECT_EQ(errorText([&] { SavePlanStreamer{c.source, c.chunkSize}.save(dir / "dest"); }), c.message);
    EXPECT_EQ(readFile(dir / "dest"), "old");
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
}

TEST(SavePlanStreamerTest, AProviderThatLostItsBytesEndsTheSave) {
  TempDir dir;
  const Bytes content = pattern(5'000);
  // The first chunk delivers 2,048 of the 5,000 bytes. The second asks for another 2,048 and gets
  // none, so the message gives the size of the failing chunk and not the 2,952 bytes still to
  // come.
  int reads = 0;
  // The original bytes become unavailable after the first chunk.
  auto provider = std::make_shared<ScriptedProvider>(
      content, [&](UByteRange, Bytes honest) { return ++reads == 1 ? honest : Bytes{}; });
  writeFile(dir / "dest", "keep me");
  EXPECT_EQ(errorText([&] {
              SavePlanStreamer{SpanDocument::unedited(provider), 2'048}.save(dir / "dest");
            }),
            "Could not read the complete document (expected 2048 bytes, received 0). The file was not saved.");
  EXPECT_EQ(readFile(dir / "dest"), "keep me");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(SavePlanStreamerTest, KernelCopiesOfALocalFileKeepTheProvidersRules) {
  TempDir dir;
  const Bytes content = pattern(100'000);
  writeFile(dir / "doc.bin", content);
  // Replaces three bytes by three, so the later bytes keep their offsets. That leaves two original
  // ranges to copy, [0, 50,000) and [50,003, 100,000), the second 49,997 bytes long.
  auto document = [&](std::shared_ptr<ContentProvider> provider) {
    return SpanDocument::replacing(std::move(provider), {50'000, 50'003}, toBytes("XYZ"));
  };
  Bytes expected = content;
  std::copy_n("XYZ", 3, expected.begin() + 50'000);

  // A file system that refuses the kernel copy part-way: the rest goes through memory.
  {
    // Goes up with each kernel copy that is tried. A final count of 3 shows that after the refusal
    // no further one is attempted, not even for the second original range.
    int copies = 0;
    sys::ScopedFaultHook hook(
        [&](sys::Call call) { return call == sys::Call::copyRange && ++copies == 3 ? EXDEV : 0; });
    SavePlanStreamer{document(std::make_shared<LocalFileProvider>(dir / "doc.bin")), 8'192}.save(dir / "out.bin");
    EXPECT_EQ(copies, 3);
  }
  EXPECT_EQ(toBytes(readFile(dir / "out.bin")), expected);

  // The file shrank after it was opened.
  auto provider = std::make_shared<LocalFileProvider>(dir / "doc.bin");
  // The first range still lies within the file. The second starts at 50,003 and now ends at
  // 70,000, which gives the 19,997 bytes in the message; the chunk size is larger than either
  // range, so each is asked for in one piece.
  std::filesystem::resize_file(dir / "doc.bin", 70'000);
  EXPECT_EQ(errorText([&] {
              SavePlanStreamer{document(provider), 65'536}.save(dir / "out.bin");
            }),
            "Could not read the complete document (expected 49997 bytes, received 19997). The file was not saved.");
  EXPECT_TRUE(provider->originalBytesUnavailable());

  // In safe mode a file changed since it was opened gives nothing at all.
  writeFile(dir / "doc.bin", content);
  auto checked = std::make_shared<LocalFileProvider>(dir / "doc.bin");
  checked->enterSafeMode();
  // Writes the very same bytes again, so size and contents match what was opened and only the
  // file's metadata can tell of the change.
  writeFile(dir / "doc.bin", pattern(100'000));
  ::utimensat(AT_FDCWD, (dir / "doc.bin").c_str(), nullptr, 0);
  // UTIME_OMIT leaves the access time alone and the second entry sets the modification time to a
  // fixed value, so the difference does not hang on how finely the file system keeps time.
  timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ::utimensat(AT_FDCWD, (dir / "doc.bin").c_str(), later, 0);
  EXPECT_EQ(errorText([&] {
              SavePlanStreamer{document(checked), 65'536}.save(dir / "out.bin");
            }),
            "Could not read the complete document (expected 50000 bytes, received 0). The file was not saved.");
  // The good result of the first save is still in place after two failed saves to the same path.
  EXPECT_EQ(toBytes(readFile(dir / "out.bin")), expected);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}
