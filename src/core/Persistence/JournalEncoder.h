#pragma once
// Writes a journal's encoded form (DeltaJournal) a piece at a time into a sink, so that the journal
// of a document holding hundreds of megabytes of typed text is never built whole in memory: added
// bytes are read and turned into Base64 a chunk at a time. The output is byte for byte what
// DeltaJournal::encoded() gives. JournalSize tells the encoded size and entry count beforehand, so a
// journal too large to be restored is refused before anything is written.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Model/ByteRange.h"
#include "Persistence/FileIdentity.h"

namespace quarn {

// The journal's fields before its plan.
struct JournalHeader {
  std::string originalPath;
  int64_t originalSize = 0;
  std::optional<FileIdentity> identity;
};

// The encoded size and the number of plan entries of a journal, summed entry by entry.
struct JournalSize {
  explicit JournalSize(const JournalHeader& header);
  void original(ByteRange range);
  void added(int64_t count);

  uint64_t bytes = 0;
  uint64_t entries = 0;
};

class JournalEncoder {
 public:
  using Sink = std::function<void(std::string_view)>;
  // Copies added bytes from an offset of their own into the span; answers how many it copied.
  using AddedReader = std::function<int64_t(int64_t from, std::span<uint8_t> into)>;

  JournalEncoder(const JournalHeader& header, Sink sink, size_t bufferSize = size_t(1) << 20);

  void original(ByteRange range);
  void added(std::span<const uint8_t> bytes);
  // `count` bytes read through the reader from offset `from`, a chunk at a time. Throws QuarnError
  // when the reader delivers fewer.
  void added(int64_t from, int64_t count, const AddedReader& read);
  // Closes the plan and the object and hands over what is still buffered.
  void finish();

 private:
  void separate();
  void put(std::string_view text);
  void flush();

  Sink sink_;
  std::string buffer_;
  size_t bufferSize_;
  bool first_ = true;
};

}  // namespace quarn
