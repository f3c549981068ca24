#pragma once
#include <string>

namespace quarn {

// A random version 4 UUID from getrandom, in canonical upper-case form
// ("1B4E28BA-2FA1-41D2-883F-0016D3CCA427").
std::string makeUUIDString();

}  // namespace quarn
