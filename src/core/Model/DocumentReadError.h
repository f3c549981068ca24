#pragma once
#include <cstdint>
#include <string>

#include "platform/QuarnError.h"

namespace quarn {

// A read of document bytes that failed at a byte offset; its description is
// "<message> (byte <offset>).".
class DocumentReadError : public QuarnError {
 public:
  DocumentReadError(int64_t byteOffset, std::string message)
      : QuarnError(message + " (byte " + std::to_string(byteOffset) + ")."),
        byteOffset(byteOffset),
        message(std::move(message)) {}

  int64_t byteOffset;
  std::string message;
};

}  // namespace quarn
