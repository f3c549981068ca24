#pragma once
// An outline forest as one column of rows in reading order (the go-to-symbol list, the assistant's
// outline), each row's depth shown by two spaces per level before its label.
#include <cstdint>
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

// Pre-order: every entry is followed by its descendants, then by its next sibling. Kinds and
// selection ranges are not carried over.
std::vector<FlatSymbol> flatten(const OutlineForest& nodes, int64_t depth = 0);

}  // namespace FlatOutline

}  // namespace quarn
