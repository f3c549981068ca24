/*
 * Decides whether a file is the one its feed describes, and throws when it is not. verify() goes
 * from cheap to costly: the feed's fields, the size, then the digest. It opens the file once and
 * takes both size and bytes from that descriptor, so they belong to the same file even if the path
 * is replaced meanwhile. expectedDigest brings the published text to the lowercase form that
 * digestOf writes, so the two compare as plain strings; checkMetadata makes the same demands of
 * the feed without a file.
 */
#include "Update/UpdateArtifactVerifier.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/SystemError.h"

namespace quarn::UpdateArtifactVerifier {

namespace {

QuarnError systemFailure(const std::string& step, int error) {
  return QuarnError(step + " failed: " + systemErrorText(error));
}

// The file opened for reading, never through a symbolic link; closed when it goes.
struct ReadOnlyFile {
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : path(path), fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
    // A constructor that throws gets no destructor call, so close never sees a negative
    // descriptor.
    if (fd < 0) throw systemFailure("open " + path.string(), errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~ReadOnlyFile() { ::close(fd); }
  // A copy would close the same descriptor twice.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // A reference, so the caller's path must outlive this object.
  const std::filesystem::path& path;
  const int fd;
};

// Reads from the descriptor's current position to the end, so it needs a freshly opened file; the
// fstat in verify does not move the position.
std::string digestOf(const ReadOnlyFile& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw QuarnError("SHA-256 could not be started.");
  std::vector<unsigned char> buffer(kReadSize);
  for (;;) {
    ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any byte came; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw systemFailure("read " + file.path.string(), errno);
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), size_t(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  // High half first: the byte 0xA7 becomes "a7". The 32 bytes of a SHA-256 give 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace

VerificationError VerificationError::sizeMismatch(int64_t expected, int64_t actual) {
  return {Kind::sizeMismatch, "The update size did not match the feed. Expected " + std::to_string(expected) +
                                  " bytes, got " + std::to_string(actual) + "."};
}

VerificationError VerificationError::invalidExpectedSHA256() {
  return {Kind::invalidExpectedSHA256, "The update feed contains an invalid SHA-256 checksum."};
}

VerificationError VerificationError::sha256Mismatch() {
  return {Kind::sha256Mismatch, "The downloaded update did not match the published SHA-256 checksum."};
}

VerificationError VerificationError::incompleteMetadata() {
  return {Kind::incompleteMetadata, "The update feed must provide both a file size and SHA-256 checksum."};
}

bool isValidSHA256(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit((unsigned char)c); });
}

std::string sha256(const std::filesystem::path& file) { return digestOf(ReadOnlyFile(file)); }

namespace {

// A size below one byte says no more than a missing one: no package is empty.
bool publishesBoth(const UpdateFeed& feed) { return feed.sha256 && feed.size && *feed.size > 0; }

}  // namespace

void verify(const std::filesystem::path& file, const UpdateFeed& feed) {
  if (!publishesBoth(feed)) throw VerificationError::incompleteMetadata();
  ReadOnlyFile opened(file);
  struct stat status;
  if (::fstat(opened.fd, &status) != 0) throw systemFailure("fstat " + file.string(), errno);
  // Anything but a regular file, such as a directory, counts as 0 bytes. The published size is at
  // least 1 here, so it fails as a size mismatch.
  const int64_t actual = S_ISREG(status.st_mode) ? int64_t(status.st_size) : 0;
  if (actual != *feed.size) throw VerificationError::sizeMismatch(*feed.size, actual);

  if (digestOf(opened) != expectedDigest(feed)) throw VerificationError::sha256Mismatch();
}

void checkMetadata(const UpdateFeed& feed) {
  // Both calls matter only for what they throw; the digest itself is dropped.
  if (!publishesBoth(feed)) throw VerificationError::incompleteMetadata();
  (void)expectedDigest(feed);
}

std::string expectedDigest(const UpdateFeed& feed) {
  if (!feed.sha256) throw VerificationError::incompleteMetadata();
  std::string expected = *feed.sha256;
  const char* blanks = " \t\n\r\v\f";
  // For text that is all blanks the search gives npos, and min turns that into erasing everything.
  expected.erase(0, std::min(expected.size(), expected.find_first_not_of(blanks)));
  // On an empty string npos + 1 wraps to 0 and nothing is erased. For "AB\n" the last kept index
  // is 1, so erasing starts at 2.
  expected.erase(expected.find_last_not_of(blanks) + 1);
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Checked after trimming, so blanks around the digest are accepted but blanks inside it are not.
  if (!isValidSHA256(expected)) throw VerificationError::invalidExpectedSHA256();
  return expected;
}

}  // namespace quarn::UpdateArtifactVerifier
