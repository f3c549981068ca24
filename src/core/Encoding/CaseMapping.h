#pragma once
// Full Unicode case mapping of UTF-8 text with the root locale's rules (ß upper-cases to SS).
#include <string>
#include <string_view>

namespace quarn {

std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);

}  // namespace quarn
