#pragma once
// Runs formatters, minifiers and text transforms for a window, in memory or into a new file. In
// memory the output is bounded (16 MiB) and comes back as the exact bytes, never repaired to
// U+FFFD, so a stray byte of another encoding survives formatting unchanged. Into a file the
// output goes through an atomic save: the target is replaced only by a complete run, and a failed
// or cancelled run leaves it as it was. Calls share nothing; each may run on any thread.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "Format/StructuredFormatter.h"
#include "Format/TextTransform.h"
#include "Model/ByteRange.h"

namespace quarn {

class FormatController {
 public:
  explicit FormatController(int64_t inBufferThreshold) : inBufferThreshold(inBufferThreshold) {}

  // The largest document, in bytes, that the window formats in memory; larger ones go to a file.
  const int64_t inBufferThreshold;

  Bytes prettyString(const StructuredFormatter& formatter, DocumentByteReader& reading, const FormatOptions& options,
                     const FormatRun& run = {}) const;
  Bytes minifyString(const StructuredMinifier& minifier, DocumentByteReader& reading, const FormatRun& run = {}) const;
  Bytes transformString(TextTransform transform, DocumentByteReader& reading, const FormatRun& run = {}) const;

  void prettyToFile(const StructuredFormatter& formatter, DocumentByteReader& reading, const std::filesystem::path& url,
                    const FormatOptions& options, const FormatRun& run = {}) const;
  void minifyToFile(const StructuredMinifier& minifier, DocumentByteReader& reading, const std::filesystem::path& url,
                    const FormatRun& run = {}) const;
  void transformToFile(TextTransform transform, DocumentByteReader& reading, const std::filesystem::path& url,
                       const FormatRun& run = {}) const;

  // The bounded in-memory path around any run that writes into the writer it is given. Throws the
  // run's error, then the in-memory limit.
  static Bytes inMemory(const std::function<void(ByteWriter&)>& body);
  // The atomic file path around such a run.
  static void toFile(const std::filesystem::path& url, const std::function<void(ByteWriter&)>& body);
};

}  // namespace quarn
