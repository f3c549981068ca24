/*
 * Turns bytes into base64 text and back, through one alphabet table and its inverse. Encoding
 * grows the output once and fills it in place, four characters for three bytes. decode checks and
 * decodes a whole text, and decodeIgnoringUnknown filters first and hands it the rest.
 * StreamDecoder holds back the last characters it has seen, at most four, since padding may stand
 * only at the end of the text: feed passes earlier groups to group, and finish gives the held one
 * to decode.
 */
#include "Encoding/Base64.h"

#include <algorithm>
#include <array>

namespace quarn::Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet map to -1, and so does "=", which makes padding in a wrong place
// fail like a foreign character.
constexpr std::array<int8_t, 256> makeReverse() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[uint8_t(kAlphabet[i])] = int8_t(i);
  return table;
}
constexpr std::array<int8_t, 256> kReverse = makeReverse();

}  // namespace

void append(std::string& out, std::span<const uint8_t> bytes) {
  size_t start = out.size();
  out.resize(start + size_t(encodedLength(bytes.size())));
  char* p = out.data() + start;
  const uint8_t* in = bytes.data();
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = kAlphabet[(v >> 6) & 63];
    p[3] = kAlphabet[v & 63];
    p += 4;
  }
  // One or two bytes are left. The byte 4D alone gives v = 4D0000, whose top two sextets are 19
  // and 16, so the text is "TQ==".
  if (size_t rest = n - i) {
    uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    p[3] = '=';
  }
}

std::string encode(std::span<const uint8_t> bytes) {
  std::string out;
  append(out, bytes);
  return out;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padded places count as zero digits and only shorten the output: "TQ==" has valid = 2 and
    // yields the single byte 4D.
    size_t valid = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int8_t d = k < valid ? kReverse[uint8_t(text[i + k])] : 0;
      if (d < 0) return std::nullopt;
      v = v << 6 | uint32_t(d);
    }
    out.push_back(uint8_t(v >> 16));
    if (valid > 2) out.push_back(uint8_t(v >> 8));
    if (valid > 3) out.push_back(uint8_t(v));
  }
  return out;
}

std::optional<Bytes> decodeIgnoringUnknown(std::string_view text) {
  std::string known;
  known.reserve(text.size());
  for (char c : text) {
    if (kReverse[uint8_t(c)] >= 0 || c == '=') known.push_back(c);
  }
  return decode(known);
}

void StreamDecoder::group(const char* text) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int8_t d = kReverse[uint8_t(text[k])];
    if (d < 0) {
      valid_ = false;
      return;
    }
    v = v << 6 | uint32_t(d);
  }
  produced_ += 3;
  if (!out_) return;
  out_->push_back(uint8_t(v >> 16));
  out_->push_back(uint8_t(v >> 8));
  out_->push_back(uint8_t(v));
}

void StreamDecoder::feed(std::string_view piece) {
  if (!valid_) return;
  // The group held back is made whole first; once more follows it, it was not the last.
  if (held_ > 0) {
    const size_t taken = std::min(piece.size(), 4 - held_);
    std::copy_n(piece.data(), taken, pending_ + held_);
    held_ += taken;
    piece.remove_prefix(taken);
    if (piece.empty()) return;
    group(pending_);
    held_ = 0;
  }
  // More than four, not at least four: a group that ends the piece may be the last and carry
  // padding, so it is held.
  while (piece.size() > 4 && valid_) {
    group(piece.data());
    piece.remove_prefix(4);
  }
  if (!valid_) return;
  std::copy(piece.begin(), piece.end(), pending_);
  held_ = piece.size();
}

bool StreamDecoder::finish() {
  // One to three characters left over mean a length that is no multiple of four.
  if (!valid_ || (held_ != 0 && held_ != 4)) return false;
  if (held_ == 0) return true;
  std::optional<Bytes> last = decode(std::string_view(pending_, 4));
  if (!last) return false;
  produced_ += last->size();
  if (out_) out_->insert(out_->end(), last->begin(), last->end());
  held_ = 0;
  return true;
}

}  // namespace quarn::Base64
