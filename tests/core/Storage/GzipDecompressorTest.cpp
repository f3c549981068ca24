#include "Storage/GzipDecompressor.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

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

bool stagingLeftIn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".quarn-save-")) return true;
  }
  return false;
}

GzipDecompressor::Options withBlockSize(size_t size) {
  GzipDecompressor::Options options;
  options.inputBlockSize = size;
  options.outputBufferSize = size;
  options.freeSpaceMargin = 0;
  return options;
}

// Inflates the archive into "out" and returns the error message, or "" on success.
std::string inflateError(const TempDir& dir, const fs::path& archive, const GzipDecompressor::Options& options) {
  try {
    GzipDecompressor::decompress(archive, dir / "out", options);
    return "";
  } catch (const GzipDecompressor::GzipError& error) {
    return error.message;
  }
}

class GzipBlockSizes : public ::testing::TestWithParam<size_t> {};

}  // namespace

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

TEST_P(GzipBlockSizes, InflatesConcatenatedMembersInOrder) {
  TempDir dir;
  const std::string first = lines(3000, "first");
  const std::string second = "second member, short\n";
  const std::string third = lines(10, "third");
  writeFile(dir / "all.gz", gzipped(dir, first, "a") + gzipped(dir, second, "b") + gzipped(dir, "", "empty") +
                                gzipped(dir, third, "c"));

  GzipDecompressor::decompress(dir / "all.gz", dir / "out", withBlockSize(GetParam()));
  EXPECT_EQ(readFile(dir / "out"), first + second + third);
}

TEST_P(GzipBlockSizes, FailsOnDamagedStreamsAndLeavesTheDestinationAlone) {
  TempDir dir;
  const std::string member = gzipped(dir, lines(200, "x"));
  std::string flippedData = member;
  flippedData[member.size() / 2] = char(flippedData[member.size() / 2] ^ 0x55);
  std::string flippedCheck = member;
  flippedCheck[member.size() - 6] = char(flippedCheck[member.size() - 6] ^ 0x01);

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
  };
  for (const Case& c : cases) {
    writeFile(dir / "in.gz", c.bytes);
    writeFile(dir / "out", "previous content");
    EXPECT_EQ(inflateError(dir, dir / "in.gz", withBlockSize(GetParam())), c.message) << c.what;
    EXPECT_EQ(readFile(dir / "out"), "previous content") << c.what;
    EXPECT_FALSE(stagingLeftIn(dir.path())) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GzipBlockSizes, ::testing::Values(1, 2, 3, 7, 4096, GzipDecompressor::kBlockSize));

TEST(GzipDecompressorTest, SecondMemberAtTheStartOfTheNextFullBlock) {
  // Stored (incompressible) data makes the member's size follow the input's, so the input can
  // be sized until the first member fills exactly one 64 KiB block.
  TempDir dir;
  size_t length = GzipDecompressor::kBlockSize - 100;
  std::string first;
  for (int attempt = 0; attempt < 20; ++attempt) {
    Bytes data = randomBytes(length, 7);
    first = gzipped(dir, toString(data), "random");
    if (first.size() == GzipDecompressor::kBlockSize) break;
    length = length + GzipDecompressor::kBlockSize - first.size();
  }
  ASSERT_EQ(first.size(), GzipDecompressor::kBlockSize);
  const std::string second = lines(50, "next");
  writeFile(dir / "both.gz", first + gzipped(dir, second, "second"));

  GzipDecompressor::Options options;
  options.freeSpaceMargin = 0;
  GzipDecompressor::decompress(dir / "both.gz", dir / "out", options);
  EXPECT_EQ(readFile(dir / "out"), toString(randomBytes(length, 7)) + second);

  // A single byte after a member that ended exactly at a block's end is still a truncated stream.
  writeFile(dir / "one-more.gz", first + "x");
  EXPECT_EQ(inflateError(dir, dir / "one-more.gz", options), "truncated or corrupt gzip stream");
}

TEST(GzipDecompressorTest, UnreadableSourceIsNamedAndNothingIsCreated) {
  TempDir dir;
  EXPECT_EQ(inflateError(dir, dir / "missing.log.gz", {}), "cannot read missing.log.gz");
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(stagingLeftIn(dir.path()));
}

TEST(GzipDecompressorTest, ReportsProgressAndStopsWhenCancelled) {
  TempDir dir;
  writeFile(dir / "log", lines(20000, "p"));
  gzipFile(dir / "log", dir / "log.gz", "-1");
  const uint64_t archiveSize = fs::file_size(dir / "log.gz");

  GzipDecompressor::Options options = withBlockSize(1024);
  options.progressInterval = 4096;
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  options.onProgress = [&](uint64_t consumed, uint64_t total) { reports.emplace_back(consumed, total); };
  GzipDecompressor::decompress(dir / "log.gz", dir / "out", options);
  EXPECT_EQ(readFile(dir / "out"), lines(20000, "p"));
  ASSERT_GE(reports.size(), 3u);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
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
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(dir / "cancelled"));
  EXPECT_FALSE(stagingLeftIn(dir.path()));
}

TEST(GzipDecompressorTest, StopsBeforeTheDiskWouldFillUp) {
  TempDir dir;
  writeFile(dir / "big.log", lines(1000, "b"));
  gzipFile(dir / "big.log", dir / "big.log.gz");
  GzipDecompressor::Options options;
  options.freeSpaceMargin = 9'000'000'000'000'000'000;  // more than any disk has
  EXPECT_EQ(inflateError(dir, dir / "big.log.gz", options),
            "not enough free space to decompress big.log.gz (less than 9000000000 GB would remain free)");
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(stagingLeftIn(dir.path()));

  options.freeSpaceMargin = 1'000'000;  // a megabyte is free on any disk the tests run on
  GzipDecompressor::decompress(dir / "big.log.gz", dir / "out", options);
  EXPECT_EQ(readFile(dir / "out"), lines(1000, "b"));
}
