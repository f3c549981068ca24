#pragma once
// Bracket colours of a JSON document by nesting depth: every "{", "[", "}" and "]" outside a string
// gets the nesting colour of its level, a matched pair sharing one. Only a bounded window is read:
// the depth at its start comes from the document's structure and whether it starts inside a string
// from the bytes since the last line feed before it (JSON strings do not span lines).
#include <cstdint>
#include <memory>
#include <vector>

#include "Decorations/DecorationProvider.h"
#include "Language/StructureProvider.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class RainbowDecorationProvider final : public DecorationProvider {
 public:
  // How far back the string state at a window's start is looked for.
  static constexpr int64_t kLookbackBytes = 262'144;

  RainbowDecorationProvider(std::shared_ptr<DocumentByteReader> reader, std::weak_ptr<StructureProvider> structure)
      : reader(std::move(reader)), structure(std::move(structure)) {}

  // One-byte decorations in byte order; nothing once the structure provider is gone.
  std::vector<Decoration> decorations(ByteRange in) override;

  const std::shared_ptr<DocumentByteReader> reader;
  const std::weak_ptr<StructureProvider> structure;

 private:
  // Whether the scan is inside a JSON string, and whether a backslash there hides the next byte.
  struct StringState {
    bool inString = false;
    bool escaped = false;

    // False for a byte outside a string, which the caller then looks at.
    bool consume(uint8_t byte);
  };

  // The state after the bytes, scanned from outside a string.
  static StringState stateAfter(const uint8_t* at, const uint8_t* end);
  // The state at the offset, from its line's start or at most the lookback before it.
  StringState stringStateAtWindowStart(int64_t offset);

  // Reused between requests.
  std::vector<uint8_t> lookback_;
};

}  // namespace quarn
