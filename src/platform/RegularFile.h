#pragma once
// The whole content of a small regular file (settings, a theme, a keymap). The file is opened
// without blocking, so a pipe or a device put in its place never stalls the caller; it is then
// refused.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// Nothing when the file cannot be opened or read or is no regular file; `error`, when given,
// then holds the reason: the system's errno, EISDIR for a folder, EINVAL for anything else.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, int* error = nullptr);

// The same, refusing with EFBIG a file of more than `maxBytes` (also one that grows past it while
// it is read), without reading more than one buffer past the limit.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, size_t maxBytes, int* error = nullptr);

// At most the first `maxBytes` bytes of the file, however long it is.
std::optional<std::string> readRegularFilePrefix(const std::filesystem::path& file, size_t maxBytes,
                                                 int* error = nullptr);

}  // namespace quarn
