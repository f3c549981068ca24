#pragma once
// What the renderers ask for colour: the spans overlapping a byte range, answered from whatever
// state the provider has now (never waiting on background work), ordered by start. Spans may
// overlap each other and reach outside the range. All calls come on the main thread.
#include <functional>
#include <vector>

#include "Language/BufferEdit.h"
#include "Language/HighlightSpan.h"
#include "Model/ByteRange.h"

namespace quarn {

class HighlightProvider {
 public:
  virtual ~HighlightProvider() = default;
  virtual std::vector<HighlightSpan> spans(ByteRange in) = 0;
  // After each change the edit controller can describe; reload() when it cannot.
  virtual void didEdit(const BufferEdit& edit) = 0;
  virtual void reload() = 0;
  // Set by the window to redraw; the provider calls it, on the main thread, whenever the spans it
  // would return have changed.
  std::function<void()> didInvalidate;
};

}  // namespace quarn
