#pragma once
// A provider whose file is written where it lives, by the agent on the host: only the save plan
// travels (original ranges as offsets, typed bytes as they are) and the host rebuilds the file.
// The agent-backed remote provider implements it with its transport and file handle.
#include <cstdint>
#include <string>
#include <vector>

#include "Model/SaveSegment.h"

namespace quarn {

class HostFileSaving {
 public:
  virtual ~HostFileSaving() = default;
  // Writes the plan (ranges of this provider's file) to the path on the host and returns the
  // number of added bytes sent. Blocks until the host answers; runs off the main thread. Throws
  // QuarnError with the host's message or an unexpected answer; the file is then unchanged.
  virtual int64_t saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) = 0;
  // Lets the host close this provider's file: drops the provider's ready callback and sends the
  // close request (30-second limit) without waiting for its answer. Main thread.
  virtual void closeOnHost() = 0;
};

}  // namespace quarn
