#pragma once
// Replaces a small file as one step: the new contents go to a fresh file beside it (created with
// O_EXCL and O_NOFOLLOW, so nothing planted there is followed or reused), are flushed to disk,
// and are renamed over the old file; the folder is flushed too. A failure leaves the old file as
// it was.
//
// createFileAtomically() does the same for a file that must not exist yet: the finished file is
// moved into place only if nothing (not even a dangling link) has that name, so it never replaces
// or follows anything and never leaves a half-written file under the name.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

// Returns the failed step and the system's error text ("fsync failed: ..."), or nothing.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                               mode_t mode = 0600);
// The same for contents given as pieces, written in order.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::span<const std::string_view> pieces, mode_t mode = 0600);

// Fails with "rename failed: File exists" when the name is taken.
std::optional<std::string> createFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                                mode_t mode = 0600);

}  // namespace quarn
