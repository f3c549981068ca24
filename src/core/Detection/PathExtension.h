#pragma once
#include <filesystem>
#include <string>

namespace quarn {

// The part of the last path component after its last dot, lower-cased; empty when there is none
// (hidden files such as ".profile" have none).
std::string lowercasedPathExtension(const std::filesystem::path& path);

}  // namespace quarn
