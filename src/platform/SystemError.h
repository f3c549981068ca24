#pragma once
#include <string>

namespace quarn {

// The system's text for an errno value (what strerror gives), safe from any thread.
std::string systemErrorText(int error);

}  // namespace quarn
