/*
 * Runs GzipDecompressor with zlib and, where it is installed, ISA-L over intact, damaged, cut and
 * concatenated archives, and compares the content or the exact error message. The helpers build
 * members with gzip, or by hand where gzip would not write the header wanted, and turn a GzipError
 * into text that a table can hold. Failing runs are also checked for what they leave behind: the
 * destination must be as it was and no staging file may remain. Block sizes down to one byte put a
 * boundary at every place in a stream.
 */
#include "Storage/GzipDecompressor.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <tuple>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Gives the same text for the same arguments, so a test can build the expected content anew
// instead of keeping it. The tag keeps the texts of different members apart.
std::string lines(int count, const std::string& tag) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tag + " line " + std::to_string(i) + " of a log that repeats itself\n";
  return text;
}

// Compresses the text with gzip and returns the compressed bytes.
std::string gzipped(const TempDir& dir, const std::string& text, const std::string& name = "member") {
  writeFile(dir / name, text);
  gzipFile(dir / name, dir / (name + ".gz"));
  return readFile(dir / (name + ".gz"));
}

// Looks at the folder's direct entries for names that begin as a staging file's does; subfolders
// are not searched.
bool stagingLeftIn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".quarn-save-")) return true;
  }
  return false;
}

using GzipDecompressor::Engine;

// zlib comes first: the comparison of the two inflaters takes the result at index 0 as the
// expected one.
const Engine kEngines[] = {Engine::zlib, Engine::isal};

const char* nameOf(Engine engine) { return engine == Engine::zlib ? "zlib" : "ISA-L"; }

// Input and output blocks get the same size, so with size 1 each byte is a block of its own on
// both sides. The margin of 0 keeps the free space of the test machine from deciding the result.
GzipDecompressor::Options withBlockSize(size_t size, Engine engine) {
  GzipDecompressor::Options options;
  options.engine = engine;
  options.inputBlockSize = size;
  options.outputBufferSize = size;
  options.freeSpaceMargin = 0;
  return options;
}

// Leaves the block sizes at their defaults and, as above, takes the disk's free space out of play.
GzipDecompressor::Options on(Engine engine) {
  GzipDecompressor::Options options;
  options.engine = engine;
  options.freeSpaceMargin = 0;
  return options;
}

// ISA-L is loaded at run time; where the system lacks it only zlib is tested.
bool skipped(Engine engine) { return engine == Engine::isal && !GzipDecompressor::isalAvailable(); }

// The member with every optional header field: extra bytes, a name, a comment and the header's
// own check, as gzip writes none of them with -n.
std::string withFullHeader(const std::string& member) {
  // The ten fixed bytes: magic, method 8 (deflate), flags, four bytes of time, extra flags and
  // system. Flags 0x1e is 0x02 + 0x04 + 0x08 + 0x10: header check, extra field, name and comment.
  // The length is passed because the zero bytes would otherwise end the string.
  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  // The extra field starts with its length, low byte first: 4 bytes follow, a subfield "AB" whose
  // own length is 0.
  header += std::string("\x04\0AB\0\0", 6);
  // Name and comment end in a zero byte that belongs to the header and is counted: 7 + 1 here, 9 +
  // 1 in the next line.
  header += std::string("log.txt\0", 8);
  header += std::string("a comment\0", 10);
  // The header's check is the low 16 bits of the CRC-32 over all header bytes before it, so it has
  // to be computed after the last optional field is added. It is stored low byte first.
  const uint32_t check = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size())));
  header += char(check & 0xFF);
  header += char((check >> 8) & 0xFF);
  // Drops the member's own header, which must be the bare ten bytes, and keeps its data and
  // trailer. The new header is 10 + 6 + 8 + 10 + 2 = 36 bytes long.
  return header + member.substr(10);
}

// Inflates the archive into "out" and returns the error message, or "" on success.
std::string inflateError(const TempDir& dir, const fs::path& archive, const GzipDecompressor::Options& options) {
  try {
    // Just GzipError becomes text; an exception of another type leaves the helper and fails the
    // test.
    GzipDecompressor::decompress(archive, dir / "out", options);
    return "";
  } catch (const GzipDecompressor::GzipError& error) {
    return error.message;
  }
}

// The inflated content, or the error's message, without a staging file.
std::string inflatedInMemory(const fs::path& archive, const GzipDecompressor::Options& options) {
  // An anonymous file in memory takes the output. Whatever was written before an error is not
  // returned, so failed runs are compared by their message alone.
  FileHandle memory(::memfd_create("inflated", MFD_CLOEXEC));
  try {
    GzipDecompressor::decompressBody(archive, memory, options);
  } catch (const GzipDecompressor::GzipError& error) {
    return "failed: " + error.message;
  }
  // Seeking to the end gives the number of bytes written; pread then reads from offset 0 whatever
  // the file position is.
  std::string content(size_t(::lseek(memory.fileDescriptor(), 0, SEEK_END)), '\0');
  if (::pread(memory.fileDescriptor(), content.data(), content.size(), 0) != ssize_t(content.size())) return "unread";
  return content;
}

