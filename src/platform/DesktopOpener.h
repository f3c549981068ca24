#pragma once
// The desktop's opener, xdg-open: it starts the user's application for a file or an address, as
// the system's "open" does elsewhere. Its exit status says whether it could, and xdg-open waits
// for an application it had to start itself, so the answer may come only when that one ends; a
// thread of the pool waits meanwhile. The opener runs in a session of its own, so it and what it
// starts outlive the program.
#include <functional>
#include <optional>
#include <string>

namespace quarn::DesktopOpener {

inline constexpr const char* kOpener = "xdg-open";

// Why the opener could not open the target, as a sentence; nothing when it did.
using Completion = std::function<void(std::optional<std::string> failure)>;

// Starts the opener found in PATH on the target; `done` runs once, on the main queue, when it has
// ended or could not start.
void open(const std::string& target, Completion done);

// The first executable file called `name` in the folders of a PATH value; nothing when there is none.
std::optional<std::string> findInPath(const std::string& name, const std::string& path);

// Why an opener that ended with this wait status failed, in xdg-open's terms; nothing when it opened.
std::optional<std::string> failure(int waitStatus);

}  // namespace quarn::DesktopOpener
