#pragma once
// A whole buffer written to a descriptor (a pipe, a socket, a file) with plain write calls: short
// writes are continued and interrupted ones retried, so the caller sees one outcome for all of it.
#include <cstddef>

namespace quarn {

// 0 once every byte is written, otherwise the errno of the write that failed.
int writeAll(int fd, const void* data, size_t size);

// The same through send on a socket, which raises no SIGPIPE when the other end is gone.
int sendAll(int socket, const void* data, size_t size);

}  // namespace quarn