// Runs a test for each pair of engine and block size. The pair's size is used for both input and
// output.
class GzipBlockSizes : public ::testing::TestWithParam<std::tuple<Engine, size_t>> {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies need no check of their own.
  void SetUp() override {
    if (skipped(engine())) GTEST_SKIP() << "ISA-L is not installed";
  }
  Engine engine() const { return std::get<0>(GetParam()); }
  GzipDecompressor::Options options() const { return withBlockSize(std::get<1>(GetParam()), engine()); }
};

}  // namespace

// The two magic bytes in the right order are enough, even with nothing after them, while a single
// one is not. The FIFO has no writer, so an ordinary open for reading would hang here instead of
// giving false.
TEST(GzipDecompressorTest, RecognisesTheMagicOfRegularFilesOnly) {
  TempDir dir;
  writeFile(dir / "plain.txt", "hello");
  writeFile(dir / "one", std::string("\x1f", 1));
  writeFile(dir / "magic", std::string("\x1f\x8b", 2));
  writeFile(dir / "empty", "");
  gzipFile(dir / "plain.txt", dir / "plain.txt.gz");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  writeFile(dir / "reversed", std::string("\x8b\x1f", 2));

  struct Case {
    const char* name;
    bool gzip;
  } cases[] = {{"plain.txt.gz", true}, {"magic", true},    {"plain.txt", false}, {"one", false}, {"empty", false},
               {"reversed", false},    {"missing", false}, {"fifo", false},      {".", false}};
  for (const Case& c : cases) EXPECT_EQ(GzipDecompressor::isGzip(dir / c.name), c.gzip) << c.name;
}

// The empty member in the middle adds no output, yet reading has to go on after it. The last
// member has all the optional header fields, which the small block sizes cut at every byte.
TEST_P(GzipBlockSizes, InflatesConcatenatedMembersInOrder) {
  TempDir dir;
  const std::string first = lines(3000, "first");
  const std::string second = "second member, short\n";
  const std::string third = lines(10, "third");
  writeFile(dir / "all.gz", gzipped(dir, first, "a") + gzipped(dir, second, "b") + gzipped(dir, "", "empty") +
                                withFullHeader(gzipped(dir, third, "c")));

  GzipDecompressor::decompress(dir / "all.gz", dir / "out", options());
  EXPECT_EQ(readFile(dir / "out"), first + second + third);
}

TEST_P(GzipBlockSizes, FailsOnDamagedStreamsAndLeavesTheDestinationAlone) {
  TempDir dir;
  const std::string member = gzipped(dir, lines(200, "x"));
  std::string flippedData = member;
  flippedData[member.size() / 2] = char(flippedData[member.size() / 2] ^ 0x55);
  std::string flippedCheck = member;
  // A member ends in 8 bytes: four of CRC-32, then four of length. Counted from the end, 8 to 5
  // are the check, so 6 hits the check and leaves the length right.
  flippedCheck[member.size() - 6] = char(flippedCheck[member.size() - 6] ^ 0x01);
  std::string flippedLength = member;
  // From the end, 4 to 1 are the length, low byte first. Flipping the lowest bit of its third byte
  // changes the stated length by 65536.
  flippedLength[member.size() - 2] = char(flippedLength[member.size() - 2] ^ 0x01);
  std::string reservedFlag = member;
  // Byte 3 holds the flags, of which 0x20 is the lowest reserved bit; a reader has to refuse a
  // member that sets it.
  reservedFlag[3] = char(reservedFlag[3] | 0x20);
  std::string notDeflate = member;
  // Byte 2 is the compression method, and 8 stands for deflate.
  notDeflate[2] = 7;
  std::string flippedHeaderCheck = withFullHeader(member);
  // The header is 36 bytes long, so index 35 is the high byte of its check.
  flippedHeaderCheck[35] = char(flippedHeaderCheck[35] ^ 0x01);

  // Bytes that break the format give the message with -3, zlib's Z_DATA_ERROR; input that ends too
  // soon gives the truncated one. It takes two bytes to tell whether another member begins, so "x"
  // after a member counts as truncated and "xy" as corrupt. Both engines must give the same words.
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"two bytes of garbage after the member", member + "xy", "corrupt gzip data (-3)"},
      {"garbage after two members", member + member + "garbage", "corrupt gzip data (-3)"},
      {"one byte after the member", member + "x", "truncated or corrupt gzip stream"},
      {"cut inside the member", member.substr(0, member.size() - 3), "truncated or corrupt gzip stream"},
      {"cut inside the header", member.substr(0, 5), "truncated or corrupt gzip stream"},
      {"only the magic", std::string("\x1f\x8b", 2), "truncated or corrupt gzip stream"},
      {"empty file", "", "truncated or corrupt gzip stream"},
      {"damaged data", flippedData, "corrupt gzip data (-3)"},
      {"damaged checksum", flippedCheck, "corrupt gzip data (-3)"},
      {"not gzip at all", "plain text, no header", "corrupt gzip data (-3)"},
      {"damaged length", flippedLength, "corrupt gzip data (-3)"},
      {"reserved header flag", reservedFlag, "corrupt gzip data (-3)"},
      {"not deflate", notDeflate, "corrupt gzip data (-3)"},
      {"damaged header check", flippedHeaderCheck, "corrupt gzip data (-3)"},
      {"magic, method and flags only", member.substr(0, 4), "truncated or corrupt gzip stream"},
      {"a second member cut inside its header", member + member.substr(0, 3), "truncated or corrupt gzip stream"},
  };
  for (const Case& c : cases) {
    writeFile(dir / "in.gz", c.bytes);
    // Written anew for each case, so a changed destination is put down to the case that changed
    // it.
    writeFile(dir / "out", "previous content");
    EXPECT_EQ(inflateError(dir, dir / "in.gz", options()), c.message) << c.what;
    EXPECT_EQ(readFile(dir / "out"), "previous content") << c.what;
    EXPECT_FALSE(stagingLeftIn(dir.path())) << c.what;
  }
}

