#include "Decorations/DecorationWindow.h"

#include <algorithm>

namespace quarn {

DecorationWindow DecorationWindow::read(DocumentByteReader& reader, ByteRange in) {
  DecorationWindow window{in.lower, {}};
  if (in.isEmpty()) return window;
  const int64_t end = std::min({in.lower + kMaxBytes, reader.byteCount(), in.upper});
  if (end <= in.lower) return window;
  window.bytes.resize(size_t(end - in.lower));
  const int64_t got = std::clamp<int64_t>(reader.read(in.lower, window.bytes), 0, end - in.lower);
  window.bytes.resize(size_t(got));
  return window;
}

}  // namespace quarn
