/*
 * Wraps file system calls so that a hook installed on the current thread can make them fail with a
 * chosen errno. Each wrapper names its kind of call and asks the hook first: 0 lets the real call
 * run, anything else becomes errno with a result of -1. ScopedFaultHook installs a hook for its
 * own lifetime and puts the previous one back afterwards. Without a hook the calls go straight
 * through.
 */
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quarn::sys {

namespace {

// Per thread, so a hook affects only calls made on the thread that installed it. It points into a
// live ScopedFaultHook and owns nothing.
thread_local FaultHook* currentHook = nullptr;

// The errno to fail the call with, or 0 to run it.
int injected(Call call) {
  FaultHook* hook = currentHook;
  if (!hook) return 0;
  // Calls the hook makes itself are not hooked again.
  currentHook = nullptr;
  // Puts the hook back when the function returns, and also if the hook throws; otherwise one throw
  // would switch injection off for the rest of the scope.
  struct Restore {
    FaultHook* hook;
    ~Restore() { currentHook = hook; }
  } restore{hook};
  return (*hook)(call);
}

// On an injected error the real call is skipped entirely, so nothing on disk changes. The -1 is
// converted to the wrapper's own type, such as ssize_t or off_t.
template <class Result, class Run>
Result guarded(Call call, Run run) {
  if (int error = injected(call)) {
    errno = error;
    return Result(-1);
  }
  return run();
}

}  // namespace

// Several wrappers can share one kind: openat reports as open, and pwrite as write, so a hook
// cannot tell them apart by the call alone.
std::string_view callName(Call call) {
  switch (call) {
    case Call::open: return "open";
    case Call::close: return "close";
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::copyRange: return "copy_file_range";
    case Call::fsync: return "fsync";
    case Call::fstat: return "fstat";
    case Call::lstat: return "lstat";
    case Call::lseek: return "lseek";
    case Call::mkdir: return "mkdir";
    case Call::rename: return "rename";
    case Call::fchmod: return "fchmod";
    case Call::fchown: return "fchown";
    case Call::listxattr: return "listxattr";
    case Call::getxattr: return "getxattr";
    case Call::setxattr: return "setxattr";
    case Call::removexattr: return "removexattr";
  }
  return "?";
}

int open(const char* path, int flags, mode_t mode) {
  return guarded<int>(Call::open, [&] { return ::open(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, mode_t mode) {
  return guarded<int>(Call::open, [&] { return ::openat(directory, path, flags, mode); });
}

int close(int fd) {
  // The descriptor is released even when a failure is injected, as the kernel does on Linux.
  if (int error = injected(Call::close)) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return ::close(fd);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return guarded<ssize_t>(Call::read, [&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t write(int fd, const void* bytes, size_t count) {
  return guarded<ssize_t>(Call::write, [&] { return ::write(fd, bytes, count); });
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return guarded<ssize_t>(Call::write, [&] { return ::pwrite(fd, bytes, count, offset); });
}

ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t count, unsigned flags) {
  return guarded<ssize_t>(Call::copyRange,
                          [&] { return ::copy_file_range(from, fromOffset, to, toOffset, count, flags); });
}

int fsync(int fd) {
  return guarded<int>(Call::fsync, [&] { return ::fsync(fd); });
}

int fstat(int fd, struct stat* status) {
  return guarded<int>(Call::fstat, [&] { return ::fstat(fd, status); });
}

int lstat(const char* path, struct stat* status) {
  return guarded<int>(Call::lstat, [&] { return ::lstat(path, status); });
}

off_t lseek(int fd, off_t offset, int whence) {
  return guarded<off_t>(Call::lseek, [&] { return ::lseek(fd, offset, whence); });
}

int mkdir(const char* path, mode_t mode) {
  return guarded<int>(Call::mkdir, [&] { return ::mkdir(path, mode); });
}

int rename(const char* from, const char* to) {
  return guarded<int>(Call::rename, [&] { return ::rename(from, to); });
}

// Falls through three ways of renaming, from the no-replace flag to a hard link to a look before a
// plain rename. The hook is asked once for the whole chain, because the inner calls go to the
// system directly.
int renameNoReplace(const char* from, const char* to) {
  return guarded<int>(Call::rename, [&] {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these errors mean that the flag is not supported here. Others, such as EEXIST for a
    // taken name, are the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A hard link never replaces a name either; the old name then goes.
    if (::link(from, to) == 0) {
      ::unlink(from);
      return 0;
    }
    // A taken name ends here with EEXIST from link. Only where links are refused, as for a folder
    // (EPERM), does the last way apply.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    struct stat there {};
    if (::lstat(to, &there) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from, to);
  });
}

int fchmod(int fd, mode_t mode) {
  return guarded<int>(Call::fchmod, [&] { return ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  return guarded<int>(Call::fchown, [&] { return ::fchown(fd, owner, group); });
}

ssize_t flistxattr(int fd, char* names, size_t size) {
  return guarded<ssize_t>(Call::listxattr, [&] { return ::flistxattr(fd, names, size); });
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  return guarded<ssize_t>(Call::getxattr, [&] { return ::fgetxattr(fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return guarded<int>(Call::setxattr, [&] { return ::fsetxattr(fd, name, value, size, flags); });
}

int fremovexattr(int fd, const char* name) {
  return guarded<int>(Call::removexattr, [&] { return ::fremovexattr(fd, name); });
}

// Stores the address of its own member, so the object must stay in place while installed.
// Remembering the previous hook lets scopes nest, with the innermost in force.
ScopedFaultHook::ScopedFaultHook(FaultHook hook) : hook_(std::move(hook)), previous_(currentHook) {
  currentHook = &hook_;
}

// Nested scopes must end in reverse order, on the thread that created them, or a pointer to a
// destroyed hook would be restored.
ScopedFaultHook::~ScopedFaultHook() { currentHook = previous_; }

}  // namespace quarn::sys
