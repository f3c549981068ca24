#pragma once
// Downloads an update's package over HTTPS into the updates folder and checks it. The bytes go
// into a fresh private file there ".download-<UUID>" (created exclusively, never through a link,
// mode 0600), which is checked against the feed's size and SHA-256 and only then renamed to the
// package's safe name; a failure at any step removes what was written, and a program killed on
// the way leaves at most a private file that the next check sweeps, so the folder never holds an
// unverified package under a package's name.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Update/HTTPSFetch.h"
#include "Update/UpdateFeed.h"
#include "platform/QuarnError.h"

namespace quarn::UpdatePackageDownloader {

// A download ends when nothing arrives for this long; it has no limit on its whole time.
inline constexpr std::chrono::seconds kInactivityLimit{300};
inline constexpr const char* kPackageExtension = ".tar.gz";

class DownloadError : public QuarnError {
 public:
  enum class Kind { invalidURL, badStatus, missingTemporaryFile, insecureURL };

  static DownloadError invalidURL(const std::string& url);
  static DownloadError badStatus(long status);
  static DownloadError missingTemporaryFile();
  static DownloadError insecureURL();

  const Kind kind;

 private:
  DownloadError(Kind kind, const std::string& message) : QuarnError(message), kind(kind) {}
};

// "Updates" in the support folder.
std::filesystem::path updatesDirectory(const std::filesystem::path& supportFolder);

// The feed's address must parse and be https; throws DownloadError before any request is made.
void checkAddress(const UpdateFeed& feed);
// checkAddress, then the size and SHA-256 a download is checked against must both be published
// (UpdateArtifactVerifier::checkMetadata): a feed without them, or with a size below one byte, is
// refused before any request.
void checkFeed(const UpdateFeed& feed);

// Removes the private files of downloads that ended without cleaning up (a killed program), unless
// a download of any process is running in the folder. Quiet: a leftover that stays is tried again
// at the next check.
void sweepLeftovers(const std::filesystem::path& updatesFolder);

// Downloads, verifies and places the package; returns the placed file. The transfer stops as soon
// as more bytes arrive than the feed's size, so a server cannot fill the disk. Blocks its thread; throws
// DownloadError, UpdateArtifactVerifier::VerificationError or QuarnError (the step that failed in
// the system's words, or the transfer's failure).
// `checking`, when given, is called with the finished private file just before it is checked
// (tests stop the process there).
std::filesystem::path download(const UpdateFeed& feed, const std::filesystem::path& updatesFolder,
                               const HTTPSFetch::Options& options,
                               const std::function<void(const std::filesystem::path&)>& checking = {});

// The name the package is stored under: of the file name a Content-Disposition header suggests,
// the last component of the final address's path and "Quarn-<version>.tar.gz", the first that
// ends with ".tar.gz" in any letter case, made safe.
std::string packageName(const std::optional<std::string>& contentDisposition, const std::string& finalURL,
                        const UpdateFeed& feed);
// The file name of a Content-Disposition header ("filename*" in UTF-8 before "filename").
std::optional<std::string> suggestedFilename(std::string_view contentDisposition);
// Letters, marks and digits of any script and ".", "-" and "_" stay, every other character (and
// every invalid UTF-8 sequence) becomes "-", then "." and "-" are trimmed from both ends; nothing
// left gives "Quarn.tar.gz".
std::string safeFilename(std::string_view name);

}  // namespace quarn::UpdatePackageDownloader
