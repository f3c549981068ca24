#pragma once
// Converting a document that is not UTF-8 into UTF-8 text held in memory. The document's stored
// bytes (its file's, local or remote) are read and decoded on the pool a chunk at a time, so the
// window never waits for the file, nor for a host: after a short pause it shows "Converting “name”
// to UTF-8…" with the share read and a Cancel. The window's document stays as it was until the
// whole text is ready; Cancel, a short read or too little memory leaves it so, and a failure is
// shown in the banner. Main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Encoding/DetectedEncoding.h"
#include "Model/ByteRange.h"

namespace quarn {

class CancellationToken;
class ContentProvider;
class DelayedTask;

// What the flow needs from its window.
class UTF8ConversionHost {
 public:
  virtual ~UTF8ConversionHost() = default;
  // The run's message with a Cancel button, until hidden.
  virtual void showConversionProgress(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hideConversionProgress() = 0;
  // A conversion that could not finish; the document is unchanged.
  virtual void presentConversionFailure(const std::string& message) = 0;
};

class UTF8ConversionFlow {
 public:
  static constexpr const char* kShortRead = "Could not read the complete document. Conversion was cancelled.";
  static constexpr const char* kOutOfMemory =
      "There is not enough memory to hold the converted document. Conversion was cancelled.";
  static constexpr int64_t kChunkBytes = 4 * 1024 * 1024;

  struct Outcome {
    enum class Kind { converted, cancelled, shortRead, outOfMemory };
    Kind kind = Kind::cancelled;
    Bytes text;
  };

  // The source's bytes from `from` (past a byte-order mark) to its end, decoded as `encoding`
  // into UTF-8, read `chunkBytes` at a time. A character cut by a chunk's end is decoded whole
  // with the next chunk, so the text is the one a single decode of all the bytes gives. Reports
  // the bytes read so far after each chunk, and stops between chunks once the token is cancelled.
  // Any thread.
  static Outcome convert(ContentProvider& source, DetectedEncoding encoding, uint64_t from,
                         const CancellationToken& token, const std::function<void(uint64_t read)>& progress = {},
                         int64_t chunkBytes = kChunkBytes);

  // "Converting “name” to UTF-8…", then with the share read (" 42%").
  static std::string progressMessage(const std::string& name, int percent);

  explicit UTF8ConversionFlow(UTF8ConversionHost& host) : host_(host) {}
  // A run still going is cancelled.
  ~UTF8ConversionFlow();
  UTF8ConversionFlow(const UTF8ConversionFlow&) = delete;
  UTF8ConversionFlow& operator=(const UTF8ConversionFlow&) = delete;

  // Converts the source's bytes past `bomLength` and hands the text to `install` on the main
  // thread, unless the run was cancelled or failed meanwhile. A run already going is kept, and
  // this one is not started.
  void start(std::shared_ptr<ContentProvider> source, DetectedEncoding encoding, int64_t bomLength,
             const std::string& name, std::function<void(Bytes text)> install);
  // Stops the run: its banner goes, its result is dropped.
  void cancel();
  bool isRunning() const { return run_ != nullptr; }

  // The banner comes after this pause, so that a quick conversion never flashes it.
  std::chrono::milliseconds progressDelay{300};

 private:
  struct Run;
  void finish(const std::shared_ptr<Run>& run, Outcome outcome);
  void show(const std::shared_ptr<Run>& run, int percent);

  UTF8ConversionHost& host_;
  std::shared_ptr<Run> run_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
