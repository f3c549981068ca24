#pragma once
// Every new content of a local file is written through here: into a private staging file in the
// destination's own folder, forced to storage, then renamed over the destination after checking
// that nobody touched the destination meanwhile. The destination therefore holds either its old
// content or its complete new content, and a save that fails leaves it untouched. The only step
// after the rename, forcing the folder entry to storage, cannot undo it: when that fails the save
// has happened and says so with a warning that it may not survive a crash.
//
// Staging folders are ".quarn-save-<UUID>" (mode 0700) beside the destination, holding one file
// "contents" (mode 0600); they are removed after success and after failure.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"
#include "platform/QuarnError.h"

namespace quarn::AtomicSaver {

inline constexpr std::string_view stagingFolderPrefix = ".quarn-save-";
inline constexpr std::string_view stagingFileName = "contents";
// The refusal of a destination that is a symbolic link, a device or anything but a regular file.
inline constexpr const char* kNotRegularFile =
    "Atomic save requires a regular file, not a symlink or device. Use Save As with the real target path.";

enum class MetadataPolicy {
  // An existing destination's owner, group, mode (with set-id and sticky bits), access control
  // list and extended attributes are copied onto the new file and verified. Its times are not:
  // the saved file carries the time of the save, so tools that compare size and time see it.
  preserve,
  // Nothing is copied: the new file keeps mode 0600 and no access control list (`private`).
  private_,
};

class SaveError : public QuarnError {
 public:
  explicit SaveError(const std::string& message) : QuarnError(message), message(message) {}
  std::string message;
};

// The steps a test may interrupt (or fail) through the step callback, each reported just before it.
enum class Step {
  makePrivate,   // before the staging folder is made private
  copyMetadata,  // before the destination's metadata is copied (only when it is)
  synchronize,   // before the staging file is forced to storage and closed
  rename,        // before the final check and the rename
};
using StepCallback = std::function<void(Step)>;

// Receives the staging file's handle and writes the whole new content through it.
using Body = std::function<void(FileHandle&)>;

// A save that returned has replaced the destination. A warning says that the new folder entry could
// not be forced to storage, so a crash soon after might bring the old file back; the new content is
// the file's baseline all the same, and whoever reports the save shows the warning with it.
struct SaveOutcome {
  std::optional<std::string> warning;
};

namespace detail {
struct CreatedStaging;
}

// One staging folder with its file, created next to a destination. Releasing it closes the
// handle and removes the folder with whatever it still holds (errors ignored). Besides the saver
// itself, the remote agent uses it on its own: it writes into `handle` and then calls `commit`.
//
// The folder is locked (flock) for the object's whole life, closing of the handle included, so a
// staging folder that nobody holds is one whose save was killed. Creating one first removes such
// leftovers beside it (see removeAbandonedStagingFolders).
class StagingFile {
 public:
  // Throws SaveError.
  explicit StagingFile(const std::filesystem::path& nextTo, const StepCallback& beforeStep = nullptr);
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  const std::filesystem::path directory;  // <destination folder>/.quarn-save-<UUID>
  const std::filesystem::path url;        // <directory>/contents
  FileHandle handle;                      // open for reading and writing

 private:
  explicit StagingFile(detail::CreatedStaging&& created);
  FileHandle lock_;  // the folder, locked
};

// Removes the staging folders in the folder that belong to the user and that no save holds, with
// the partial copy in each; a folder holding anything but the saver's own file is left alone. Not
// on network volumes, whose locks another computer may not see. Never throws.
void removeAbandonedStagingFolders(const std::filesystem::path& folder);

// Writes `to` atomically with the content the body writes. Throws SaveError, or passes on the
// body's and the handle's own errors unchanged; on any failure the destination is unchanged and
// the staging folder is gone. A destination that did not exist is only ever created: whatever took
// its name meanwhile, up to the rename itself, stays. Every caller passes no step callback except
// tests.
SaveOutcome write(const std::filesystem::path& to, MetadataPolicy metadata, const StepCallback& beforeStepForTesting,
                  const Body& body);

// Puts a finished staging file made elsewhere in place of `onto`: the same checks, metadata copy
// (always preserve), synchronisation and rename as `write`. The staging file is not removed on
// failure; its owner removes it. Throws SaveError or the handle's errors.
SaveOutcome commit(const std::filesystem::path& tempPath, const std::filesystem::path& onto);

// Equal device, mode, inode, owner, group, size, modification and status-change times.
bool sameRevision(const struct stat& a, const struct stat& b);

// Sets exactly the mode and removes any access control list (inherited ones included). A file
// system without access control lists is accepted. Throws SaveError.
void makePrivate(int fd, mode_t mode);

// Copies owner, group, extended attributes (the access control list among them) and mode from one
// descriptor to another, then verifies owner, group and the twelve mode bits. Throws SaveError.
void copyMetadata(int from, int to);

}  // namespace quarn::AtomicSaver
