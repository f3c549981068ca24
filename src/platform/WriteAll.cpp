/*
 * Both functions hand putAll a lambda around one system call; the shared loop moves past what each
 * call accepted until nothing is left.
 */
#include "platform/WriteAll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quarn {

namespace {

template <typename Put>
int putAll(const void* data, size_t size, Put put) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = put(at, size);
    if (n < 0) {
      // A signal interrupted the call before any byte moved, so the same range is offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    size -= size_t(n);
  }
  return 0;
}

}  // namespace

int writeAll(int fd, const void* data, size_t size) {
  return putAll(data, size, [fd](const char* at, size_t left) { return ::write(fd, at, left); });
}

int sendAll(int socket, const void* data, size_t size) {
  return putAll(data, size, [socket](const char* at, size_t left) { return ::send(socket, at, left, MSG_NOSIGNAL); });
}

}  // namespace quarn
