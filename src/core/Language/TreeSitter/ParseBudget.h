#pragma once
// What one parse may spend, so that no document of any language holds the parse queue for minutes
// or takes the machine's memory: CPU time of the thread that parses, and the memory tree-sitter holds
// for the parse. Every allocation of tree-sitter's goes through counters of the thread that makes
// it; the parser asks the parse's meter whether to go on every hundred or so steps, and past either
// limit it stops, leaving the document to its fallback highlighter with the reason.
//
// Building a large tree is mostly the machine handing the parser fresh memory, which a busy machine
// does several times slower, and counts to the parse's CPU time: a parse may also take a second for
// every 64 MiB it holds. One that is slow without building (error recovery running in circles) is
// stopped at the document's own allowance; one that builds is bounded by its memory.
//
// A syntax tree costs 14 to 41 bytes per byte of ordinary text in every grammar but YAML's, which
// wraps each value in several nodes (53, and 66 for short values); chains of operators and error
// recovery cost far more (`1+1+…` in C 140). The most one parse may hold follows the machine: half
// its memory, so that a document of the largest size the highlighter takes (50 MiB) gets its tree in
// every grammar on an 8 GB machine (a third would leave YAML without, a quarter Rust and Swift too),
// and never less than a small machine was always allowed.
//
// A limit set on the program (RLIMIT_DATA, RLIMIT_AS) may fail an allocation of the parse before its
// budget does, and tree-sitter cannot go on without the memory it asked for. Each parse holds a
// reserve for that: an allocation that fails gives it back and is tried again, and the parse stops
// at its next check, its tree given up ("Parsing could not get the memory it needs"); the program
// goes on.
#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct ParseLimits {
  static constexpr int64_t kMemoryPerByte = 80;
  static constexpr int64_t kLeastMemoryBytes = int64_t(64) << 20;
  // The most a parse may hold on a machine with little memory; more memory raises it to a half.
  static constexpr int64_t kLeastMostMemoryBytes = int64_t(384) << 20;
  static constexpr int64_t kMachineMemoryShare = 2;
  static constexpr std::chrono::nanoseconds kLeastTime = std::chrono::seconds(2);
  static constexpr std::chrono::nanoseconds kTimePerMiB = std::chrono::seconds(1);
  // The memory a parse may build in a second of its time, on top of the document's allowance.
  static constexpr int64_t kHeldBytesPerSecond = int64_t(64) << 20;

  std::chrono::nanoseconds time{};
  int64_t memoryBytes = 0;
  // The size of the document a parse from scratch reads: once it has read an eighth of it, a parse
  // whose memory so far, in proportion, foretells twice its budget stops there. 0 for an incremental
  // parse, which allocates only around the edits.
  int64_t documentBytes = 0;
  // The most any parse may hold on this machine. A parse from scratch whose allowance beside the
  // tree it replaces would pass it lets that tree go before it starts, so that a large document
  // never holds two.
  int64_t mostMemoryBytes = kLeastMostMemoryBytes;

  // The most one parse may hold on a machine of so much memory (0 when it cannot be read).
  static int64_t mostMemoryBytesOn(int64_t machineMemoryBytes);
  // Between the least and the most memory, 80 bytes per byte of the document; two seconds and one
  // more per MiB, several times what an ordinary parse takes.
  static ParseLimits forDocumentOnMachine(int64_t byteCount, int64_t machineMemoryBytes);
  // The same on this machine.
  static ParseLimits forDocument(int64_t byteCount);
};

// How long the thread that parses has run; its CPU clock in the application, so that a busy
// machine does not cut a parse short.
using ParseClock = std::function<std::chrono::nanoseconds()>;
std::chrono::nanoseconds threadTime();

// One parse's measure, made and ended on the thread that parses.
class ParseMeter {
 public:
  static constexpr int64_t kLeastReserveBytes = int64_t(8) << 20;
  static constexpr int64_t kMostReserveBytes = int64_t(256) << 20;

  ParseMeter(ParseLimits limits, ParseClock clock = threadTime, const std::atomic<bool>* cancelled = nullptr);
  ~ParseMeter();
  ParseMeter(const ParseMeter&) = delete;
  ParseMeter& operator=(const ParseMeter&) = delete;

  // For `ts_parser_parse_with_options`.
  TSParseOptions options();
  // What tree-sitter holds for this parse: allocated less freed on this thread since it began.
  int64_t memoryBytes() const;
  // The most it held at any moment of the parse.
  int64_t peakMemoryBytes() const { return peak_; }
  // Why the parse stopped or its tree may not be used, in the inspector's words; nothing when it ran
  // within its limits (or was cancelled).
  std::optional<std::string> refusal() const;
  // Past its memory budget (an incremental parse may start again from scratch).
  bool ranOutOfMemory() const { return outOfMemory_; }
  // An allocation failed, or the reserve could not be had: the parse stops, or is not begun.
  bool allocationFailed() const { return allocationFailed_; }

 private:
  static bool progress(TSParseState* state);
  bool shouldStop(int64_t offset);
  // The time the parse may take by now: the document's allowance, and a second for every
  // `kHeldBytesPerSecond` it has held at the most.
  std::chrono::nanoseconds timeAllowed() const;

  friend struct ParseAllocations;
  ParseLimits limits_;
  ParseClock clock_;
  const std::atomic<bool>* cancelled_;
  std::chrono::nanoseconds start_{};
  // The time it had been allowed when it ran out of it.
  std::chrono::nanoseconds ranOutAt_{};
  int64_t allocated_ = 0;
  int64_t peak_ = 0;
  int64_t calls_ = 0;
  bool outOfMemory_ = false;
  bool outOfTime_ = false;
  bool allocationFailed_ = false;
  // Given back when an allocation of the parse fails, so that it can reach its next check.
  void* reserve_ = nullptr;
  ParseMeter* outer_ = nullptr;
};

}  // namespace quarn
