// The upload of a saved document to a host without the agent: the staged file is the standard
// input of one ssh run whose script checks that the target is still the file the document was
// opened from, stages the input again beside the target on the host, checks the target did not
// change meanwhile, gives the staged file the target's permissions and renames it over the target.
// The target is replaced whole or left alone, and the staging never stays.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "Remote/SSHByteProvider.h"
#include "platform/ChildProcess.h"
#include "platform/HostWait.h"
#include "platform/UUID.h"

namespace quarn {

namespace {

// Between the expected identity's assignment and the expected byte count. A target that is a link
// or no regular file, or no longer the file the document was opened from, is refused before
// anything is written. Then the
// leftovers of uploads killed more than an hour ago are removed from the target's folder: the
// user's own staging folders holding nothing but a staged file that nobody has written to for an
// hour (a running upload keeps its file fresh).
constexpr const char* kScriptHead = R"SCRIPT(
case "$quarn_target" in /*) ;; *) quarn_target="./$quarn_target" ;; esac
case "$quarn_dir" in /*) ;; *) quarn_dir="./$quarn_dir" ;; esac
[ ! -L "$quarn_target" ] && { [ ! -e "$quarn_target" ] || [ -f "$quarn_target" ]; } || exit 5
quarn_os=$(uname -s) || exit 1
case "$quarn_os" in
  Darwin|Linux) ;;
  *) exit 1 ;;
esac
quarn_identity() {
  case "$quarn_os" in
    Darwin) stat -f '%i:%z:%Fm' "$1" ;;
    Linux) stat -c '%i:%s:%y' -- "$1" ;;
  esac
}
if [ "$quarn_check" = yes ]; then
  [ -e "$quarn_target" ] && [ -n "$quarn_expected" ] || exit 3
  [ "$(quarn_identity "$quarn_target" 2>/dev/null)" = "$quarn_expected" ] || exit 3
fi
quarn_folder="${quarn_target%/*}"
[ -n "$quarn_folder" ] || quarn_folder=/
find "$quarn_folder/." ! -name . -prune -type d -name '*.quarn-tmp-*' -user "$(id -u)" -mmin +60 \
  -exec sh -c 'for d; do [ -n "$(find "$d/contents" -prune -mmin -60 2>/dev/null)" ] && continue
    case "$(ls -A "$d")" in contents|"") rm -f -- "$d/contents"; rmdir -- "$d" ;; esac; done' sh {} + 2>/dev/null
mkdir -- "$quarn_dir" || exit 1
quarn_tmp="$quarn_dir/contents"
trap 'rm -f -- "$quarn_tmp"; rmdir -- "$quarn_dir"' 0
trap 'exit 1' 1 2 15
if [ "$quarn_os" = Darwin ]; then
  chmod -N "$quarn_dir" || exit 1
fi
chmod 700 "$quarn_dir" || exit 1
quarn_stat() {
  case "$quarn_os" in
    Darwin) stat -f '%d:%i:%z:%Fm:%Fc:%p:%u:%g' "$1" ;;
    Linux) stat -c '%d:%i:%s:%y:%z:%a:%u:%g' -- "$1" ;;
  esac
}
quarn_security() {
  case "$quarn_os" in
    Darwin) stat -f '%Lp:%u:%g' "$1" ;;
    Linux) stat -c '%a:%u:%g' -- "$1" ;;
  esac
}
quarn_original=missing
if [ -e "$quarn_target" ]; then
  quarn_original=$(quarn_stat "$quarn_target") || exit 1
  quarn_permissions=$(quarn_security "$quarn_target") || exit 1
  if [ "$quarn_os" = Darwin ]; then
    cp -p -- "$quarn_target" "$quarn_tmp" || exit 1
    chmod u+w "$quarn_tmp" || exit 1
  fi
fi
cat > "$quarn_tmp" || exit 1
[ "$(wc -c < "$quarn_tmp")" -eq )SCRIPT";

// After the expected byte count. On Linux the staged file takes the target's mode, ownership and
// extended attributes but not its times: the saved file's modification time is the save's, or
// make, rsync and backups would miss the change.
constexpr const char* kScriptTail = R"SCRIPT( ] || exit 1
[ ! -L "$quarn_target" ] || exit 4
if [ "$quarn_original" = missing ]; then
  [ ! -e "$quarn_target" ] || exit 4
else
  [ "$(quarn_stat "$quarn_target")" = "$quarn_original" ] || exit 4
  case "$quarn_os" in
    Darwin) chmod "${quarn_permissions%%:*}" "$quarn_tmp" || exit 1 ;;
    Linux) cp --attributes-only --preserve=mode,ownership,xattr -- "$quarn_target" "$quarn_tmp" || exit 1 ;;
  esac
  [ "$(quarn_security "$quarn_tmp")" = "$quarn_permissions" ] || exit 1
  [ "$(quarn_stat "$quarn_target")" = "$quarn_original" ] || exit 4
fi
mv -- "$quarn_tmp" "$quarn_target")SCRIPT";

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<std::string> SSHByteProvider::uploadArguments(const std::string& host, const std::string& path,
                                                          int64_t byteCount, const std::string& tmpSuffix,
                                                          const std::optional<std::string>& expectedIdentity) {
  const std::string script = "umask 077\nquarn_target=" + SSHClient::shellQuoted(path) +
                             "\nquarn_dir=" + SSHClient::shellQuoted(path + kStagingInfix + tmpSuffix) +
                             "\nquarn_check=" + (expectedIdentity ? "yes" : "no") +
                             "\nquarn_expected=" + SSHClient::shellQuoted(expectedIdentity.value_or("")) + kScriptHead +
                             std::to_string(byteCount) + kScriptTail;
  return SSHClient::commandArguments(host, script);
}

std::optional<int> SSHByteProvider::spawnReadingFileStatus(const std::string& executable,
                                                           const std::vector<std::string>& arguments,
                                                           const std::filesystem::path& file,
                                                           const std::function<void(int64_t)>& onProgress) {
  HostWait::willWait("SSHByteProvider: an upload to the host");
  Descriptor input{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (input.fd < 0) return std::nullopt;
  Descriptor devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devNull.fd < 0) return std::nullopt;
  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::spawn(executable, arguments, input.fd, devNull.fd, devNull.fd);
  } catch (const ChildProcess::LaunchError&) {
    return std::nullopt;
  }
  if (!onProgress) return child->waitForExit();
  // The child reads through a copy of this descriptor, which shares its offset: where the offset
  // is, the program has read to.
  int64_t told = 0;
  for (;;) {
    const std::optional<int> status = child->waitForExit(std::chrono::steady_clock::now() + kUploadProgressInterval);
    const off_t at = ::lseek(input.fd, 0, SEEK_CUR);
    if (int64_t(at) > told) onProgress(told = int64_t(at));
    if (status) return status;
  }
}

bool SSHByteProvider::spawnReadingFile(const std::string& executable, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& file) {
  const std::optional<int> status = spawnReadingFileStatus(executable, arguments, file);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

RemoteUploader SSHByteProvider::uploader(std::string executable) {
  return [executable = std::move(executable)](const RemoteUpload& upload) {
    if (upload.byteCount < 0) return RemoteUploadResult::failed;
    std::vector<std::string> arguments;
    try {
      arguments =
          uploadArguments(upload.host, upload.path, upload.byteCount, makeUUIDString(), upload.expectedIdentity);
    } catch (const SSHClient::InvalidHost&) {
      return RemoteUploadResult::failed;
    }
    const std::optional<int> status =
        spawnReadingFileStatus(executable, arguments, upload.stagedFile, upload.onProgress);
    if (!status) return RemoteUploadResult::failed;
    // Killed, or ssh's own failure: the connection ended before the host's answer arrived.
    if (WIFSIGNALED(*status)) return RemoteUploadResult::linkLost;
    switch (WEXITSTATUS(*status)) {
      case 0: return RemoteUploadResult::uploaded;
      case kExitChangedSinceOpened: return RemoteUploadResult::changedSinceOpened;
      case kExitChangedWhileSaving: return RemoteUploadResult::changedWhileSaving;
      case kExitNotRegularFile: return RemoteUploadResult::notRegularFile;
      case kExitSSHFailed: return RemoteUploadResult::linkLost;
      default: return RemoteUploadResult::failed;
    }
  };
}

}  // namespace quarn
