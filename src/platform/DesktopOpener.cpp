/*
 * Runs a PATH search and a child process, and turns the outcome into one report on the main queue.
 * open() finds the opener with findInPath and spawns it; a pool thread then waits for its exit,
 * and failure() puts the status into words. A missing opener and a failed launch take the same
 * reporting step, so the completion runs from a drain of the main queue, not inside open().
 */
#include "platform/DesktopOpener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

namespace quarn::DesktopOpener {

// For "/a::b:/c" this tests /a and /c: the empty entry is skipped, and the relative b fails
// is_absolute().
std::optional<std::string> findInPath(const std::string& name, const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry is the current folder, which is never searched for a program run on the
    // user's behalf.
    if (end > start) {
      const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
      std::error_code error;
      // A folder also passes X_OK, hence the regular file test; with the error code, an unreadable
      // entry counts as no match instead of throwing.
      if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, error) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> failure(int waitStatus) {
  // WEXITSTATUS means something only after a normal exit, so an end by signal is answered first.
  if (!WIFEXITED(waitStatus)) return std::string(kOpener) + " ended before it could open it.";
  switch (WEXITSTATUS(waitStatus)) {
    case 0: return std::nullopt;
    case 2: return std::string("It was not found.");
    case 3: return std::string("No application to open it is set up on this system.");
    case 4: return std::string("The application that opens it reported a failure.");
    default: return std::string(kOpener) + " ended with status " + std::to_string(WEXITSTATUS(waitStatus)) + ".";
  }
}

void open(const std::string& target, Completion done) {
  const auto report = [done](std::optional<std::string> failure) {
    MainQueue::async([done, failure = std::move(failure)] { done(failure); });
  };
  const char* path = std::getenv("PATH");
  const std::optional<std::string> opener = findInPath(kOpener, path ? path : "");
  if (!opener) {
    report("No program that opens files (" + std::string(kOpener) + ") is installed.");
    return;
  }
  std::shared_ptr<ChildProcess> child;
  try {
    ChildProcess::Options options;
    options.newSession = true;
    child = ChildProcess::spawn(*opener, {target}, options);
  } catch (const ChildProcess::LaunchError& error) {
    report(std::string(kOpener) + " could not be started: " + error.what() + ".");
    return;
  }
  // The captured pointer keeps the child object alive until the wait is over.
  GlobalQueue::async([child, report] { report(failure(child->waitForExit())); });
}

}  // namespace quarn::DesktopOpener
