#pragma once
// An outline forest as one column of rows in reading order (the go-to-symbol list, the assistant's
// outline), each row's depth shown by two spaces per level before its label, up to 32 levels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Language/StructureProvider.h"

namespace quarn {

struct FlatSymbol {
  std::string label;
  std::string displayLabel;
  int64_t byteOffset = 0;
  int64_t line = 0;

  friend bool operator==(const FlatSymbol&, const FlatSymbol&) = default;
};

namespace FlatOutline {

// Rows deeper than this are indented no further: labels would otherwise grow with the square of
// the depth (10,000 nested arrays made 95 MB of them).
inline constexpr int64_t kMaxIndentLevels = 32;

// Pre-order: every entry is followed by its descendants, then by its next sibling. Kinds and
// selection ranges are not carried over.
std::vector<FlatSymbol> flatten(const OutlineForest& nodes, int64_t depth = 0);

}  // namespace FlatOutline

// One provider's flattened outline, kept until the structure changes: questions asked on every
// keystroke (whether there are symbols to go to) do not walk the whole outline each time.
class FlatOutlineCache {
 public:
  // The provider's outline, flattened at the first question after it changed or another provider
  // took its place; empty without a provider.
  const std::vector<FlatSymbol>& symbols(const std::shared_ptr<StructureProvider>& provider);
  // The structure changed: the next question flattens it anew.
  void invalidate() { provider_.reset(); }

 private:
  std::weak_ptr<StructureProvider> provider_;
  std::vector<FlatSymbol> symbols_;
};

}  // namespace quarn
