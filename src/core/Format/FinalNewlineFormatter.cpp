#include "Format/FinalNewlineFormatter.h"

namespace quarn {

namespace {

// Passes the reads on and notes whether the document's last byte, once read, is a line feed.
class LastByteReader final : public DocumentByteReader {
 public:
  explicit LastByteReader(DocumentByteReader& reader) : reader_(reader) {}
  int64_t byteCount() const override { return reader_.byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    const int64_t count = reader_.read(from, into);
    if (count > 0 && from + count == reader_.byteCount()) endsWithLineFeed = into[size_t(count - 1)] == '\n';
    return count;
  }
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override {
    return reader_.progressiveByteSource();
  }

  bool endsWithLineFeed = false;

 private:
  DocumentByteReader& reader_;
};

// Passes the writes on; on finishing, ends the output with a line feed when the input ended with
// one and the output does not.
class FinalNewlineWriter final : public ByteWriter {
 public:
  FinalNewlineWriter(ByteWriter& writer, const LastByteReader& input) : writer_(writer), input_(input) {}
  using ByteWriter::write;
  std::exception_ptr firstError() const override { return writer_.firstError(); }
  void write(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return;
    lastByte_ = bytes.back();
    writer_.write(bytes);
  }
  void finish() override {
    if (input_.endsWithLineFeed && lastByte_ && *lastByte_ != '\n') write(uint8_t('\n'));
    writer_.finish();
  }

 private:
  ByteWriter& writer_;
  const LastByteReader& input_;
  std::optional<uint8_t> lastByte_;
};

}  // namespace

void FinalNewlineFormatter::format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
                                   const FormatRun& run) const {
  LastByteReader input(reading);
  FinalNewlineWriter output(into, input);
  formatter_->format(input, output, options, run);
}

}  // namespace quarn
