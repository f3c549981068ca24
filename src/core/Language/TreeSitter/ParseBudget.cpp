#include "Language/TreeSitter/ParseBudget.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Language/TreeSitter/ScannerStateGuard.h"
#include "platform/PhysicalMemory.h"

namespace quarn {

namespace {

thread_local ParseMeter* current = nullptr;

// Whole MiB below a GiB, else GiB with at most one decimal ("1.5 GiB"), never in the user's locale.
std::string memoryText(int64_t bytes) {
  if (bytes < (int64_t(1) << 30)) return std::to_string(bytes >> 20) + " MiB";
  const int64_t tenths = bytes * 10 / (int64_t(1) << 30);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10) text += "." + std::to_string(tenths % 10);
  return text + " GiB";
}

std::string seconds(std::chrono::nanoseconds time) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) + " s";
}

}  // namespace

// Tree-sitter's allocator: the C library's, counted for the parse running on the thread.
struct ParseAllocations {
  [[noreturn]] static void exhausted(size_t size) {
    std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", size);
    std::abort();
  }

  // A failed allocation of a metered parse: the parse's reserve is given back, so that the same
  // allocation may be had and the parse reach the check where it stops. Outside a parse, or once
  // the reserve is gone, nothing can be given back.
  static bool giveBack() {
    if (!current || !current->reserve_) return false;
    std::free(current->reserve_);
    current->reserve_ = nullptr;
    current->allocationFailed_ = true;
    return true;
  }

  static void count(void* block, int64_t sign) {
    if (!current || !block) return;
    current->allocated_ += sign * int64_t(malloc_usable_size(block));
    current->peak_ = std::max(current->peak_, current->allocated_);
  }

  static void* allocate(size_t size) {
    void* block = std::malloc(size);
    if (!block && size && giveBack()) block = std::malloc(size);
    if (!block && size) exhausted(size);
    count(block, 1);
    return block;
  }

  static void* allocateZeroed(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (!block && count && size && giveBack()) block = std::calloc(count, size);
    if (!block && count && size) exhausted(count * size);
    ParseAllocations::count(block, 1);
    return block;
  }

  static void* reallocate(void* block, size_t size) {
    count(block, -1);
    void* moved = std::realloc(block, size);
    if (!moved && size && giveBack()) moved = std::realloc(block, size);
    if (!moved && size) exhausted(size);
    count(moved, 1);
    return moved;
  }

  static void release(void* block) {
    count(block, -1);
    std::free(block);
  }

  ParseAllocations() { ts_set_allocator(&allocate, &allocateZeroed, &reallocate, &release); }
};

namespace {

// Installed before any parse: every tree-sitter allocation of the process goes through it.
[[maybe_unused]] const ParseAllocations installed;

}  // namespace

int64_t ParseLimits::mostMemoryBytesOn(int64_t machineMemoryBytes) {
  return std::max(kLeastMostMemoryBytes, machineMemoryBytes / kMachineMemoryShare);
}

ParseLimits ParseLimits::forDocument(int64_t byteCount) {
  return forDocumentOnMachine(byteCount, physicalMemoryBytes());
}

ParseLimits ParseLimits::forDocumentOnMachine(int64_t byteCount, int64_t machineMemoryBytes) {
  const int64_t size = std::max<int64_t>(byteCount, 0);
  ParseLimits limits;
  limits.mostMemoryBytes = mostMemoryBytesOn(machineMemoryBytes);
  // A size past the most takes the most, without a product that would pass 64 bits.
  const int64_t wanted =
      size > limits.mostMemoryBytes / kMemoryPerByte ? limits.mostMemoryBytes : size * kMemoryPerByte;
  limits.memoryBytes = std::clamp(wanted, kLeastMemoryBytes, limits.mostMemoryBytes);
  // Whole MiB first, then the rest: bytes times nanoseconds passes 64 bits from 9 GB on.
  constexpr int64_t kMiB = int64_t(1) << 20;
  const int64_t mostMiB = (std::chrono::nanoseconds::max() - kLeastTime - kTimePerMiB) / kTimePerMiB;
  limits.time = kLeastTime + kTimePerMiB * std::min(size / kMiB, mostMiB) + kTimePerMiB * (size % kMiB) / kMiB;
  limits.documentBytes = size;
  return limits;
}

std::chrono::nanoseconds threadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ParseMeter::ParseMeter(ParseLimits limits, ParseClock clock, const std::atomic<bool>* cancelled)
    : limits_(limits), clock_(std::move(clock)), cancelled_(cancelled), outer_(current) {
  start_ = clock_();
  ScannerStateGuard::clear();
  // An eighth of the budget, within bounds: room for what the parse asks for before its next check,
  // a grown array of a large tree included. Never written, so it costs no memory of the machine's.
  const int64_t reserve = std::clamp<int64_t>(limits_.memoryBytes / 8, kLeastReserveBytes, kMostReserveBytes);
  reserve_ = std::malloc(size_t(reserve));
  if (!reserve_) allocationFailed_ = true;
  current = this;
}

ParseMeter::~ParseMeter() {
  current = outer_;
  std::free(reserve_);
}

TSParseOptions ParseMeter::options() { return TSParseOptions{this, &ParseMeter::progress}; }

int64_t ParseMeter::memoryBytes() const { return std::max<int64_t>(allocated_, 0); }

bool ParseMeter::progress(TSParseState* state) {
  return static_cast<ParseMeter*>(state->payload)->shouldStop(state->current_byte_offset);
}

bool ParseMeter::shouldStop(int64_t offset) {
  if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) return true;
  if (allocationFailed_) return true;
  if (ScannerStateGuard::overflowed()) return true;
  if (memoryBytes() > limits_.memoryBytes) outOfMemory_ = true;
  // A whole parse of a document whose first eighth already foretells twice the budget would spend
  // the budget in vain.
  if (limits_.documentBytes > 0 && offset >= limits_.documentBytes / 8 && offset > 0 &&
      double(memoryBytes()) * double(limits_.documentBytes) / double(offset) > 2.0 * double(limits_.memoryBytes))
    outOfMemory_ = true;
  // The thread's clock costs a system call: asked every eighth time.
  if (++calls_ % 8 == 0 && clock_() - start_ > timeAllowed()) {
    outOfTime_ = true;
    ranOutAt_ = timeAllowed();
  }
  return outOfMemory_ || outOfTime_;
}

std::chrono::nanoseconds ParseMeter::timeAllowed() const {
  const std::chrono::duration<double> building(double(peak_) / double(ParseLimits::kHeldBytesPerSecond));
  return limits_.time + std::chrono::duration_cast<std::chrono::nanoseconds>(building);
}

std::optional<std::string> ParseMeter::refusal() const {
  if (ScannerStateGuard::overflowed()) return "Nested deeper than its grammar can follow: no syntax tree";
  if (allocationFailed_) return "Parsing could not get the memory it needs: no syntax tree";
  if (outOfMemory_) return "Parsing needs more than " + memoryText(limits_.memoryBytes) + ": no syntax tree";
  if (outOfTime_) return "Parsing takes longer than " + seconds(ranOutAt_) + ": no syntax tree";
  return std::nullopt;
}

}  // namespace quarn
