#pragma once
// An open file descriptor that closes itself when released. Writes are unbuffered and complete
// (short writes are continued); every failure is raised, never retried after the fact, so a failed
// write or synchronisation can never turn into a save reported as successful.
#include <cstdint>
#include <span>
#include <string>

#include "platform/QuarnError.h"

namespace quarn {

// "<operation> failed: <system text>", the form of every failed step of a save.
class FileHandleError : public QuarnError {
 public:
  FileHandleError(const std::string& operation, int code);
  std::string message;
  int code;
};

class FileHandle {
 public:
  // Takes ownership of the descriptor.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fileDescriptor() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

  // Writes all the bytes at the current offset. Throws FileHandleError.
  void write(std::span<const uint8_t> bytes);
  // The current offset. Throws FileHandleError (for example when the handle was closed).
  uint64_t offset();
  // Forces the file's data to storage (fsync). Throws FileHandleError.
  void synchronize();
  // Closes the descriptor; it is released even when the close reports an error, which is thrown.
  // Closing a closed handle does nothing.
  void close();
  // Closes and ignores any error.
  void closeQuietly() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace quarn
