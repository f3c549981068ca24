#include "platform/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace quarn {

int writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    size -= size_t(n);
  }
  return 0;
}

}  // namespace quarn
