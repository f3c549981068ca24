/*
 * Plays the remote side of a save with files of this machine. A connection first runs the test's
 * hook, then either refuses the open or hands out a provider and records it under its lock. Only
 * agent mode gives a provider that can carry out a save plan, which mixes bytes sent along with
 * ranges copied from the file it was opened on.
 */
#include "support/LocalRemoteHost.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Persistence/AtomicSaver.h"
#include "platform/QuarnError.h"

namespace quarn::test {

LocalHostFileProvider::LocalHostFileProvider(const std::filesystem::path& file, bool oversized)
    : file_(std::make_shared<LocalFileProvider>(file)), oversized_(oversized) {}

// The oversized length is 9223372036854775808, one more than an int64_t can hold.
uint64_t LocalHostFileProvider::byteCount() const {
  return oversized_ ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : file_->byteCount();
}

// Returns only the bytes the plan brought along: a plan of 10 kept, 3 added and 5 kept bytes
// writes 18 and returns 3. The attempt is counted before hostError is looked at, so failed saves
// count too.
int64_t LocalHostFileProvider::saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) {
  ++saves;
  if (hostError) throw QuarnError(*hostError);
  int64_t added = 0;
  AtomicSaver::write(path, AtomicSaver::MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
    for (const SaveSegment& segment : plan) {
      if (segment.kind == SaveSegment::Kind::added) {
        handle.write(segment.bytes);
        added += int64_t(segment.bytes.size());
        continue;
      }
      Bytes bytes = file_->bytes({uint64_t(segment.range.lower), uint64_t(segment.range.upper)});
      if (int64_t(bytes.size()) != segment.range.count()) throw QuarnError("short read on the test host");
      handle.write(bytes);
    }
  });
  return added;
}

std::shared_ptr<ContentProvider> LocalHostConnection::openProvider(const std::string& path,
                                                                   std::optional<RemoteMode> requiredMode,
                                                                   std::string*) {
  // Runs before the checks and outside the lock, so the hook may change the mode or block while
  // other opens go on.
  if (whileOpening) whileOpening();
  if (!connected || mode == RemoteMode::unreachable || (requiredMode && *requiredMode != mode)) return nullptr;
  std::shared_ptr<ContentProvider> provider;
  if (mode == RemoteMode::agent) {
    // The exchange clears the flag, so one agent-backed open uses it up; a plain open leaves it
    // set.
    provider = std::make_shared<LocalHostFileProvider>(path, std::exchange(nextOversized, false));
  } else {
    provider = std::make_shared<LocalFileProvider>(path);
  }
  std::lock_guard lock(openedMutex_);
  opened.push_back(provider);
  return provider;
}

size_t LocalHostConnection::openCount() const {
  std::lock_guard lock(openedMutex_);
  return opened.size();
}

}  // namespace quarn::test
