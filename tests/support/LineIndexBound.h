#pragma once
// A smaller memory bound for the line indexes of the process while it exists, so a test reaches it
// with a few blocks of starts.
#include <cstddef>

#include "Model/LineStartBlocks.h"

namespace quarn::test {

class LineIndexBound {
 public:
  // A bound of this many blocks of the usual size (fractions allowed).
  explicit LineIndexBound(double blocks) { LineStartBlocks::setMemoryBoundForTesting(size_t(blocks * double(blockBytes()))); }
  ~LineIndexBound() { LineStartBlocks::setMemoryBoundForTesting(0); }
  LineIndexBound(const LineIndexBound&) = delete;
  LineIndexBound& operator=(const LineIndexBound&) = delete;

  // What one block of the usual size takes.
  static size_t blockBytes() {
    LineStartBlocks one;
    return one.push_back(0) ? one.allocatedBytes() : 0;
  }
  static size_t blockLines() { return LineStartBlocks().blockLines(); }
};

}  // namespace quarn::test
