#pragma once
// The agent's atomic replacement of a file: a private staging folder ".quarn-save-<UUID>" beside
// the target holding the file "contents", flushed to storage, then renamed over the target after
// checking that the target is still the file that was inspected. The target is never half
// written; a failure leaves it as it was and the folder is removed.
#include <string>

#include "Model/QuarnError.h"

namespace quarn::AgentStaging {

class SaveError : public QuarnError {
 public:
  using QuarnError::QuarnError;
};

class StagingFile {
 public:
  // Creates the folder (0700) and the file (0600, exclusive, never through a link) next to the
  // target. Throws SaveError naming the failed step.
  explicit StagingFile(const std::string& target);
  // Closes the handle and removes the folder with whatever is still in it; failures are ignored.
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  const std::string& directory() const { return directory_; }
  const std::string& url() const { return url_; }
  int handle() const { return fd_; }

  // Flushes the file to stable storage and closes it; throws with the system's text.
  void syncAndCloseHandle();
  void closeHandle();
  void removeFile();

 private:
  std::string directory_;
  std::string url_;
  int fd_ = -1;
};

// Replaces the regular file at `onto` by the finished staging file at `tempPath`, keeping the
// target's owner, group, permissions and access control list, or throws SaveError and leaves the
// target untouched. Does not remove the staging file.
void commit(const std::string& tempPath, const std::string& onto);

// Flushes the folder holding the path to stable storage; failures are ignored.
void syncParentFolder(const std::string& path);

// A random version 4 UUID in upper case.
std::string makeUUID();

}  // namespace quarn::AgentStaging
