#pragma once
// The file-system calls of every write path (saves, in-place patches, block devices), behind one
// thin layer so that tests can fail any single call with a chosen error, or stop the process right
// before it, and check that no user data is lost. Each wrapper behaves exactly like the system call
// of the same name (return value and errno) unless a fault hook of the calling thread intervenes.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace quarn::sys {

enum class Call {
  open,
  close,
  read,
  write,
  copyRange,
  fsync,
  fstat,
  lstat,
  lseek,
  mkdir,
  rename,
  fchmod,
  fchown,
  listxattr,
  getxattr,
  setxattr,
  removexattr,
};

std::string_view callName(Call call);

int open(const char* path, int flags, mode_t mode = 0);
int openat(int directory, const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t write(int fd, const void* bytes, size_t count);
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset);
ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t count, unsigned flags);
int fsync(int fd);
int fstat(int fd, struct stat* status);
int lstat(const char* path, struct stat* status);
off_t lseek(int fd, off_t offset, int whence);
int mkdir(const char* path, mode_t mode);
int rename(const char* from, const char* to);
// Gives `from` the name `to` only while nothing has that name (EEXIST otherwise), atomically where
// the file system can (renameat2 with RENAME_NOREPLACE, else a hard link); a file system with
// neither gets a plain rename right after checking the name is free. Consults the rename hook.
int renameNoReplace(const char* from, const char* to);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
ssize_t flistxattr(int fd, char* names, size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size);
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int fremovexattr(int fd, const char* name);

// Consulted before each wrapped call made on the installing thread. Returning 0 lets the call run;
// returning an errno value fails the call with it (-1 and errno) without running it. A hook may
// also act on its own (change a file, end the process) before it answers.
using FaultHook = std::function<int(Call)>;

// Installs a hook for the current thread for its lifetime; hooks nest, the innermost answers.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(FaultHook hook);
  ~ScopedFaultHook();
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;

 private:
  FaultHook hook_;
  FaultHook* previous_;
};

}  // namespace quarn::sys
