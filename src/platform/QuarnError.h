#pragma once
// Every error the user may see derives from QuarnError; what() is the full user-visible text.
#include <stdexcept>
#include <string>

namespace quarn {

class QuarnError : public std::runtime_error {
 public:
  explicit QuarnError(const std::string& description) : std::runtime_error(description) {}
  std::string description() const { return what(); }
};

}  // namespace quarn
