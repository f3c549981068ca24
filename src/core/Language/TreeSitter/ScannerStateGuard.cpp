#include "Language/TreeSitter/ScannerStateGuard.h"

#include <tree_sitter/api.h>

// The runtime's own layout of a language, from the pinned runtime's sources.
#include "parser.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quarn::ScannerStateGuard {

namespace {

using Serialize = unsigned (*)(void*, char*);

// More than every shipped grammar has; a language past them stays unguarded.
constexpr size_t kGuards = 32;
// The scanners that overrun the buffer do so by a few bytes; this leaves them room to spare.
constexpr size_t kScratchBytes = 65'536;

struct Guard {
  const TSLanguage* original = nullptr;
  std::unique_ptr<TSLanguage> copy;
  Serialize serialize = nullptr;
};

std::mutex lock;
std::array<Guard, kGuards> guards;
thread_local bool overflowedHere = false;

unsigned serializeWithin(Serialize serialize, void* payload, char* buffer) {
  thread_local std::vector<char> scratch(kScratchBytes);
  const unsigned length = serialize(payload, scratch.data());
  if (length > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) {
    overflowedHere = true;
    return 0;
  }
  std::memcpy(buffer, scratch.data(), length);
  return length;
}

// One serializer per guard, each calling its own language's.
template <size_t N>
unsigned serializeGuard(void* payload, char* buffer) {
  return serializeWithin(guards[N].serialize, payload, buffer);
}

template <size_t... N>
constexpr std::array<Serialize, sizeof...(N)> serializers(std::index_sequence<N...>) {
  return {&serializeGuard<N>...};
}

constexpr std::array<Serialize, kGuards> kSerializers = serializers(std::make_index_sequence<kGuards>{});

}  // namespace

const TSLanguage* guarded(const TSLanguage* language) {
  if (!language || !language->external_scanner.serialize) return language;
  std::lock_guard<std::mutex> held(lock);
  for (size_t i = 0; i < kGuards; ++i) {
    Guard& guard = guards[i];
    if (guard.original == language) return guard.copy.get();
    if (guard.original) continue;
    auto copy = std::make_unique<TSLanguage>();
    // Languages before version 15 end at `primary_state_ids`; the rest stays empty, as the runtime
    // reads it only from languages of version 15 on.
    const size_t bytes = language->abi_version >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name);
    std::memcpy(static_cast<void*>(copy.get()), language, bytes);
    copy->external_scanner.serialize = kSerializers[i];
    guard.serialize = language->external_scanner.serialize;
    guard.copy = std::move(copy);
    guard.original = language;
    return guard.copy.get();
  }
  return language;
}

bool overflowed() { return overflowedHere; }

void clear() { overflowedHere = false; }

}  // namespace quarn::ScannerStateGuard
