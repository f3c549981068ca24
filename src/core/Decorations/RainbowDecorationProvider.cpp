#include "Decorations/RainbowDecorationProvider.h"

#include <algorithm>
#include <cstring>

#include "Decorations/DecorationWindow.h"

namespace quarn {

namespace {

// The number of quotes in the bytes, eight at a time.
size_t quoteCount(const uint8_t* at, const uint8_t* end) {
  constexpr uint64_t kOnes = 0x0101'0101'0101'0101;
  constexpr uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7F;
  size_t count = 0;
  for (; end - at >= 8; at += 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    const uint64_t x = word ^ (kOnes * '"');
    // The high bit of every byte of x that is zero, and no other bit; the multiplication adds the
    // eight bits up in the top byte.
    const uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += size_t(((zeros >> 7) * kOnes) >> 56);
  }
  for (; at < end; ++at) count += *at == '"';
  return count;
}

// The lookback is read backwards in growing pieces: a row of a document with short lines finds its
// line feed in the first.
constexpr int64_t kFirstLookbackPiece = 256;
constexpr int64_t kLargestLookbackPiece = 262'144;

}  // namespace

bool RainbowDecorationProvider::StringState::consume(uint8_t byte) {
  if (!inString) {
    if (byte == '"') {
      inString = true;
      return true;
    }
    return false;
  }
  if (escaped) {
    escaped = false;
  } else if (byte == '"') {
    inString = false;
  } else if (byte == '\\') {
    escaped = true;
  }
  return true;
}

// Between backslashes only the parity of the quotes matters; a backslash inside a string hides the
// byte after it.
RainbowDecorationProvider::StringState RainbowDecorationProvider::stateAfter(const uint8_t* at, const uint8_t* end) {
  StringState state;
  while (at < end) {
    const auto* slash = static_cast<const uint8_t*>(std::memchr(at, '\\', size_t(end - at)));
    if ((quoteCount(at, slash ? slash : end) & 1) != 0) state.inString = !state.inString;
    if (!slash) break;
    at = slash + 1;
    if (state.inString) {
      if (at == end) state.escaped = true;
      ++at;
    }
  }
  return state;
}

RainbowDecorationProvider::StringState RainbowDecorationProvider::stringStateAtWindowStart(int64_t offset) {
  if (offset <= 0) return {};
  const int64_t lookStart = std::max<int64_t>(0, offset - kLookbackBytes);
  if (lookback_.size() < size_t(offset - lookStart)) lookback_.resize(size_t(offset - lookStart));
  uint8_t* bytes = lookback_.data();
  int64_t scanFrom = lookStart;
  int64_t piece = kFirstLookbackPiece;
  for (int64_t end = offset; end > lookStart; piece = std::min(piece * 4, kLargestLookbackPiece)) {
    const int64_t begin = std::max(lookStart, end - piece);
    uint8_t* read = bytes + (begin - lookStart);
    if (reader->read(begin, {read, size_t(end - begin)}) != end - begin) return {};
    if (auto* feed = static_cast<uint8_t*>(::memrchr(read, '\n', size_t(end - begin)))) {
      scanFrom = begin + (feed - read) + 1;
      break;
    }
    end = begin;
  }
  return stateAfter(bytes + (scanFrom - lookStart), bytes + (offset - lookStart));
}

std::vector<Decoration> RainbowDecorationProvider::decorations(ByteRange in) {
  const std::shared_ptr<StructureProvider> provider = structure.lock();
  if (!provider) return {};
  const DecorationWindow window = DecorationWindow::read(*reader, in);
  // A window without brackets has nothing to colour, whatever the state before it.
  const auto isBracket = [](uint8_t byte) { return byte == '{' || byte == '[' || byte == '}' || byte == ']'; };
  if (std::none_of(window.bytes().begin(), window.bytes().end(), isBracket)) return {};

  // Carried over whole: a window that starts just after a backslash inside a string begins with an
  // escaped byte.
  StringState state = stringStateAtWindowStart(window.start);
  int64_t depth = provider->containerDepth(window.start);
  // The depth at an opening bracket counts the container that bracket opens; the bracket itself
  // belongs to the level outside it, as its closing partner does.
  const uint8_t first = window.bytes().front();
  if (!state.inString && depth > 0 && (first == '{' || first == '[')) {
    const std::vector<StructureNode> around = provider->ancestors(window.start);
    if (!around.empty() && around.back().byteRange.lower == window.start) --depth;
  }
  depth = std::max<int64_t>(depth, 0);

  std::vector<Decoration> out;
  for (size_t i = 0; i < window.bytes().size(); ++i) {
    const uint8_t byte = window.bytes()[i];
    if (state.consume(byte)) continue;
    const int64_t p = window.start + int64_t(i);
    if (byte == '{' || byte == '[') {
      out.push_back({{p, p + 1}, Decoration::Style::textColor(DecorationColor::nesting(depth))});
      ++depth;
    } else if (byte == '}' || byte == ']') {
      depth = std::max<int64_t>(depth - 1, 0);
      out.push_back({{p, p + 1}, Decoration::Style::textColor(DecorationColor::nesting(depth))});
    }
  }
  return out;
}

}  // namespace quarn
