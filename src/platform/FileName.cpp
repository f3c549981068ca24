#include "platform/FileName.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quarn::FileName {

namespace {

constexpr size_t kLongestKeptExtension = 16;

// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string_view cut(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

size_t maxBytes(const std::filesystem::path& folder) {
  long reported = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  // Some file systems report a limit in bytes of a wider encoding than they store; 255 is what
  // every one of them takes.
  return reported > 0 ? std::min<size_t>(size_t(reported), NAME_MAX) : NAME_MAX;
}

std::string shortened(std::string_view name, size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension &&
      name.size() - dot < maxBytes / 2) {
    const std::string_view extension = name.substr(dot);
    return std::string(cut(name.substr(0, dot), maxBytes - extension.size())) + std::string(extension);
  }
  return std::string(cut(name, maxBytes));
}

std::string digest(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= uint8_t(c);
    hash *= 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[size_t(i)] = kDigits[hash & 0xF];
  return text;
}

}  // namespace quarn::FileName
