/*
 * Records each variable's value before its first change, and puts the recorded values back on
 * destruction.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>

namespace quarn::test {

namespace {
void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) apply(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  // Setting a variable twice keeps the first record; one that was absent is recorded as nullopt
  // and cleared again.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  apply(name, value);
}

}  // namespace quarn::test
