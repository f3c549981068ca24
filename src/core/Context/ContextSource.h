#pragma once
// Where the assistant's context comes from. Each source gives at most one chunk, never larger than
// the budget it is asked with, and reads the document through its DocumentByteReader no further
// than that budget: a selection of gigabytes costs what the budget allows and no more.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Context/ContextChunk.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

// The bytes a source may still use.
struct ContextBudget {
  int64_t bytes = 0;
};

class ContextSource {
 public:
  virtual ~ContextSource() = default;
  // Nothing when the source has nothing to give; a chunk holds at most within.bytes bytes.
  virtual std::optional<ContextChunk> contribute(ContextBudget within) const = 0;
};

namespace ContextReading {

struct Result {
  Bytes data;
  // What was actually read: from the range's start (0 when it was negative), as long as data.
  ByteRange origin;
};

// At most `cap` bytes (a negative cap counts as 0) from the start of the range, read until the
// range's end or the document's; nothing is read beyond either.
Result read(DocumentByteReader& reader, ByteRange range, int64_t cap);

}  // namespace ContextReading

// A document range under a label of the caller's; truncated when the budget cut it.
struct DocumentRangeContextSource final : ContextSource {
  std::shared_ptr<DocumentByteReader> reader;
  ByteRange range;
  std::string label;

  DocumentRangeContextSource(std::shared_ptr<DocumentByteReader> reader, ByteRange range, std::string label)
      : reader(std::move(reader)), range(range), label(std::move(label)) {}
  std::optional<ContextChunk> contribute(ContextBudget within) const override;
};

struct SelectionContextSource final : ContextSource {
  static constexpr const char* kLabel = "Selection";

  std::shared_ptr<DocumentByteReader> reader;
  ByteRange range;

  SelectionContextSource(std::shared_ptr<DocumentByteReader> reader, ByteRange range)
      : reader(std::move(reader)), range(range) {}
  std::optional<ContextChunk> contribute(ContextBudget within) const override;
};

// The innermost structure node around the caret, else a region around it (the lines on screen).
struct EnclosingNodeContextSource final : ContextSource {
  static constexpr const char* kNodeLabel = "Enclosing node";
  static constexpr const char* kFallbackLabel = "Surrounding region";

  std::shared_ptr<DocumentByteReader> reader;
  std::optional<ByteRange> nodeRange;
  std::optional<ByteRange> fallback;

  EnclosingNodeContextSource(std::shared_ptr<DocumentByteReader> reader, std::optional<ByteRange> nodeRange,
                             std::optional<ByteRange> fallback)
      : reader(std::move(reader)), nodeRange(nodeRange), fallback(fallback) {}
  std::optional<ContextChunk> contribute(ContextBudget within) const override;
};

// "Active file: <path> (<language>)", "Open files:" with one "- <path>" line each, and "Outline:"
// with the outline text, as far as each is known.
struct ProjectMetadataContextSource final : ContextSource {
  static constexpr const char* kLabel = "Project";

  std::optional<std::string> activePath;
  std::optional<std::string> language;
  std::vector<std::string> openPaths;
  std::optional<std::string> outline;

  std::optional<ContextChunk> contribute(ContextBudget within) const override;
};

}  // namespace quarn
