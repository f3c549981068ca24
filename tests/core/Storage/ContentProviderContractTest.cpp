// The contract every provider keeps, run on each implementation over the same content.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Model/ContentProvider.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/BlockDeviceProvider.h"
#include "Storage/ConcatContentProvider.h"
#include "Storage/FileBlockDevice.h"
#include "Storage/GzipDecompressor.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// One implementation under test: the factory builds a provider over the given content, using the
// folder if it needs files, and the name becomes the suffix of the test's name.
struct Maker {
  std::string name;
  std::function<std::shared_ptr<ContentProvider>(const TempDir&, const Bytes&)> make;
  // GoogleTest finds this by argument lookup and prints the name instead of the object's raw
  // bytes.
  friend void PrintTo(const Maker& maker, std::ostream* out) { *out << maker.name; }
};

// The first term repeats every 256 bytes, so i / 256 is added to shift each block by one: index 0
// holds 0 and index 256 holds 1. A read that is off by whole blocks therefore shows up. The bytes
// are built once and shared.
const Bytes& sample() {
  static const Bytes bytes = [] {
    Bytes b;
    for (int i = 0; i < 10'000; ++i) b.push_back(uint8_t((i * 7 + i / 256) & 0xFF));
    return b;
  }();
  return bytes;
}

// Runs each test once for every Maker. The folder is a member of the fixture, so it outlives the
// providers, which are locals of the test bodies.
class ContentProviderContract : public ::testing::TestWithParam<Maker> {
 protected:
  std::shared_ptr<ContentProvider> make(const Bytes& content) { return GetParam().make(dir_, content); }
  TempDir dir_;
};

}  // namespace

TEST_P(ContentProviderContract, ReadsAreTheRangesBytesClampedToTheEnd) {
  auto provider = make(sample());
  const Bytes& b = sample();
  ASSERT_EQ(provider->byteCount(), b.size());
  // The last range runs past the end and must give just the five bytes from 9,995.
  const UByteRange ranges[] = {{0, 1}, {0, 10'000}, {123, 4567}, {9'990, 10'000}, {9'995, 20'000}};
  for (UByteRange r : ranges) {
    Bytes got = provider->bytes(r);
    // Only the end needs clamping, as all these ranges start inside the content.
    uint64_t hi = std::min<uint64_t>(r.upper, b.size());
    EXPECT_EQ(got, Bytes(b.begin() + ptrdiff_t(r.lower), b.begin() + ptrdiff_t(hi))) << r.lower << ".." << r.upper;
  }
  // Starting at the end, starting beyond it, an empty range and a reversed one all give nothing
  // rather than an error.
  for (UByteRange r : {UByteRange{10'000, 10'001}, UByteRange{20'000, 30'000}, UByteRange{5, 5}, UByteRange{9, 3}}) {
    EXPECT_TRUE(provider->bytes(r).empty()) << r.lower << ".." << r.upper;
  }
  // The filler shows where the read stopped: from 9,980 only 20 bytes are left, so byte 20 of the
  // buffer must still be 0xEE.
  Bytes buffer(64, 0xEE);
  EXPECT_EQ(provider->read(9'980, buffer), 20u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 20), Bytes(b.end() - 20, b.end()));
  EXPECT_EQ(buffer[20], 0xEE);
  EXPECT_EQ(provider->read(10'000, buffer), 0u);
}

TEST_P(ContentProviderContract, EmptyContentReadsNothing) {
  auto provider = make({});
  EXPECT_EQ(provider->byteCount(), 0u);
  EXPECT_TRUE(provider->bytes({0, 10}).empty());
  EXPECT_FALSE(provider->storageDescription().empty());
}

// Four threads share one provider without a lock, so an implementation that kept a shared read
// position would mix up their bytes.
TEST_P(ContentProviderContract, ConcurrentReadersSeeTheSameBytes) {
  auto provider = make(sample());
  std::vector<std::thread> readers;
  // Threads only count mismatches, and the total is checked after all have been joined.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // Each thread starts one byte further on, so the reads overlap without being equal. With lo
      // below 9,000, lo + 1000 stays inside the 10,000 bytes and the expected slice is valid.
      for (uint64_t lo = uint64_t(t); lo < 9'000; lo += 97) {
        Bytes got = provider->bytes({lo, lo + 1000});
        if (got != Bytes(sample().begin() + ptrdiff_t(lo), sample().begin() + ptrdiff_t(lo + 1000))) mismatches++;
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(mismatches.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Providers, ContentProviderContract,
    ::testing::Values(Maker{"LocalFile",
                            [](const TempDir& dir, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              writeFile(dir / "file.bin", content);
                              return std::make_shared<LocalFileProvider>(dir / "file.bin");
                            }},
                      Maker{"LocalFileSafeMode",
                            [](const TempDir& dir, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              writeFile(dir / "file.bin", content);
                              auto provider = std::make_shared<LocalFileProvider>(dir / "file.bin");
                              // Entered before the first read, so the whole contract runs in safe
                              // mode.
                              provider->enterSafeMode();
                              return provider;
                            }},
                      Maker{"InMemory",
                            [](const TempDir&, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              return std::make_shared<InMemoryContentProvider>(content);
                            }},
                      Maker{"Concatenated",
                            [](const TempDir&, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              // Uneven members with an empty one in the middle.
                              std::vector<std::shared_ptr<ContentProvider>> members;
                              // For the 10,000-byte sample the cuts are 0, 3, 3, 4099 and 10,000,
                              // giving members of 3, 0, 4096 and 5901 bytes. The minimums keep the
                              // cuts within shorter content; empty content gives four empty
                              // members.
                              size_t cuts[] = {0, std::min<size_t>(3, content.size()),
                                               std::min<size_t>(3, content.size()),
                                               std::min<size_t>(4099, content.size()), content.size()};
                              // Neighbouring cuts bound one member, so five cuts make four.
                              for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
                                members.push_back(std::make_shared<InMemoryContentProvider>(Bytes(
                                    content.begin() + ptrdiff_t(cuts[i]), content.begin() + ptrdiff_t(cuts[i + 1]))));
                              }
                              return std::make_shared<ConcatContentProvider>(members);
                            }},
                      Maker{"Archive",
                            [](const TempDir& dir, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              writeFile(dir / "file.bin", content);
                              gzipFile(dir / "file.bin", dir / "file.bin.gz");
                              auto archive = std::make_shared<DecompressedArchive>(dir / "file.bin.gz", dir.path());
                              GzipDecompressor::decompress(archive->archiveURL, archive->temporaryURL);
                              // The provider has to keep the archive alive: the local handle ends
                              // with this function, and the copy is deleted with its last owner.
                              return makeArchiveProvider(archive,
                                                         std::make_shared<LocalFileProvider>(archive->temporaryURL));
                            }},
                      Maker{"BlockDevice",
                            [](const TempDir& dir, const Bytes& content) -> std::shared_ptr<ContentProvider> {
                              writeFile(dir / "disk.img", content);
                              // 10,000 is not a multiple of 512, so the sample ends in a partial
                              // block of 272 bytes.
                              return std::make_shared<BlockDeviceProvider>(
                                  std::make_shared<FileBlockDevice>(dir / "disk.img", 512, true));
                            }}),
    [](const auto& info) { return info.param.name; });
