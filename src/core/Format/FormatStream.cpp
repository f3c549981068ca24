/*
 * Moves one run's bytes from the checked reader to the writer, gathering output in a stage on the
 * way. Reads, failures and the completeness check first empty the stage and ask the writer for its
 * error, so an earlier write failure wins over whatever comes next. size_ counts the staged bytes
 * and is zero after each hand-over.
 */
#include "Format/FormatStream.h"

#include <algorithm>

namespace quarn {

namespace {

// The caller keeps the reader alive for the run; the checked reader only borrows it.
std::shared_ptr<DocumentByteReader> borrowed(DocumentByteReader& reader) {
  // The aliasing constructor with an empty owner gives a pointer that never deletes the reader.
  return std::shared_ptr<DocumentByteReader>(std::shared_ptr<DocumentByteReader>(), &reader);
}

}  // namespace

FormatStream::FormatStream(DocumentByteReader& reader, ByteWriter& writer, int64_t readChunk, const FormatRun& run)
    : reader_(borrowed(reader)),
      writer_(writer),
      run_(run),
      input_(new uint8_t[size_t(std::max<int64_t>(readChunk, 1)) + kPadding]()),
      inputSize_(size_t(std::max<int64_t>(readChunk, 1))),
      staged_(new uint8_t[kStageSize + kPadding]) {}

std::span<const uint8_t> FormatStream::read() {
  handOnAndCheck();
  if (run_.cancellation && run_.cancellation->isCancelled()) throw FormatCancelled();
  chunkOffset_ = reader_.nextOffset();
  int64_t got = reader_.read(chunkOffset_, std::span<uint8_t>(input_.get(), inputSize_));
  if (got > 0 && run_.onProgress) run_.onProgress(reader_.nextOffset());
  return {input_.get(), size_t(got)};
}

void FormatStream::verifyComplete() {
  handOnAndCheck();
  reader_.verifyComplete();
}

void FormatStream::fail(int64_t byteOffset, std::string message) {
  handOnAndCheck();
  throw FormatError(byteOffset, std::move(message));
}

void FormatStream::finish() {
  handOn();
  writer_.finish();
  writer_.checkForError();
}

void FormatStream::putLarge(std::span<const uint8_t> bytes) {
  handOn();
  // From 32,768 bytes a piece skips the stage: 40,000 bytes are written at once, while 20,000 are
  // copied and wait for more.
  if (bytes.size() >= kStageSize / 2) {
    writer_.write(bytes);
    return;
  }
  std::memcpy(staged_.get(), bytes.data(), bytes.size());
  size_ = bytes.size();
}

void FormatStream::handOn() {
  if (size_ == 0) return;
  writer_.write(std::span<const uint8_t>(staged_.get(), size_));
  size_ = 0;
}

uint8_t* FormatStream::drain(uint8_t* at) {
  size_ = size_t(at - staged_.get());
  handOn();
  return staged_.get();
}

uint8_t* FormatStream::drainFor(uint8_t* at, const uint8_t* from, size_t count) {
  size_ = size_t(at - staged_.get());
  // put finds the same lack of room the cursor found and so goes to putLarge; size_ is then 0 or
  // count.
  put(std::span<const uint8_t>(from, count));
  return staged_.get() + size_;
}

void FormatStream::handOnAndCheck() {
  handOn();
  writer_.checkForError();
}

}  // namespace quarn
