#pragma once
// The update helper's file-system work, done through descriptors and never following a link:
// reading small files under a size cap, copying a bundle's tree with its exact modes, and removing
// trees that may hold read-only folders. Failures are std::runtime_error in the system's words.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quarn::updater {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the held descriptor (errors ignored) and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The system's text for an error number ("No such file or directory").
std::string systemText(int error);
// "<what> <path>: <system text>" as a runtime_error.
std::runtime_error systemError(const std::string& what, const std::filesystem::path& path, int error);

// A random (version 4) UUID from getrandom in canonical upper case, for fresh folder names.
std::string makeUUIDString();

// The names in an open folder, without "." and "..", in no particular order.
std::vector<std::string> listFolder(int folder, const std::filesystem::path& pathForMessages);

// A small file read whole: `absent` when lstat shows no regular file of 1 to `limit` bytes (a link
// counts as absent), `grown` when more than `limit` bytes could be read. Throws when the file
// cannot be opened or read.
struct CappedFile {
  enum class State { read, absent, grown };
  State state = State::absent;
  std::string bytes;
};
CappedFile readCappedFile(const std::filesystem::path& path, size_t limit);

// Copies the folder `from` to `to`, which must not exist yet: folders and regular files with their
// exact modes (the umask does not apply), links as links. Anything else is skipped, never opened.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the entry and, for a folder, everything in it; each folder is made u+rwx before it is
// emptied. An entry that is already gone is fine. Returns the first problem in words.
std::optional<std::string> removeTree(const std::filesystem::path& path);
// Removes everything inside the folder, as far as it can, keeping the folder itself.
void emptyFolder(const std::filesystem::path& folder);

}  // namespace quarn::updater
