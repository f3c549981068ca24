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

// Whether a scan from outside a string ends inside one. Only quotes matter, and a quote inside a
// string is escaped exactly when an odd run of backslashes stands before it, so the scan jumps
// from quote to quote.
bool endsInString(const uint8_t* begin, const uint8_t* end) {
  bool inString = false;
  const uint8_t* opened = begin;
  for (const uint8_t* at = begin; at < end;) {
    auto* quote = static_cast<const uint8_t*>(std::memchr(at, '"', size_t(end - at)));
    if (!quote) break;
    if (inString) {
      const uint8_t* run = quote;
      while (run > opened && run[-1] == '\\') --run;
      if ((quote - run) % 2 == 0) inString = false;
    } else {
      inString = true;
      opened = quote + 1;
    }
    at = quote + 1;
  }
  return inString;
}

// The lookback is read backwards in growing pieces: a row of a document with short lines finds its
// line feed in the first.
constexpr int64_t kFirstLookbackPiece = 256;
constexpr int64_t kLargestLookbackPiece = 65'536;

}  // namespace

bool RainbowDecorationProvider::stringStateAtWindowStart(int64_t offset) {
  if (offset <= 0) return false;
  const int64_t lookStart = std::max<int64_t>(0, offset - kLookbackBytes);
  if (lookback_.size() < size_t(offset - lookStart)) lookback_.resize(size_t(offset - lookStart));
  uint8_t* bytes = lookback_.data();
  int64_t scanFrom = lookStart;
  int64_t piece = kFirstLookbackPiece;
  for (int64_t end = offset; end > lookStart; piece = std::min(piece * 4, kLargestLookbackPiece)) {
    const int64_t begin = std::max(lookStart, end - piece);
    uint8_t* read = bytes + (begin - lookStart);
    if (reader->read(begin, {read, size_t(end - begin)}) != end - begin) return false;
    if (auto* feed = static_cast<uint8_t*>(::memrchr(read, '\n', size_t(end - begin)))) {
      scanFrom = begin + (feed - read) + 1;
      break;
    }
    end = begin;
  }
  return endsInString(bytes + (scanFrom - lookStart), bytes + (offset - lookStart));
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
