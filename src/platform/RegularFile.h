#pragma once
// The whole content of a small regular file (settings, a theme). The file is opened without
// blocking, so a pipe or a device put in its place never stalls the caller; it is then refused.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// Nothing when the file cannot be opened or read, is no regular file or holds more than
// `maxBytes`; `error`, when given, then holds the reason: the system's errno, EISDIR for a folder,
// EFBIG for a file over the limit, EINVAL for anything else.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, int* error = nullptr,
                                           uint64_t maxBytes = UINT64_MAX);

}  // namespace quarn
