// Whether a bundle may be installed or started again: its layout, its information file, its
// executable and its signature.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BundleManifest.h"
#include "FileTree.h"
#include "UpdateReplacement.h"

namespace quarn::UpdateReplacement {

namespace fs = std::filesystem;

namespace {

// The limit is inclusive: an information file of exactly 1048576 bytes is read, one of 1048577
// counts as absent.
constexpr size_t infoLimit = 1048576;
constexpr const char* notValid = "The update is not a valid Quarn app bundle.";

// A missing key or a value of another type gives false, not an exception, because get_ref runs
// only after is_string has held.
bool isText(const nlohmann::json& info, const char* key, const char* expected) {
  auto found = info.find(key);
  return found != info.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

}  // namespace

Failure::Failure(std::string message, bool originalPreserved, std::optional<fs::path> recoveryURL)
    : message(std::move(message)), originalPreserved(originalPreserved), recoveryURL(std::move(recoveryURL)) {
  // The parameters hide the members of the same name, and `message` has been moved from by now, so
  // the text is built through `this->`.
  description_ = this->message;
  if (this->recoveryURL) description_ += " Retained update files: " + this->recoveryURL->string();
}

// lstat keeps a symlink from passing as the folder it points to. The device and inode pair stays
// the same when the folder is renamed within its file system.
DirectoryIdentity DirectoryIdentity::of(const fs::path& path) {
  struct stat seen;
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode)) {
    throw Failure("Expected a real app directory, not a missing path or symlink: " + path.string());
  }
  return {uint64_t(seen.st_dev), uint64_t(seen.st_ino)};
}

// Returns normally only when each check has passed. The cheap layout checks come first, the
// signature check over the whole tree after them.
void validateBundle(const fs::path& bundle, const std::optional<std::string>& signer) {
  DirectoryIdentity::of(bundle);

  // Read now, parsed only once the signature has covered it.
  fs::path infoPath = bundle / "Contents/Info.json";
  updater::CappedFile info = updater::readCappedFile(infoPath, infoLimit);
  if (info.state == updater::CappedFile::State::absent)
    throw Failure("The update's bundle metadata is missing or too large.");
  // The size was within the limit at lstat, yet more could be read: the file grew in between.
  if (info.state == updater::CappedFile::State::grown) throw Failure(notValid);

  fs::path executable = bundle / "Contents/MacOS/Quarn";
  struct stat seen;
  if (::lstat(executable.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || ::access(executable.c_str(), X_OK) != 0) {
    throw Failure("The update's Quarn executable is missing or invalid.");
  }

  if (std::optional<BundleManifest::Refusal> refusal = BundleManifest::verify(bundle, signer)) {
    if (refusal->otherSigner) throw Failure(differentDeveloper);
    throw Failure("The update's code signature is invalid: " + refusal->problem);
  }

  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(info.bytes);
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error("Could not read " + infoPath.string() + ": " + error.what());
  }
  if (!parsed.is_object() || !isText(parsed, "CFBundleIdentifier", bundleIdentifier) ||
      !isText(parsed, "CFBundlePackageType", "APPL") || !isText(parsed, "CFBundleExecutable", "Quarn")) {
    throw Failure(notValid);
  }
  auto version = parsed.find("CFBundleShortVersionString");
  if (version == parsed.end() || !version->is_string() || version->get_ref<const std::string&>().empty()) {
    throw Failure(notValid);
  }
}

// Names the signer by hashing the key found in the manifest. The signature itself is not checked
// here; validateBundle does that.
std::string signingTeam(const fs::path& bundle) {
  const Failure unreadable("Could not inspect the app's signing identity.");
  updater::CappedFile manifest;
  try {
    manifest = updater::readCappedFile(bundle / BundleManifest::manifestPath, BundleManifest::manifestLimit);
  } catch (const std::exception&) {
    throw unreadable;
  }
  if (manifest.state != updater::CappedFile::State::read) throw unreadable;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into the common failure.
  nlohmann::json parsed = nlohmann::json::parse(manifest.bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw unreadable;
  // An absent key gets its own message; one that is present but not 64 hex digits ends as
  // `unreadable`.
  if (!parsed.contains("publicKey")) throw Failure("The app's signing identity was not reported.");
  std::optional<std::string> key = BundleManifest::publicKey(parsed);
  if (!key) throw unreadable;
  return BundleManifest::sha256Hex(*key);
}

}  // namespace quarn::UpdateReplacement
