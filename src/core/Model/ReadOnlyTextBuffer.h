/*
 * Ties a content provider, a background line index and the callbacks of that index into one
 * TextBuffer. The buffer shares ownership of provider, scheduler and index, while reports from the
 * index reach it only through a token that dies with it.
 */
#pragma once
// A TextBuffer over content that is never edited: the provider's bytes as they are (no byte-order
// mark is hidden) and a line index built in the background.
#include <memory>

#include "Model/CallbackScheduler.h"
#include "Model/ContentProvider.h"
#include "Model/LineIndex.h"
#include "Model/TextBuffer.h"

namespace quarn {

class ReadOnlyTextBuffer final : public TextBuffer {
 public:
  ReadOnlyTextBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                     std::shared_ptr<CallbackScheduler> scheduler);
  ~ReadOnlyTextBuffer() override;

  int64_t lineCount() const override;
  int64_t displayLineCount() const override;
  int64_t byteCount() const override;
  bool isFullyIndexed() const override;
  std::string lineText(int64_t line) const override;
  int64_t byteOffset(int64_t ofLine) const override;
  Bytes bytes(ByteRange in) const override;
  const IndexProgressCallback& onIndexProgress() const override { return onIndexProgress_; }
  void setOnIndexProgress(IndexProgressCallback callback) override { onIndexProgress_ = std::move(callback); }
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override { return progressive_; }

  // Declared before the private members because the constructor moves its argument in here and
  // then initialises progressive_ from this member.
  const std::shared_ptr<ContentProvider> provider;
  const std::shared_ptr<LineIndex>& index() const { return index_; }

 protected:
  int64_t lastCountedLineEnd(int64_t line) const override;

 private:
  struct Token {
    // Not owning; valid because token_ holds the lasting reference and the callback locks it only
    // while reporting.
    ReadOnlyTextBuffer* buffer;
  };
  std::shared_ptr<CallbackScheduler> scheduler_;
  // Null when the provider is not a progressive source.
  std::shared_ptr<ProgressiveByteSource> progressive_;
  std::shared_ptr<LineIndex> index_;
  IndexProgressCallback onIndexProgress_;
  std::shared_ptr<Token> token_;
};

}  // namespace quarn
