#pragma once
// The one error of the query code: a message the user sees as it is.
#include <string>

#include "platform/QuarnError.h"

namespace quarn {

class QueryError : public QuarnError {
 public:
  explicit QueryError(const std::string& message) : QuarnError(message), message(message) {}
  std::string message;
};

}  // namespace quarn
