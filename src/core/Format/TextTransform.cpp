#include "Format/TextTransform.h"

#include <vector>

#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn::TextTransforms {

namespace {

constexpr size_t kRunLimit = size_t(FormatLimits::bufferedRun);

inline bool isBlank(uint8_t b) { return b == ' ' || b == '\t'; }

// Trailing whitespace is held back until the next byte shows whether a line break (drop it) or
// content (write it) follows. Only a run that reaches the end of a read is held, at most 1 MiB.
class Trimmer {
 public:
  explicit Trimmer(FormatStream& stream) : stream_(stream) {}

  void run() {
    for (std::span<const uint8_t> chunk; !(chunk = stream_.read()).empty();) {
      FormatStream::Cursor out(stream_);
      const uint8_t* const end = chunk.data() + chunk.size();
      for (const uint8_t* p = chunk.data(); p < end;) {
        const uint8_t* lineEnd = ByteScan::findAny<'\n', '\r'>(p, end);
        // A stretch no longer than the limit cannot hold a run beyond it: it goes out in one piece,
        // without what trails it. Longer ones are looked at run by run.
        if (pending_.size() + size_t(lineEnd - p) <= kRunLimit) {
          stretch(p, lineEnd, lineEnd == end, out);
        } else {
          runByRun(p, lineEnd, chunk.data(), out);
        }
        if (lineEnd == end) break;
        pending_.clear();
        p = ByteScan::skipAll<'\n', '\r'>(lineEnd, end);
        out.put(lineEnd, p);
      }
      out.release();
    }
  }

 private:
  // Bytes without a line break; `open` when the read ends after them, so their trailing
  // whitespace may still be followed by content.
  void stretch(const uint8_t* p, const uint8_t* end, bool open, FormatStream::Cursor& out) {
    const uint8_t* last = end;
    while (last > p && isBlank(last[-1])) --last;
    if (last > p) {
      if (!pending_.empty()) out.put(pending_.data(), pending_.data() + pending_.size());
      pending_.clear();
      out.put(p, last);
    }
    if (open) pending_.insert(pending_.end(), last, end);
  }

  void runByRun(const uint8_t* p, const uint8_t* end, const uint8_t* chunkStart, FormatStream::Cursor& out) {
    while (p < end) {
      if (isBlank(*p)) {
        const uint8_t* stop = ByteScan::skipAll<' ', '\t'>(p, end);
        const size_t room = kRunLimit - pending_.size();
        if (size_t(stop - p) > room) {
          out.release();
          stream_.fail(stream_.chunkOffset() + (p - chunkStart) + int64_t(room),
                       FormatLimits::exceedsMessage("Whitespace run", FormatLimits::bufferedRun));
        }
        pending_.insert(pending_.end(), p, stop);
        p = stop;
      } else {
        if (!pending_.empty()) out.put(pending_.data(), pending_.data() + pending_.size());
        pending_.clear();
        const uint8_t* stop = ByteScan::findAny<' ', '\t'>(p + 1, end);
        out.put(p, stop);
        p = stop;
      }
    }
  }

  FormatStream& stream_;
  std::vector<uint8_t> pending_;
};

void trim(FormatStream& stream) { Trimmer(stream).run(); }

// Whether the previous byte was whitespace carries over from one read to the next. A lone space
// between two other bytes is already what collapsing makes of it, so it stays inside the piece
// being copied.
void collapse(FormatStream& stream) {
  bool afterSpace = false;
  for (std::span<const uint8_t> chunk; !(chunk = stream.read()).empty();) {
    FormatStream::Cursor out(stream);
    const uint8_t* const end = chunk.data() + chunk.size();
    const uint8_t* p = chunk.data();
    if (afterSpace) p = ByteScan::skipAll<' ', '\t'>(p, end);
    const uint8_t* copyFrom = p;
    while (p < end) {
      const uint8_t* blank = ByteScan::findAny<' ', '\t'>(p, end);
      if (blank == end) {
        afterSpace = false;
        break;
      }
      if (*blank == ' ' && end - blank > 1 && !isBlank(blank[1])) {
        p = blank + 1;
        continue;
      }
      out.put(copyFrom, blank);
      out.put(uint8_t(' '));
      p = copyFrom = ByteScan::skipAll<' ', '\t'>(blank, end);
      afterSpace = p == end;
    }
    out.put(copyFrom, end);
    out.release();
  }
}

void join(FormatStream& stream) {
  for (std::span<const uint8_t> chunk; !(chunk = stream.read()).empty();) {
    FormatStream::Cursor out(stream);
    const uint8_t* const end = chunk.data() + chunk.size();
    for (const uint8_t* p = chunk.data(); p < end;) {
      const uint8_t* stop = ByteScan::findAny<'\n', '\r'>(p, end);
      out.put(p, stop);
      p = ByteScan::skipAll<'\n', '\r'>(stop, end);
    }
    out.release();
  }
}

}  // namespace

void apply(TextTransform transform, DocumentByteReader& reading, ByteWriter& into, const FormatRun& run,
           int64_t readChunk) {
  FormatStream stream(reading, into, readChunk, run);
  switch (transform) {
    case TextTransform::trimTrailingWhitespace: trim(stream); break;
    case TextTransform::collapseWhitespace: collapse(stream); break;
    case TextTransform::joinLines: join(stream); break;
  }
  stream.verifyComplete();
  stream.finish();
}

}  // namespace quarn::TextTransforms
