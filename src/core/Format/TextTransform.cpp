#include "Format/TextTransform.h"

#include <vector>

#include "Format/ByteScan.h"
#include "Format/FormatStream.h"

namespace quarn::TextTransforms {

namespace {

// Trailing whitespace is held back until the next byte shows whether a line break (drop it) or
// content (write it) follows. Only a run that reaches the end of a read is held; the run held is at
// most 1 MiB.
void trim(FormatStream& stream) {
  std::vector<uint8_t> pending;
  for (std::span<const uint8_t> chunk; !(chunk = stream.read()).empty();) {
    FormatStream::Cursor out(stream);
    const uint8_t* const begin = chunk.data();
    const uint8_t* const end = begin + chunk.size();
    for (const uint8_t* p = begin; p < end;) {
      const uint8_t b = *p;
      if (b == ' ' || b == '\t') {
        const uint8_t* stop = ByteScan::skipAll<' ', '\t'>(p, end);
        const size_t room = size_t(FormatLimits::bufferedRun) - pending.size();
        if (size_t(stop - p) > room) {
          out.release();
          stream.fail(stream.chunkOffset() + (p - begin) + int64_t(room),
                      FormatLimits::exceedsMessage("Whitespace run", FormatLimits::bufferedRun));
        }
        if (stop == end) {
          pending.insert(pending.end(), p, stop);
        } else if (*stop == '\n' || *stop == '\r') {
          pending.clear();
        } else {
          if (!pending.empty()) out.put(pending.data(), pending.data() + pending.size());
          pending.clear();
          out.put(p, stop);
        }
        p = stop;
      } else if (b == '\n' || b == '\r') {
        pending.clear();
        out.put(b);
        ++p;
      } else {
        if (!pending.empty()) {
          out.put(pending.data(), pending.data() + pending.size());
          pending.clear();
        }
        const uint8_t* stop = ByteScan::findAny<' ', '\t', '\n', '\r'>(p + 1, end);
        out.put(p, stop);
        p = stop;
      }
    }
    out.release();
  }
}

// Whether the previous byte was whitespace carries over from one read to the next.
void collapse(FormatStream& stream) {
  bool afterSpace = false;
  for (std::span<const uint8_t> chunk; !(chunk = stream.read()).empty();) {
    FormatStream::Cursor out(stream);
    const uint8_t* const end = chunk.data() + chunk.size();
    for (const uint8_t* p = chunk.data(); p < end;) {
      if (*p == ' ' || *p == '\t') {
        if (!afterSpace) out.put(uint8_t(' '));
        afterSpace = true;
        p = ByteScan::skipAll<' ', '\t'>(p, end);
      } else {
        const uint8_t* stop = ByteScan::findAny<' ', '\t'>(p + 1, end);
        out.put(p, stop);
        afterSpace = false;
        p = stop;
      }
    }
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
