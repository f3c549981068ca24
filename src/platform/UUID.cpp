/*
 * Fills sixteen bytes from the kernel's random source, overwrites the version and variant bits,
 * then prints them as hex pairs with dashes.
 */
#include "platform/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quarn {

std::string makeUUIDString() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    got += size_t(n);
  }
  // Keeps the low nibble and forces the high one to 4: 0xAB becomes 0x4B, so the third group
  // starts with 4.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace quarn
