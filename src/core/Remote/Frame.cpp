/*
 * Turns envelopes and ready JSON text into length-prefixed frames and cuts received bytes back
 * into bodies. Envelopes are written straight behind four reserved bytes, and the length is filled
 * in once it is known. The decoder keeps an unfinished frame in buffer_ between calls, with
 * cursor_ at the first unconsumed byte.
 */
#include "Remote/Frame.h"

#include <cstring>

namespace quarn {

namespace {

constexpr int64_t kCompactionThreshold = 1'048'576;

// The frame must already hold four bytes and n must fit in 32 bits. A length of 300 becomes 0, 0,
// 1, 44.
void putHeader(std::string& frame, uint64_t n) {
  frame[0] = char(uint8_t(n >> 24));
  frame[1] = char(uint8_t(n >> 16));
  frame[2] = char(uint8_t(n >> 8));
  frame[3] = char(uint8_t(n));
}

// After a throw the buffer holds a zero length and possibly some text, so it must not be sent.
template <class... Envelope>
void encodeEnvelopeInto(std::string& frame, int64_t maxBodyBytes, const Envelope&... envelope) {
  frame.assign(4, '\0');
  try {
    AgentJSON::append(frame, envelope...);
  } catch (const std::exception& error) {
    throw Frame::EncodeError::jsonEncodingFailed(error.what());
  }
  int64_t n = int64_t(frame.size() - 4);
  if (n > maxBodyBytes) throw Frame::EncodeError::bodyTooLarge(n);
  putHeader(frame, uint64_t(n));
}

template <class Envelope>
std::string encodeEnvelope(const Envelope& envelope, int64_t maxBodyBytes) {
  std::string frame;
  encodeEnvelopeInto(frame, maxBodyBytes, envelope);
  return frame;
}

}  // namespace

void Frame::encodeInto(std::string& frame, int64_t id, const AgentResponse& response, int64_t maxBodyBytes) {
  encodeEnvelopeInto(frame, maxBodyBytes, id, response);
}

std::string Frame::encodeChecked(const RequestEnvelope& envelope, int64_t maxBodyBytes) {
  return encodeEnvelope(envelope, maxBodyBytes);
}

std::string Frame::encodeChecked(const ResponseEnvelope& envelope, int64_t maxBodyBytes) {
  return encodeEnvelope(envelope, maxBodyBytes);
}

std::string Frame::encodeBodyChecked(std::string_view body, int64_t maxBodyBytes) {
  if (int64_t(body.size()) > maxBodyBytes) throw EncodeError::bodyTooLarge(int64_t(body.size()));
  std::string frame(4, '\0');
  putHeader(frame, body.size());
  frame.append(body);
  return frame;
}

std::vector<Bytes> FrameDecoder::feed(std::span<const uint8_t> data) {
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  std::vector<Bytes> bodies;
  while (int64_t(buffer_.size()) - cursor_ >= 4) {
    const uint8_t* header = buffer_.data() + cursor_;
    uint64_t length = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
    if (length > uint64_t(Frame::kMaxBodyBytes)) {
      protocolError_ = true;
      // Swapping with an empty vector releases the storage, which clear() would keep.
      Bytes().swap(buffer_);
      cursor_ = 0;
      return bodies;
    }
    // A 10-byte body needs 14 bytes from the cursor; with 13, 9 is less than 10 and the frame
    // waits for the next call.
    if (uint64_t(int64_t(buffer_.size()) - cursor_ - 4) < length) break;
    const uint8_t* body = header + 4;
    bodies.emplace_back(body, body + length);
    cursor_ += int64_t(length) + 4;
  }
  if (cursor_ > 0 && (cursor_ > kCompactionThreshold || cursor_ == int64_t(buffer_.size()))) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + cursor_);
    cursor_ = 0;
  }
  return bodies;
}

}  // namespace quarn
