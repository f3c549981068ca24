#pragma once
// Checks a downloaded package against its feed: both the size (at least one byte) and the SHA-256
// must be published, the size is compared first (a file of the wrong size is never hashed) and the
// digest is computed from reads of at most 1 MiB, so a package of any size costs constant memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Update/UpdateFeed.h"
#include "platform/QuarnError.h"

namespace quarn::UpdateArtifactVerifier {

inline constexpr size_t kReadSize = 1'048'576;

class VerificationError : public QuarnError {
 public:
  enum class Kind { sizeMismatch, invalidExpectedSHA256, sha256Mismatch, incompleteMetadata };

  static VerificationError sizeMismatch(int64_t expected, int64_t actual);
  static VerificationError invalidExpectedSHA256();
  static VerificationError sha256Mismatch();
  static VerificationError incompleteMetadata();

  const Kind kind;

 private:
  VerificationError(Kind kind, const std::string& message) : QuarnError(message), kind(kind) {}
};

// Returns when the file matches the feed; throws VerificationError, or QuarnError naming the
// system call that failed.
void verify(const std::filesystem::path& file, const UpdateFeed& feed);
// Before anything is downloaded: the feed publishes both a size of at least one byte and a
// well-formed SHA-256.
// Throws VerificationError.
void checkMetadata(const UpdateFeed& feed);
// The feed's SHA-256 trimmed and lowercased; throws VerificationError when it is missing or malformed.
std::string expectedDigest(const UpdateFeed& feed);
// 64 lowercase hexadecimal digits; throws QuarnError when the file cannot be opened or read.
std::string sha256(const std::filesystem::path& file);
// 64 hexadecimal digits, nothing else (the caller trims and lowercases).
bool isValidSHA256(std::string_view text);

}  // namespace quarn::UpdateArtifactVerifier
