#pragma once
#include <string>

namespace quarn {

// A random (version 4) UUID from getrandom in its canonical upper-case form,
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX". Throws std::system_error when no randomness is available.
std::string makeUUIDString();

}  // namespace quarn
