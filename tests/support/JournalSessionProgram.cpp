/*
 * Talks to a child process over two pipes, one line out and one line back for each command. The
 * constructor blocks until the child's first line.
 */
#include "support/JournalSessionProgram.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarn::test {

JournalSessionProgram::JournalSessionProgram(const std::string& program, const std::filesystem::path& runtimeFolder,
                                             const std::filesystem::path& file, bool asNobody) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
  // own input open and miss its end.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = {runtimeFolder.string(), file.string()};
  std::string executable = program;
  if (asNobody) {
    arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
    executable = "/usr/bin/setpriv";
  }
  process_ = ChildProcess::spawn(executable, arguments, toChild[0], fromChild[1]);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  ready_ = line() == "ready";
}

JournalSessionProgram::~JournalSessionProgram() {
  if (input_ >= 0) ::close(input_);
  // The input is closed by now, so a child waiting for a command sees the end of file instead of
  // both sides waiting for each other.
  if (process_) process_->waitForExit();
  if (output_ >= 0) ::close(output_);
}

std::string JournalSessionProgram::ask(const std::string& command) {
  const std::string sent = command + "\n";
  if (::write(input_, sent.data(), sent.size()) != ssize_t(sent.size())) return "not sent";
  return line();
}

void JournalSessionProgram::crash() {
  (void)!::write(input_, "crash\n", 6);
  process_->waitForExit();
}

std::string JournalSessionProgram::line() {
  std::string text;
  char c;
  while (::read(output_, &c, 1) == 1 && c != '\n') text += c;
  // Empty at the end of the output or on a read error, as for an empty line.
  return text;
}

}  // namespace quarn::test
