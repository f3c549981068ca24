#pragma once
// What one parse may spend, so that no document of any language holds the parse queue for minutes
// or takes the machine's memory: CPU time of the thread that parses, and the memory tree-sitter holds
// for the parse. Every allocation of tree-sitter's goes through counters of the thread that makes
// it; the parser asks the parse's meter whether to go on every hundred or so steps, and past either
// limit it stops, leaving the document to its fallback highlighter with the reason.
//
// A syntax tree costs 20 to 40 bytes per byte of ordinary text (pretty-printed JSON 21, C++ 27,
// minified JSON 39); chains of operators and error recovery cost far more (`1+1+…` in C 140).
#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct ParseLimits {
  static constexpr int64_t kMemoryPerByte = 48;
  static constexpr int64_t kLeastMemoryBytes = int64_t(64) << 20;
  static constexpr int64_t kMostMemoryBytes = int64_t(384) << 20;
  static constexpr std::chrono::nanoseconds kLeastTime = std::chrono::seconds(2);
  static constexpr std::chrono::nanoseconds kTimePerMiB = std::chrono::seconds(1);

  std::chrono::nanoseconds time{};
  int64_t memoryBytes = 0;
  // The size of the document a parse from scratch reads: once it has read an eighth of it, a parse
  // whose memory so far, in proportion, foretells twice its budget stops there. 0 for an incremental
  // parse, which allocates only around the edits.
  int64_t documentBytes = 0;

  // Between the least and the most memory, 48 bytes per byte of the document; two seconds and one
  // more per MiB, several times what an ordinary parse takes.
  static ParseLimits forDocument(int64_t byteCount);
};

// How long the thread that parses has run; its CPU clock in the application, so that a busy
// machine does not cut a parse short.
using ParseClock = std::function<std::chrono::nanoseconds()>;
std::chrono::nanoseconds threadTime();

// One parse's measure, made and ended on the thread that parses.
class ParseMeter {
 public:
  ParseMeter(ParseLimits limits, ParseClock clock = threadTime, const std::atomic<bool>* cancelled = nullptr);
  ~ParseMeter();
  ParseMeter(const ParseMeter&) = delete;
  ParseMeter& operator=(const ParseMeter&) = delete;

  // For `ts_parser_parse_with_options`.
  TSParseOptions options();
  // What tree-sitter holds for this parse: allocated less freed on this thread since it began.
  int64_t memoryBytes() const;
  // Why the parse stopped or its tree may not be used, in the inspector's words; nothing when it ran
  // within its limits (or was cancelled).
  std::optional<std::string> refusal() const;
  bool ranOutOfMemory() const { return outOfMemory_; }

 private:
  static bool progress(TSParseState* state);
  bool shouldStop(int64_t offset);

  friend struct ParseAllocations;
  ParseLimits limits_;
  ParseClock clock_;
  const std::atomic<bool>* cancelled_;
  std::chrono::nanoseconds start_{};
  int64_t allocated_ = 0;
  int64_t calls_ = 0;
  bool outOfMemory_ = false;
  bool outOfTime_ = false;
  ParseMeter* outer_ = nullptr;
};

}  // namespace quarn
