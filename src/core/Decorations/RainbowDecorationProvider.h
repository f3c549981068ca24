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
  bool stringStateAtWindowStart(int64_t offset);

  // Reused between requests.
  std::vector<uint8_t> lookback_;
};

}  // namespace quarn
