#pragma once
// A document session in a program of its own (tests/tools/JournalSession.cpp), started with its
// own runtime folder, optionally as another user, and driven line by line: another process that
// shows the same file and journals its edits.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ChildProcess.h"

namespace quarn::test {

class JournalSessionProgram {
 public:
  // `program` is the session program's path; with `asNobody` (root only) it runs as the user
  // nobody, through setpriv.
  JournalSessionProgram(const std::string& program, const std::filesystem::path& runtimeFolder,
                        const std::filesystem::path& file, bool asNobody = false);
  ~JournalSessionProgram();
  JournalSessionProgram(const JournalSessionProgram&) = delete;
  JournalSessionProgram& operator=(const JournalSessionProgram&) = delete;

  bool ready() const { return ready_; }
  // Sends a command and answers its line.
  std::string ask(const std::string& command);
  // Ends at once, as a program killed or crashed: nothing of its own lets go of the journal.
  void crash();

 private:
  std::string line();

  std::shared_ptr<ChildProcess> process_;
  int input_ = -1;
  int output_ = -1;
  bool ready_ = false;
};

}  // namespace quarn::test
