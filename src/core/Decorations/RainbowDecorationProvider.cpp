#include "Decorations/RainbowDecorationProvider.h"

#include <algorithm>
#include <cstring>

#include "Decorations/DecorationWindow.h"

namespace quarn {

namespace {

// Whether the scan is inside a JSON string.
struct StringState {
  bool inString = false;
  bool escaped = false;

  // False for a byte outside a string, which the caller then looks at.
  bool consume(uint8_t byte) {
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
};

constexpr int64_t kLookbackPieceBytes = 16'384;

}  // namespace

bool RainbowDecorationProvider::stringStateAtWindowStart(int64_t offset) {
  if (offset <= 0) return false;
  const int64_t lookStart = std::max<int64_t>(0, offset - kLookbackBytes);
  // Read backwards until the last line feed, so a document of short lines costs one short read.
  if (lookback_.size() < size_t(offset - lookStart)) lookback_.resize(size_t(offset - lookStart));
  uint8_t* bytes = lookback_.data();
  int64_t scanFrom = lookStart;
  for (int64_t end = offset; end > lookStart;) {
    const int64_t begin = std::max(lookStart, end - kLookbackPieceBytes);
    uint8_t* piece = bytes + (begin - lookStart);
    if (reader->read(begin, {piece, size_t(end - begin)}) != end - begin) return false;
    if (auto* feed = static_cast<uint8_t*>(::memrchr(piece, '\n', size_t(end - begin)))) {
      scanFrom = begin + (feed - piece) + 1;
      break;
    }
    end = begin;
  }
  StringState state;
  for (int64_t p = scanFrom; p < offset; ++p) state.consume(bytes[size_t(p - lookStart)]);
  return state.inString;
}

std::vector<Decoration> RainbowDecorationProvider::decorations(ByteRange in) {
  const std::shared_ptr<StructureProvider> provider = structure.lock();
  if (!provider) return {};
  const DecorationWindow window = DecorationWindow::read(*reader, in);
  if (window.bytes.empty()) return {};

  StringState state{stringStateAtWindowStart(window.start), false};
  int64_t depth = provider->containerDepth(window.start);
  // The depth at an opening bracket counts the container that bracket opens; the bracket itself
  // belongs to the level outside it, as its closing partner does.
  const uint8_t first = window.bytes.front();
  if (!state.inString && depth > 0 && (first == '{' || first == '[')) {
    const std::vector<StructureNode> around = provider->ancestors(window.start);
    if (!around.empty() && around.back().byteRange.lower == window.start) --depth;
  }
  depth = std::max<int64_t>(depth, 0);

  std::vector<Decoration> out;
  for (size_t i = 0; i < window.bytes.size(); ++i) {
    const uint8_t byte = window.bytes[i];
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
