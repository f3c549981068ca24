#include "UTF8Sanitizer.h"

namespace quarn::terminal {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the sequence the byte starts; 0 for a byte that starts none.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

struct ByteRange {
  unsigned char low;
  unsigned char high;
};

// Where the byte after the lead may lie, so that no sequence is overlong, a surrogate or past
// U+10FFFF; every later byte lies in 80..BF.
ByteRange secondByteRange(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Appends what can be passed on; answers the length of the unfinished sequence at the end.
size_t sanitize(std::string_view bytes, std::string& out) {
  const size_t count = bytes.size();
  size_t at = 0;
  while (at < count) {
    const size_t run = at;
    while (at < count && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    out.append(bytes.substr(run, at - run));
    if (at == count) break;

    const auto lead = static_cast<unsigned char>(bytes[at]);
    const int length = sequenceLength(lead);
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    int matched = 1;
    ByteRange allowed = secondByteRange(lead);
    while (matched < length && at + size_t(matched) < count) {
      const auto next = static_cast<unsigned char>(bytes[at + size_t(matched)]);
      if (next < allowed.low || next > allowed.high) break;
      allowed = {0x80, 0xBF};
      ++matched;
    }
    if (matched < length && at + size_t(matched) == count) return count - at;
    if (matched < length) {
      out += kReplacement;
    } else if (lead == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0) {
      // A C1 control.
      out += kReplacement;
    } else {
      out.append(bytes.substr(at, size_t(length)));
    }
    at += size_t(matched);
  }
  return 0;
}

}  // namespace

void UTF8Sanitizer::feed(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    bytes = joined;
  }
  const size_t unfinished = sanitize(bytes, out);
  pending_ = std::string(bytes.substr(bytes.size() - unfinished));
}

void UTF8Sanitizer::finish(std::string& out) {
  if (!pending_.empty()) out += kReplacement;
  pending_.clear();
}

}  // namespace quarn::terminal
