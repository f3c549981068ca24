#include "Storage/FilePrefixReader.h"

#include <fcntl.h>
#include <unistd.h>

#include "Storage/LocalFileProvider.h"

namespace quarn {

std::optional<Bytes> FileHandlePrefixReader::prefix(const std::filesystem::path& of, int64_t maxBytes) const {
  // Non-blocking so that a FIFO answers empty instead of hanging.
  int fd = ::open(of.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Bytes bytes(size_t(std::max<int64_t>(maxBytes, 0)));
  bytes.resize(preadFully(fd, 0, bytes));
  ::close(fd);
  return bytes;
}

}  // namespace quarn
