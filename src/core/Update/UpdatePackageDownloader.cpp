/*
 * Downloads the package a feed names, checks it against the feed and gives it its final name in
 * the updates folder. download keeps a fixed order: the feed's address and metadata, the folder, a
 * private file filled by the HTTPS fetch, the status, the verification and last the rename.
 * DownloadFile owns the private file and a shared lock on the folder, so a failure on the way
 * removes the partial data, and sweepLeftovers, which needs the lock alone, does not delete a file
 * still being written. The final name comes from the response, the address or the version, reduced
 * to a plain file name.
 */
#include "Update/UpdatePackageDownloader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "Encoding/UTF8Decoding.h"
#include "Update/UpdateArtifactVerifier.h"
#include "platform/PrivateDirectory.h"
#include "platform/SystemError.h"
#include "platform/UUID.h"

namespace quarn::UpdatePackageDownloader {

namespace fs = std::filesystem;

namespace {

QuarnError systemFailure(const std::string& step, int error) {
  return QuarnError(step + " failed: " + systemErrorText(error));
}

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

bool endsWithPackageExtension(std::string_view name) {
  return lowercase(name).ends_with(kPackageExtension);
}

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hexadecimal, otherwise the percent sign stays as text: "a%20b"
    // gives "a b", while "100%" and "%zz" are left as they are.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      decoded.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

// The parameters of a header value after its first ";", as lowercase names and raw values
// (quoted strings unquoted).
std::vector<std::pair<std::string, std::string>> headerParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    size_t equals = value.find('=', at);
    size_t semicolon = value.find(';', at);
    // A part without its own equals sign before the next semicolon is skipped; with no semicolon
    // left, at becomes npos and the loop ends.
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      at = semicolon;
      continue;
    }
    std::string name = lowercase(trimmed(value.substr(at, equals - at)));
    size_t start = value.find_first_not_of(" \t", equals + 1);
    std::string parameter;
    if (start != std::string_view::npos && value[start] == '"') {
      size_t i = start + 1;
      // Inside quotes a semicolon is plain text and a backslash takes the next character
      // literally, so filename="a;b" gives a;b. The search for the next parameter resumes at the
      // closing quote.
      for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        parameter.push_back(value[i]);
      }
      at = value.find(';', i);
    } else {
      at = value.find(';', equals);
      parameter = trimmed(value.substr(equals + 1, at == std::string_view::npos ? value.npos : at - equals - 1));
    }
    parameters.emplace_back(std::move(name), std::move(parameter));
  }
  return parameters;
}

std::string lastPathComponent(const std::string& url) {
  std::optional<std::string> path = HTTPSFetch::decodedPath(url);
  if (!path) return {};
  size_t slash = path->find_last_of('/');
  return slash == std::string::npos ? *path : path->substr(slash + 1);
}

// Shared by DownloadFile, which creates such names, and sweepLeftovers, which deletes them.
// safeFilename strips leading dots, so a finished package never matches.
constexpr std::string_view kDownloadPrefix = ".download-";
// A lock on the updates folder itself: every download holds it shared while its private file
// exists, a sweep needs it alone. Not held when the folder cannot be opened.
class DownloadLock {
 public:
  DownloadLock(const fs::path& folder, int operation) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    int result;
    // An interrupting signal only restarts the wait. With LOCK_NB a conflicting holder gives
    // another error, and the lock then counts as not held.
    while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) release();
  }
  ~DownloadLock() { release(); }
  DownloadLock(const DownloadLock&) = delete;
  DownloadLock& operator=(const DownloadLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The private file the bytes are written into; removed when it goes unless it was kept.
class DownloadFile {
 public:
  // The lock is taken before the body creates the file, so a sweep cannot run between the two.
  // LOCK_SH lets downloads run side by side but waits for a running sweep.
  explicit DownloadFile(const fs::path& folder)
      : lock_(folder, LOCK_SH), path_(folder / (std::string(kDownloadPrefix) + makeUUIDString())) {
    if (!lock_.held()) throw systemFailure("lock " + folder.string(), errno);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw systemFailure("open " + path_.string(), errno);
  }
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        // Kept because errno may have changed by the time download reports the failure, after the
        // fetch has returned.
        writeError_ = errno;
        return false;
      }
      bytes.remove_prefix(size_t(put));
    }
    return true;
  }
  int writeError() const { return writeError_; }
  const fs::path& path() const { return path_; }
  void close() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) throw systemFailure("close " + path_.string(), errno);
  }
  // Renamed to the destination, which it replaces; the name is then the caller's.
  void moveTo(const fs::path& destination) {
    struct stat status;
    // Tells a vanished private file apart from other rename failures.
    if (::lstat(path_.c_str(), &status) != 0) throw DownloadError::missingTemporaryFile();
    // download passes a destination in the same folder, so the rename replaces an earlier package
    // in one step.
    if (::rename(path_.c_str(), destination.c_str()) != 0)
      throw systemFailure("rename " + path_.string() + " to " + destination.string(), errno);
    kept_ = true;
  }

 private:
  DownloadLock lock_;
  fs::path path_;
  int fd_ = -1;
  int writeError_ = 0;
  bool kept_ = false;
};

}  // namespace

