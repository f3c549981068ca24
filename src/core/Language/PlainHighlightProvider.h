#pragma once
// The provider for documents without highlighting: no spans, ever.
#include "Language/HighlightProvider.h"

namespace quarn {

class PlainHighlightProvider final : public HighlightProvider {
 public:
  std::vector<HighlightSpan> spans(ByteRange) override { return {}; }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}
};

}  // namespace quarn
