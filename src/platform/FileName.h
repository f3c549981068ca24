#pragma once
// Names the program makes for its own files (journals, decompressed copies) out of a user's file
// name. File systems refuse a name longer than NAME_MAX bytes (255, fewer on some), so the part
// taken from a long user name is shortened to fit, never cutting a character in two.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn::FileName {

// The longest name the folder's file system takes, at most 255 bytes (also when it cannot say).
size_t maxBytes(const std::filesystem::path& folder);

// The name cut to at most maxBytes bytes at a UTF-8 character boundary. A short last extension is
// kept, because it says what the content is; the cut comes out of the part before it.
std::string shortened(std::string_view name, size_t maxBytes);

// Sixteen lowercase hexadecimal digits of a 64-bit FNV-1a digest: the same name always gives the
// same digits, different names almost never do.
std::string digest(std::string_view bytes);

}  // namespace quarn::FileName
