/*
 * Serves text that is never edited from two sources: the line index says where lines lie, and the
 * provider supplies their bytes. The constructor builds and starts the index, whose reports come
 * back through a weakly held token to whichever progress callback is set at that moment. Reading a
 * line takes its range from the index, fetches the bytes through the clamping bytes() and decodes
 * them last.
 */
#include "Model/ReadOnlyTextBuffer.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"

namespace quarn {

ReadOnlyTextBuffer::ReadOnlyTextBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                       std::shared_ptr<CallbackScheduler> scheduler)
    : provider(std::move(provider)),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<MainQueueScheduler>()),
      progressive_(std::dynamic_pointer_cast<ProgressiveByteSource>(this->provider)),
      token_(std::make_shared<Token>(Token{this})) {
  // The index's callback must not keep or assume a living buffer: once token_ is gone, lock()
  // gives null and a late report is dropped.
  std::weak_ptr<Token> weak = token_;
  index_ = LineIndex::make(this->provider, std::max<int64_t>(chunkSize, 1), scheduler_,
                           [weak](const LineIndex::Progress& report) {
                             auto token = weak.lock();
                             if (!token) return;
                             if (auto callback = token->buffer->onIndexProgress_) callback(report);
                           });
  index_->start();
}

ReadOnlyTextBuffer::~ReadOnlyTextBuffer() { index_->cancel(); }

int64_t ReadOnlyTextBuffer::lineCount() const { return index_->lineCount(); }

int64_t ReadOnlyTextBuffer::displayLineCount() const {
  return provider->byteCount() == 0 ? 1 : index_->displayLineCount();
}

int64_t ReadOnlyTextBuffer::byteCount() const { return int64_t(provider->byteCount()); }

bool ReadOnlyTextBuffer::isFullyIndexed() const { return index_->isFinished(); }

std::string ReadOnlyTextBuffer::lineText(int64_t line) const {
  auto range = index_->textByteRange(line);
  if (!range) return {};
  bool cut = range->count() > kMaxLineTextBytes;
  if (cut) range->upper = range->lower + kMaxLineTextBytes;
  Bytes text = bytes(*range);
  // The index's range can still end in a carriage return, which is dropped only when the byte
  // after it is a line feed. A cut or short read is left alone, as its last byte is not the line's
  // last.
  if (!cut && !text.empty() && int64_t(text.size()) == range->count() && text.back() == '\r' &&
      range->upper < byteCount()) {
    Bytes next = bytes({range->upper, range->upper + 1});
    if (next.size() == 1 && next[0] == '\n') text.pop_back();
  }
  return decodeUTF8Replacing(text);
}

int64_t ReadOnlyTextBuffer::lastCountedLineEnd(int64_t line) const {
  // Not asked whether the index has finished: it may finish after the line was taken as the last.
  auto newline = index_->newlineOffset(line);
  return newline ? *newline + 1 : byteCount();
}

int64_t ReadOnlyTextBuffer::byteOffset(int64_t line) const { return index_->lineStart(line).value_or(0); }

Bytes ReadOnlyTextBuffer::bytes(ByteRange in) const {
  int64_t count = byteCount();
  int64_t lower = std::clamp<int64_t>(in.lower, 0, count);
  // Clamping from lower makes a reversed range empty: {9, 4} in 20 bytes becomes {9, 9}.
  int64_t upper = std::clamp<int64_t>(in.upper, lower, count);
  if (upper == lower) return {};
  Bytes got = provider->bytes({uint64_t(lower), uint64_t(upper)});
  // More bytes than asked for counts as a failed read and gives nothing; a shorter answer is
  // passed on.
  if (got.size() > size_t(upper - lower)) got.clear();
  return got;
}

}  // namespace quarn
