#pragma once
// Remote files reached without the agent, through plain ssh commands run one at a time. Here: how
// one such command runs and what it answers, for the connection's plain probe and folder probe.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Remote/SSHClient.h"

namespace quarn {

class SSHByteProvider {
 public:
  // A command that has not ended by then is terminated: a host that accepts the connection and
  // then says nothing must not hold its caller for ever.
  static constexpr std::chrono::seconds kSpawnTimeout{30};
  // More output than this is no answer of ours; the command is ended and fails.
  static constexpr size_t kMaxOutputBytes = 16 * 1024 * 1024;

  // Runs ssh with the arguments (its standard input and standard error the null device) and
  // answers its whole standard output when it exits with status 0; nothing when it cannot start,
  // fails, runs past the limit or prints too much. Blocks its caller.
  static std::optional<Bytes> spawnSSH(const std::vector<std::string>& arguments,
                                       const std::string& executable = SSHClient::kExecutable,
                                       std::chrono::milliseconds limit = kSpawnTimeout);
};

}  // namespace quarn
