/*
 * Serves a document's rows as decoded text: the line index finds each row's byte range, and
 * rowText reads those bytes and decodes them on the calling thread. No rows are found until start
 * is called.
 */
#include "Encoding/EncodedDocumentRowSource.h"

#include <algorithm>

#include "platform/Dispatch.h"

namespace quarn {

EncodedDocumentRowSource::EncodedDocumentRowSource(std::shared_ptr<DocumentByteReader> reader,
                                                   DetectedEncoding encoding, int64_t bomLength,
                                                   std::shared_ptr<CallbackScheduler> scheduler,
                                                   EncodingAwareLineIndex::Options options)
    : reader(reader),
      index(std::make_shared<EncodingAwareLineIndex>(reader, encoding, bomLength, std::move(scheduler), options)),
      decoder{encoding} {}

// A running scan holds its own reference to the index, so dropping the source alone would not end
// it.
EncodedDocumentRowSource::~EncodedDocumentRowSource() { index->cancel(); }

void EncodedDocumentRowSource::start() {
  if (started_.exchange(true)) return;
  index->build(std::make_shared<SerialQueue>(queueLabel(".encline")));
}

void EncodedDocumentRowSource::cancel() { index->cancel(); }

std::string EncodedDocumentRowSource::rowText(int64_t row, int64_t maxBytes) const {
  ByteRange range = index->byteRange(row);
  int64_t count = std::min(std::max<int64_t>(maxBytes, 0), range.count());
  if (count < 1) return {};
  Bytes bytes(size_t(count), 0);
  int64_t have = 0;
  while (have < count) {
    // A read may return fewer bytes than asked for, so reading goes on until the count is reached
    // or nothing more comes.
    int64_t got = reader->read(range.lower + have, std::span<uint8_t>(bytes.data() + have, size_t(count - have)));
    if (got <= 0) break;
    have += std::min(got, count - have);
  }
  bytes.resize(size_t(have));
  std::span<const uint8_t> text(bytes);
  // Only a row longer than maxBytes can be cut inside a character by the limit.
  if (count < range.count()) text = text.first(decoder.wholeCharacterPrefix(text));
  return decoder.decode(text);
}

}  // namespace quarn
