#pragma once
// What the formatters, minifiers and text transforms share: their options, their error, their
// limits and the way a caller follows or stops a long run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Model/CancellationToken.h"
#include "platform/QuarnError.h"

namespace quarn {

// Malformed or oversized input, or an option or output beyond a limit. `byteOffset` is where in
// the document the problem was met, or -1 when it has no position; the message has no offset.
class FormatError : public QuarnError {
 public:
  FormatError(int64_t byteOffset, std::string message)
      : QuarnError(message), byteOffset(byteOffset), message(std::move(message)) {}

  friend bool operator==(const FormatError& a, const FormatError& b) {
    return a.byteOffset == b.byteOffset && a.message == b.message;
  }

  int64_t byteOffset;
  std::string message;
};

// A run stopped through its cancellation token; nothing to show the user.
class FormatCancelled : public QuarnError {
 public:
  FormatCancelled() : QuarnError("Formatting was cancelled.") {}
};

struct FormatOptions {
  // Written once per nesting level in pretty output; at most 16 bytes of UTF-8.
  std::string indent = "  ";
};

// How a caller follows and stops a run that may be long (a large file, off the interface thread).
// Runs share nothing, so each call may run on any thread.
struct FormatRun {
  // Polled before every read; a cancelled run throws FormatCancelled.
  std::shared_ptr<const CancellationToken> cancellation;
  // Input bytes read so far, on the running thread, after every read.
  std::function<void(int64_t bytesRead)> onProgress;
};

namespace FormatLimits {

inline constexpr int64_t inMemoryOutput = 16'777'216;
inline constexpr int64_t indentBytes = 16;
// One buffered run: trailing whitespace while trimming, one XML token or whitespace run, one TOML
// line.
inline constexpr int64_t bufferedRun = 1'048'576;
inline constexpr int64_t readChunk = 65'536;

// subject + " exceeds the <limit>-byte formatting limit".
std::string exceedsMessage(std::string_view subject, int64_t limit);

// Throws FormatError(-1, "Indentation exceeds the 16-byte formatting limit") for a longer indent.
void validateIndent(std::string_view indent);

}  // namespace FormatLimits

}  // namespace quarn
