#pragma once
// A remote host played by local files, for the remote saves: the connection opens providers of
// local paths (a path on the "host" is a local path), agent-backed ones save their plan into the
// file with the atomic saver as the agent would, and both record what the saves asked of them.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Model/ContentProvider.h"
#include "Remote/ConnectionCoordinator.h"
#include "Remote/HostFileSaving.h"
#include "Storage/LocalFileProvider.h"

namespace quarn::test {

// The agent-backed provider of one file.
class LocalHostFileProvider final : public ContentProvider, public HostFileSaving {
 public:
  // Throws LocalFileProvider::OpenError. An oversized provider reports a length beyond signed
  // offsets, so a document refuses to be rebased onto it.
  explicit LocalHostFileProvider(const std::filesystem::path& file, bool oversized = false);

  uint64_t byteCount() const override;
  Bytes bytes(UByteRange in) override { return file_->bytes(in); }
  std::string storageDescription() override { return "Remote file (test host)"; }

  // Fails with hostError when set, else writes the plan over the path atomically.
  int64_t saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) override;
  void closeOnHost() override { ++closes; }

  std::optional<std::string> hostError;
  std::atomic<int> saves{0};
  int closes = 0;

 private:
  std::shared_ptr<LocalFileProvider> file_;
  bool oversized_;
};

class LocalHostConnection final : public ConnectionCoordinator {
 public:
  std::string host() const override { return hostName; }
  // Nothing while disconnected or when the mode is not the required one; an agent-backed provider
  // in agent mode, a plain local-file provider without an agent.
  std::shared_ptr<ContentProvider> openProvider(const std::string& path, std::optional<RemoteMode> requiredMode,
                                                std::string* whyNot = nullptr) override;

  std::string hostName = "test-host";
  RemoteMode mode = RemoteMode::agent;
  bool connected = true;
  // The next agent-backed provider opened is oversized.
  bool nextOversized = false;
  // Runs at the start of every open, on the thread that opens; set it before the opens it holds.
  std::function<void()> whileOpening;
  // Opens on several threads at once add to it in turn; read it once they are done.
  std::vector<std::shared_ptr<ContentProvider>> opened;
  // The opens done so far, while others may still run.
  size_t openCount() const;

 private:
  mutable std::mutex openedMutex_;
};

}  // namespace quarn::test
