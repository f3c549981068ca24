/*
 * Checks that a downloaded package is accepted only when its size and its SHA-256 digest both
 * agree with the feed, and that the digest itself is computed rightly. The first test writes a
 * small file for each case, verifies it against a feed built by hand, and compares the kind and
 * the exact words of the refusal. The second takes the system's sha256sum as an independent answer
 * for a file that needs several reads. It then turns to a missing file and a link, where a
 * QuarnError naming the path is expected.
 */
#include "Update/UpdateArtifactVerifier.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;
using quarn::test::writeFile;
using Kind = UpdateArtifactVerifier::VerificationError::Kind;

namespace {

// The SHA-256 digests of no bytes at all and of the three bytes "abc".
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kABCDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// What the system's sha256sum says of the file.
std::string sha256sum(const std::filesystem::path& file) {
  // The quotes keep a path with blanks in it one argument for the shell.
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Room for 64 hexadecimal digits and the ending zero. The whole array starts as zeros, so a full
  // read is already terminated.
  char digest[65] = "";
  if (pipe) {
    // The tool prints the digest first and the file name after it, so 64 characters are enough. A
    // shorter read gives an empty text, which matches no digest, instead of a partial one.
    if (std::fread(digest, 1, 64, pipe) != 64) digest[0] = 0;
    ::pclose(pipe);
  }
  return digest;
}

}  // namespace

TEST(UpdateArtifactVerifierTest, ThePackageMatchesOnlyWithBothPublishedAndInTheirOrder) {
  struct Case {
    const char* name;
    std::string contents;
    std::optional<std::string> sha256;
    std::optional<int64_t> size;
    // Empty when verify must return without throwing.
    std::optional<Kind> failure;
    std::string message;
  };
  const std::string abcUpper = [] {
    std::string upper = kABCDigest;
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : upper) c = char(std::toupper((unsigned char)c));
    return upper;
  }();
  for (const Case& c : std::vector<Case>{
           {"matches", "abc", kABCDigest, 3, {}, ""},
           // No package is empty: a size of nothing is refused as none would be.
           {"an empty file with size 0 and the empty digest", "", kEmptyDigest, 0, Kind::incompleteMetadata,
            "The update feed must provide both a file size and SHA-256 checksum."},
           {"a negative size", "abc", kABCDigest, -3, Kind::incompleteMetadata,
            "The update feed must provide both a file size and SHA-256 checksum."},
           {"capitals", "abc", abcUpper, 3, {}, ""},
           {"blanks and a line break around it", "abc", std::string(" \t") + kABCDigest + "\n", 3, {}, ""},
           {"no digest", "abc", {}, 3, Kind::incompleteMetadata,
            "The update feed must provide both a file size and SHA-256 checksum."},
           {"no size", "abc", kABCDigest, {}, Kind::incompleteMetadata,
            "The update feed must provide both a file size and SHA-256 checksum."},
           {"neither", "abc", {}, {}, Kind::incompleteMetadata,
            "The update feed must provide both a file size and SHA-256 checksum."},
           {"one byte short", "ab", kABCDigest, 3, Kind::sizeMismatch,
            "The update size did not match the feed. Expected 3 bytes, got 2."},
           // The size is compared first: a bad digest is not even looked at.
           {"wrong size and bad digest", "ab", "zz", 3, Kind::sizeMismatch,
            "The update size did not match the feed. Expected 3 bytes, got 2."},
           {"63 digits", "abc", std::string(kABCDigest).substr(1), 3, Kind::invalidExpectedSHA256,
            "The update feed contains an invalid SHA-256 checksum."},
           {"65 digits", "abc", std::string(kABCDigest) + "0", 3, Kind::invalidExpectedSHA256,
            "The update feed contains an invalid SHA-256 checksum."},
           {"not hexadecimal", "abc", std::string(63, 'a') + "g", 3, Kind::invalidExpectedSHA256,
            "The update feed contains an invalid SHA-256 checksum."},
           {"another file's digest", "abd", kABCDigest, 3, Kind::sha256Mismatch,
            "The downloaded update did not match the published SHA-256 checksum."},
       }) {
    TempDir dir;
    writeFile(dir / "Quarn-2.0.tar.gz", c.contents);
    // Version and address are the same in each case; only the digest and the size vary.
    UpdateFeed feed{"2.0", "https://example.invalid/Quarn-2.0.tar.gz", {}, c.sha256, c.size};
    try {
      UpdateArtifactVerifier::verify(dir / "Quarn-2.0.tar.gz", feed);
      EXPECT_FALSE(c.failure) << c.name << ": accepted";
    } catch (const UpdateArtifactVerifier::VerificationError& error) {
      // This must be an ASSERT, because the next line dereferences the expected failure. It ends
      // the whole test, so the cases after it do not run.
      ASSERT_TRUE(c.failure) << c.name << ": " << error.what();
      EXPECT_EQ(error.kind, *c.failure) << c.name;
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
  }
}

TEST(UpdateArtifactVerifierTest, TheDigestOfAFileOfManyReadsIsTheSystemsAndAMissingFileIsAnError) {
  TempDir dir;
  // Not a whole number of reads.
  writeFile(dir / "large", quarn::test::randomBytes(3 * UpdateArtifactVerifier::kReadSize + 12345));
  // The last read fills only part of a buffer. Hashing the whole buffer there, or dropping that
  // read, would give another digest than the system's.
  EXPECT_EQ(UpdateArtifactVerifier::sha256(dir / "large"), sha256sum(dir / "large"));
  writeFile(dir / "empty", "");
  // The digest function has no objection to an empty file; it is verify that refuses a size of 0.
  EXPECT_EQ(UpdateArtifactVerifier::sha256(dir / "empty"), kEmptyDigest);

  try {
    UpdateArtifactVerifier::sha256(dir / "gone");
    ADD_FAILURE() << "a missing file has no digest";
  } catch (const QuarnError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + (dir / "gone").string() + " failed: No such file or directory");
  }
  // A link is not followed: the package is the file the download placed, nothing it points to.
  std::filesystem::create_symlink(dir / "large", dir / "link");
  // Size and digest are those of the link's target, so following the link would let the package
  // pass. Only the refusal to open it can make this fail.
  UpdateFeed large{"2", "u", {}, sha256sum(dir / "large"), int64_t(std::filesystem::file_size(dir / "large"))};
  try {
    UpdateArtifactVerifier::verify(dir / "link", large);
    ADD_FAILURE() << "the link was followed";
  } catch (const QuarnError& error) {
    // The system's reason after the colon is left open and printed if the beginning differs.
    EXPECT_TRUE(std::string(error.what()).starts_with("open " + (dir / "link").string() + " failed: ")) << error.what();
  }
}
