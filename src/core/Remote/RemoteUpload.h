#pragma once
// A saved document sent to a host without the agent: the whole content, staged in a local file,
// goes to the host in one ssh run whose script stages it again beside the target and renames it
// over the target. The identity the document's file had on the host when it was opened travels
// with it, and the host refuses to replace a file that is no longer that one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

// The identity of a remote file as the host's `stat` printed it when the file was opened (inode,
// size and modification time): what an upload must find there to replace the file.
class RemoteFileIdentity {
 public:
  // What identityOnHostNow answers for a path that is a symbolic link, or is there but is no
  // regular file: no identity line has it.
  static constexpr const char* kNotRegularFile = "not a regular file";

  virtual ~RemoteFileIdentity() = default;
  // Nothing when the host could not tell.
  virtual std::optional<std::string> identityOnHost() const = 0;
  // The file's identity on the host now, asked with one `stat` (blocking, off the main thread): an
  // empty text when the file is gone or the host cannot tell, kNotRegularFile for a link or other
  // file an upload refuses; nothing when the host did not answer.
  virtual std::optional<std::string> identityOnHostNow() const = 0;
};

struct RemoteUpload {
  std::string host;
  std::string path;
  std::filesystem::path stagedFile;
  int64_t byteCount = 0;
  // The file must still be this one; nothing uploads without looking (a new file). An empty text
  // never matches.
  std::optional<std::string> expectedIdentity;
  // Told, on the uploading thread, how many bytes of the staged file ssh has taken so far.
  std::function<void(int64_t sent)> onProgress = {};
};

enum class RemoteUploadResult {
  uploaded,
  // Refused before anything was written: the file is not the one the document was opened from.
  changedSinceOpened,
  // Refused at the end: another program changed the file while the upload ran.
  changedWhileSaving,
  // Refused before anything was written: the path is a symbolic link, or no regular file.
  notRegularFile,
  // ssh lost the connection (or was killed) before the host answered: whether the file was
  // replaced is unknown.
  linkLost,
  // Anything else: nothing was replaced.
  failed,
};

// Runs off the main thread.
using RemoteUploader = std::function<RemoteUploadResult(const RemoteUpload&)>;

}  // namespace quarn