// Two engines times six sizes make 12 runs of each test of the fixture. The small sizes split
// headers and trailers between blocks; the last is the default one.
INSTANTIATE_TEST_SUITE_P(Sizes, GzipBlockSizes,
                         ::testing::Combine(::testing::ValuesIn(kEngines),
                                            ::testing::Values(1, 2, 3, 7, 4096, GzipDecompressor::kBlockSize)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, which rules
                           // out nameOf with its "ISA-L".
                           return std::string(std::get<0>(info.param) == Engine::zlib ? "zlib_" : "isal_") +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(GzipDecompressorTest, SecondMemberAtTheStartOfTheNextFullBlock) {
  // Stored (incompressible) data makes the member's size follow the input's, so the input can
  // be sized until the first member fills exactly one 64 KiB block.
  TempDir dir;
  // Starts 100 bytes short to leave room for the header, the trailer and the marks of stored
  // blocks.
  size_t length = GzipDecompressor::kBlockSize - 100;
  std::string first;
  for (int attempt = 0; attempt < 20; ++attempt) {
    Bytes data = randomBytes(length, 7);
    first = gzipped(dir, toString(data), "random");
    if (first.size() == GzipDecompressor::kBlockSize) break;
    // Moves the length by what the member missed: 77 bytes short adds 77. If the member is 10
    // bytes too long, the unsigned sum still comes out 10 lower. After a match the loop ends
    // first, so length stays that of the matching input.
    length = length + GzipDecompressor::kBlockSize - first.size();
  }
  // Without an exact fit the next member would not start on a block boundary and the checks below
  // would test something else.
  ASSERT_EQ(first.size(), GzipDecompressor::kBlockSize);
  const std::string second = lines(50, "next");
  writeFile(dir / "both.gz", first + gzipped(dir, second, "second"));
  writeFile(dir / "one-more.gz", first + "x");

  for (Engine engine : kEngines) {
    if (skipped(engine)) continue;
    GzipDecompressor::decompress(dir / "both.gz", dir / "out", on(engine));
    // The same length and seed give the same bytes again, so the first member's content need not
    // be kept.
    EXPECT_EQ(readFile(dir / "out"), toString(randomBytes(length, 7)) + second) << nameOf(engine);
    // A single byte after a member that ended exactly at a block's end is still a truncated stream.
    EXPECT_EQ(inflateError(dir, dir / "one-more.gz", on(engine)), "truncated or corrupt gzip stream")
        << nameOf(engine);
  }
}

// The message has the file's name without its folder.
TEST(GzipDecompressorTest, UnreadableSourceIsNamedAndNothingIsCreated) {
  TempDir dir;
  EXPECT_EQ(inflateError(dir, dir / "missing.log.gz", {}), "cannot read missing.log.gz");
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(stagingLeftIn(dir.path()));
}

TEST(GzipDecompressorTest, ReportsProgressAndStopsWhenCancelled) {
  TempDir dir;
  // Enough text for the compressed archive, too, to be long enough for the three reports expected
  // below.
  writeFile(dir / "log", lines(20000, "p"));
  gzipFile(dir / "log", dir / "log.gz", "-1");
  const uint64_t archiveSize = fs::file_size(dir / "log.gz");

  for (Engine engine : kEngines) {
    if (skipped(engine)) continue;
    SCOPED_TRACE(nameOf(engine));
    GzipDecompressor::Options options = withBlockSize(1024, engine);
    options.progressInterval = 4096;
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    options.onProgress = [&](uint64_t consumed, uint64_t total) { reports.emplace_back(consumed, total); };
    GzipDecompressor::decompress(dir / "log.gz", dir / "out", options);
    EXPECT_EQ(readFile(dir / "out"), lines(20000, "p"));
    ASSERT_GE(reports.size(), 3u);
    // Strictly greater: no position is reported twice, not even at the end.
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
    // The last report has to be the full archive size, so that a progress display ends at 100 per
    // cent.
    EXPECT_EQ(reports.back(), std::make_pair(archiveSize, archiveSize));

    // Cancelled from the progress callback (as another thread would): the copy is not created.
    auto token = std::make_shared<CancellationToken>();
    options.cancellation = token;
    int calls = 0;
    options.onProgress = [&](uint64_t, uint64_t) {
      ++calls;
      token->cancel();
    };
    try {
      GzipDecompressor::decompress(dir / "log.gz", dir / "cancelled", options);
      FAIL() << "not cancelled";
    } catch (const GzipDecompressor::GzipError& error) {
      EXPECT_TRUE(error.cancelled);
      EXPECT_EQ(error.message, "decompressing log.gz was cancelled");
    }
    // One call means that no report follows the one that cancelled.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(dir / "cancelled"));
    EXPECT_FALSE(stagingLeftIn(dir.path()));
  }
}

TEST(GzipDecompressorTest, StopsBeforeTheDiskWouldFillUp) {
  TempDir dir;
  writeFile(dir / "big.log", lines(1000, "b"));
  gzipFile(dir / "big.log", dir / "big.log.gz");
  for (Engine engine : kEngines) {
    if (skipped(engine)) continue;
    GzipDecompressor::Options options = on(engine);
    options.freeSpaceMargin = 9'000'000'000'000'000'000;  // more than any disk has
    // The message counts in units of 10^9 bytes: 9'000'000'000'000'000'000 / 1'000'000'000 =
    // 9000000000 GB.
    EXPECT_EQ(inflateError(dir, dir / "big.log.gz", options),
              "not enough free space to decompress big.log.gz (less than 9000000000 GB would remain free)")
        << nameOf(engine);
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(stagingLeftIn(dir.path()));

    options.freeSpaceMargin = 1'000'000;  // a megabyte is free on any disk the tests run on
    GzipDecompressor::decompress(dir / "big.log.gz", dir / "out", options);
    EXPECT_EQ(readFile(dir / "out"), lines(1000, "b")) << nameOf(engine);
    // The next engine's turn begins by checking that a refused run leaves no "out", so this one
    // must go.
    fs::remove(dir / "out");
  }
}

// Damaged archives of every kind, made at random: both inflaters give the same content or fail
// with the same message.
TEST(GzipDecompressorTest, BothInflatersAgreeOnDamagedArchives) {
  if (skipped(Engine::isal)) GTEST_SKIP() << "ISA-L is not installed";
  TempDir dir;
  const std::string archive = withFullHeader(gzipped(dir, lines(300, "a"), "a")) + gzipped(dir, lines(40, "b"), "b") +
                              gzipped(dir, "", "c");
  // A fixed seed makes the same damage on each run, so a round number in a failure is enough to
  // find the archive again.
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = archive;
    switch (round % 4) {
      case 0:  // bytes changed
        for (uint32_t k = 0, n = 1 + random() % 3; k < n; ++k) {
          // The random byte may equal the old one. That does no harm, since the test compares the
          // two inflaters and does not expect a failure.
          damaged[random() % damaged.size()] = char(random());
        }
        break;
      case 1:  // cut short
        // The remainder is below the size, so at least one byte is lost, and possibly all of them.
        damaged.resize(random() % damaged.size());
        break;
      case 2:  // bytes after the last member
        for (uint32_t k = 0, n = 1 + random() % 6; k < n; ++k) damaged += char(random());
        break;
      default:  // a byte inserted
        damaged.insert(damaged.begin() + std::ptrdiff_t(random() % damaged.size()), char(random()));
        break;
    }
    writeFile(dir / "in.gz", damaged);
    // Every other round the input comes in pieces of 7 bytes, so headers and trailers are split.
    std::string outcomes[2];
    for (int i = 0; i < 2; ++i) {
      GzipDecompressor::Options options = on(kEngines[i]);
      if (round % 2) options.inputBlockSize = 7;
      outcomes[i] = inflatedInMemory(dir / "in.gz", options);
    }
    // A failure's text begins with "failed: ", so one engine's error cannot pass for the other's
    // content.
    EXPECT_EQ(outcomes[1], outcomes[0]) << "round " << round;
  }
}
