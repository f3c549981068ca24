#pragma once
// The bytes a decoration provider looks at for one request: from the start of the asked range, at
// most 256 KiB, never past the range or the document. A match that begins before the range or
// runs past the window is not found whole; callers ask per visible subrange.
#include <cstdint>
#include <memory>
#include <string_view>

#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

struct DecorationWindow {
  static constexpr int64_t kMaxBytes = 262'144;

  int64_t start = 0;
  // What the reader gave, possibly fewer bytes than asked; empty for an empty window or a failed read.
  // Shared, not copied, by every window handed out for one read.
  std::shared_ptr<const Bytes> shared = std::make_shared<const Bytes>();

  const Bytes& bytes() const { return *shared; }

  static DecorationWindow read(DocumentByteReader& reader, ByteRange in);

  // While one is alive on a thread, the window read last there is kept and handed out again to a
  // read of the same reader and range: the members of a composite ask for one window in turn. Kept
  // for one request only, so an edit between requests is always seen.
  class SharedReads {
   public:
    SharedReads();
    ~SharedReads();
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;
  };
  // The bytes as text for matching. They are not repaired: the matcher reads each invalid sequence
  // as U+FFFD but reports offsets in these bytes, so decorations after one stay on their bytes.
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes().data()), bytes().size()}; }
};

}  // namespace quarn
