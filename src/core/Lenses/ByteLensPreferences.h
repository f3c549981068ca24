#pragma once
// Where the byte lens reads and keeps the user's choice of radix, unit and byte order.
#include "Rendering/ByteGridTypes.h"

namespace quarn {

class ByteLensPreferences {
 public:
  virtual ~ByteLensPreferences() = default;
  virtual ByteRadix byteRadix() const = 0;
  virtual void setByteRadix(ByteRadix radix) = 0;
  virtual ByteUnit byteUnit() const = 0;
  virtual void setByteUnit(ByteUnit unit) = 0;
  virtual ByteEndianness byteEndianness() const = 0;
  virtual void setByteEndianness(ByteEndianness endianness) = 0;
};

}  // namespace quarn
