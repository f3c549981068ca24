/*
 * Reads the bounded window and, while a SharedReads scope is open, keeps the last one in
 * thread-local state, so that an identical read gets the same bytes without asking the reader
 * again.
 */
#include "Decorations/DecorationWindow.h"

#include <algorithm>
#include <optional>

namespace quarn {

namespace {

struct Kept {
  const DocumentByteReader* reader = nullptr;
  // The end after clamping, so two ranges cut to the same window share one read.
  int64_t end = 0;
  DecorationWindow window;
};

struct Sharing {
  int scopes = 0;
  std::optional<Kept> last;
};

thread_local Sharing sharing;

}  // namespace

DecorationWindow::SharedReads::SharedReads() { ++sharing.scopes; }

DecorationWindow::SharedReads::~SharedReads() {
  // Scopes may nest; the kept window goes when the outermost closes.
  if (--sharing.scopes == 0) sharing.last.reset();
}

DecorationWindow DecorationWindow::read(DocumentByteReader& reader, ByteRange in) {
  DecorationWindow window{in.lower};
  if (in.isEmpty()) return window;
  const int64_t end = std::min({in.lower + kMaxBytes, reader.byteCount(), in.upper});
  if (end <= in.lower) return window;
  const Kept* kept = sharing.last ? &*sharing.last : nullptr;
  if (kept && kept->reader == &reader && kept->window.start == in.lower && kept->end == end) return kept->window;
  auto bytes = std::make_shared<Bytes>(size_t(end - in.lower));
  // A negative result counts as no bytes.
  const int64_t got = std::clamp<int64_t>(reader.read(in.lower, *bytes), 0, end - in.lower);
  bytes->resize(size_t(got));
  window.shared = std::move(bytes);
  if (sharing.scopes > 0) sharing.last = Kept{&reader, end, window};
  return window;
}

}  // namespace quarn