DownloadError DownloadError::invalidURL(const std::string& url) {
  return {Kind::invalidURL, "The update URL is invalid: " + url};
}

DownloadError DownloadError::badStatus(long status) {
  return {Kind::badStatus, "The update download failed with HTTP " + std::to_string(status) + "."};
}

DownloadError DownloadError::missingTemporaryFile() {
  return {Kind::missingTemporaryFile, "The downloaded update could not be found."};
}

DownloadError DownloadError::insecureURL() { return {Kind::insecureURL, "Updates must be downloaded over HTTPS."}; }

fs::path updatesDirectory(const fs::path& supportFolder) { return supportFolder / "Updates"; }

void checkAddress(const UpdateFeed& feed) {
  std::optional<std::string> scheme = HTTPSFetch::schemeOf(feed.url);
  if (!scheme) throw DownloadError::invalidURL(feed.url);
  if (*scheme != "https") throw DownloadError::insecureURL();
}

// Must run before download reads *feed.size, which is used there without a test for its presence.
void checkFeed(const UpdateFeed& feed) {
  checkAddress(feed);
  UpdateArtifactVerifier::checkMetadata(feed);
}

void sweepLeftovers(const fs::path& updatesFolder) {
  struct stat folder;
  if (::lstat(updatesFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return;
  // LOCK_NB makes the sweep give up at once while a download is running; leftovers then wait for a
  // later sweep. Once held, the lock keeps new downloads waiting until this function returns.
  DownloadLock alone(updatesFolder, LOCK_EX | LOCK_NB);
  if (!alone.held()) return;
  std::error_code error;
  for (fs::directory_iterator it(updatesFolder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    struct stat entry;
    if (path.filename().native().starts_with(kDownloadPrefix) && ::lstat(path.c_str(), &entry) == 0 &&
        !S_ISDIR(entry.st_mode))
      ::unlink(path.c_str());
  }
}

// A usable filename* wins wherever it stands: attachment; filename="a.dmg";
// filename*=UTF-8''b%20c.dmg gives "b c.dmg". Otherwise the first non-empty plain filename is
// returned, also when filename* lacks its two apostrophes, names another charset or decodes to
// nothing.
std::optional<std::string> suggestedFilename(std::string_view contentDisposition) {
  std::optional<std::string> plain;
  for (const auto& [name, value] : headerParameters(contentDisposition)) {
    if (name == "filename*") {
      // charset'language'percent-encoded bytes
      size_t first = value.find('\'');
      size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
      if (second == std::string::npos) continue;
      std::string charset = lowercase(value.substr(0, first));
      std::string decoded = percentDecoded(std::string_view(value).substr(second + 1));
      if (charset == "utf-8" && !decoded.empty()) return decoded;
    } else if (name == "filename" && !plain && !value.empty()) {
      plain = value;
    }
  }
  return plain;
}

// Each character that is not a letter, mark, number, dot, hyphen or underscore becomes a hyphen,
// as does ill-formed UTF-8; then dots and hyphens are cut from both ends. "../a b.dmg" turns into
// "..-a-b.dmg" and then "a-b.dmg". No slash survives, so the result is a single name inside the
// folder; when nothing is left, a fixed name is used.
std::string safeFilename(std::string_view name) {
  std::string safe;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = int32_t(std::min<size_t>(name.size(), INT32_MAX));
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 scalar;
    U8_NEXT(bytes, at, length, scalar);
    const bool kept =
        scalar == '.' || scalar == '-' || scalar == '_' ||
        (scalar >= 0 && (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
    if (kept)
      safe.append(name.substr(size_t(start), size_t(at - start)));
    else
      safe.push_back('-');
  }
  size_t first = safe.find_first_not_of(".-");
  if (first == std::string::npos) return std::string("Quarn") + kPackageExtension;
  return safe.substr(first, safe.find_last_not_of(".-") - first + 1);
}

// The name suggested by the header is tried before the last part of the address, and the first one
// with the package extension wins. Failing both, the version names the file, and it passes through
// safeFilename too: version 2.0/1 begins the name as Quarn-2.0-1.
std::string packageName(const std::optional<std::string>& contentDisposition, const std::string& finalURL,
                        const UpdateFeed& feed) {
  std::vector<std::string> candidates;
  if (contentDisposition)
    if (std::optional<std::string> suggested = suggestedFilename(*contentDisposition)) candidates.push_back(*suggested);
  candidates.push_back(lastPathComponent(finalURL.empty() ? feed.url : finalURL));
  for (const std::string& candidate : candidates)
    if (endsWithPackageExtension(candidate)) return safeFilename(candidate);
  return safeFilename("Quarn-" + feed.version + kPackageExtension);
}

fs::path download(const UpdateFeed& feed, const fs::path& updatesFolder, const HTTPSFetch::Options& options,
                  const std::function<void(const fs::path&)>& checking) {
  checkFeed(feed);
  if (std::optional<std::string> problem = createDirectories(updatesFolder, 0700)) throw QuarnError(*problem);
  DownloadFile file(updatesFolder);
  const int64_t expected = *feed.size;
  int64_t received = 0;
  HTTPSFetch::Result result = HTTPSFetch::get(feed.url, options, [&](std::string_view bytes) {
    // Counted before writing, so a chunk that passes the stated size is not written: with 100
    // bytes expected, two chunks of 60 make 120 and the sink returns false.
    received += int64_t(bytes.size());
    return received <= expected && file.write(bytes);
  });
  switch (result.failure) {
    case HTTPSFetch::Result::Failure::none: break;
    case HTTPSFetch::Result::Failure::insecure: throw DownloadError::insecureURL();
    case HTTPSFetch::Result::Failure::sink:
      // Only the bytes received so far are known: the server may have had many more.
      if (received > expected && result.status >= 200 && result.status <= 299)
        throw UpdateArtifactVerifier::VerificationError::sizeMismatch(expected, received);
      // An error page longer than the package reports its HTTP status; if the size was not
      // exceeded, the sink stopped because a write failed.
      if (received > expected) throw DownloadError::badStatus(result.status);
      throw systemFailure("write update download", file.writeError());
    case HTTPSFetch::Result::Failure::cancelled:
    case HTTPSFetch::Result::Failure::transport: throw QuarnError(result.message);
  }
  // An error page that fits within the expected size ends without a failure, so the status still
  // has to be tested.
  if (result.status < 200 || result.status > 299) throw DownloadError::badStatus(result.status);
  file.close();

  const fs::path destination =
      updatesFolder / packageName(result.contentDisposition, result.effectiveURL, feed);
  // Checked under its private name: until the rename nothing carries the package's name, so a
  // program killed meanwhile leaves only a private file for the next sweep.
  if (checking) checking(file.path());
  // The sink only stops an excess, so a download that is too short also gets this far. If the
  // check throws, the destructor of file removes the data.
  UpdateArtifactVerifier::verify(file.path(), feed);
  file.moveTo(destination);
  return destination;
}

}  // namespace quarn::UpdatePackageDownloader
