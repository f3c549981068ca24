#pragma once
// Framing of the agent conversation: a 4-byte big-endian body length, then the JSON body. No
// magic, no checksum; the next frame starts right after the body.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Remote/AgentProtocol.h"
#include "platform/QuarnError.h"

namespace quarn {

namespace Frame {

// The largest body either end sends or accepts (256 MiB); it bounds what one frame can demand.
inline constexpr int64_t kMaxBodyBytes = 268'435'456;

class EncodeError : public QuarnError {
 public:
  enum class Kind { jsonEncodingFailed, bodyTooLarge };
  static EncodeError jsonEncodingFailed(const std::string& message) {
    return EncodeError(Kind::jsonEncodingFailed, "frame encode failed: " + message, 0);
  }
  static EncodeError bodyTooLarge(int64_t size) {
    return EncodeError(Kind::bodyTooLarge, "frame body too large: " + std::to_string(size) + " bytes", size);
  }
  Kind kind;
  int64_t size;  // when bodyTooLarge

 private:
  EncodeError(Kind kind, const std::string& description, int64_t size)
      : QuarnError(description), kind(kind), size(size) {}
};

// The whole frame (header and body) of the envelope; throws EncodeError.
std::string encodeChecked(const RequestEnvelope& envelope, int64_t maxBodyBytes);
std::string encodeChecked(const ResponseEnvelope& envelope, int64_t maxBodyBytes);
// The same into a buffer the caller reuses (its capacity is kept); throws EncodeError.
void encodeInto(std::string& frame, int64_t id, const AgentResponse& response, int64_t maxBodyBytes);
// Frames a body that is already JSON text.
std::string encodeBodyChecked(std::string_view body, int64_t maxBodyBytes);

}  // namespace Frame

// Splits a received byte stream into frame bodies. Consumed bytes are dropped only once more than
// 1 MiB of them has piled up or nothing unconsumed is left, so a burst of small frames costs one
// removal instead of one per frame. Not thread-safe: one decoder per receiving stream.
class FrameDecoder {
 public:
  // Appends the bytes and returns the bodies of every frame they complete, in stream order. A
  // header announcing more than the limit sets protocolError and discards everything buffered;
  // the frames completed earlier in the same call are still returned.
  std::vector<Bytes> feed(std::span<const uint8_t> data);

  bool protocolError() const { return protocolError_; }
  // Bytes held (consumed ones not yet removed included), for tests of the compaction.
  size_t bufferedBytes() const { return buffer_.size(); }
  int64_t cursor() const { return cursor_; }

 private:
  Bytes buffer_;
  int64_t cursor_ = 0;
  bool protocolError_ = false;
};

}  // namespace quarn
