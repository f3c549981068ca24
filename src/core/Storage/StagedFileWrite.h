#pragma once
// Writes a new file through a private staging file beside it (folder ".quarn-save-<UUID>", mode
// 0700, file "contents", mode 0600 without an access control list), synchronised and renamed over
// the destination, so the destination holds its old or its complete new content, never a mix.
// A failure anywhere removes the staging folder and leaves the destination as it was.
#include <filesystem>
#include <functional>

namespace quarn {

// The body writes into the staging descriptor. Throws QuarnError, or what the body throws.
void writeStaged(const std::filesystem::path& destination, const std::function<void(int fd)>& body);

}  // namespace quarn
