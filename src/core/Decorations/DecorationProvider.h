#pragma once
// A source of decorations for the drawing code. Providers look only at a bounded window from the
// start of the asked range, so callers ask per visible subrange, never for the whole document.
// Main thread only.
#include <functional>
#include <vector>

#include "Decorations/Decoration.h"
#include "Model/ByteRange.h"

namespace quarn {

class DecorationProvider {
 public:
  virtual ~DecorationProvider() = default;

  virtual std::vector<Decoration> decorations(ByteRange in) = 0;

  // Through it a provider asks for a redraw when its output changes without an edit.
  const std::function<void()>& didInvalidate() const { return didInvalidate_; }
  virtual void setDidInvalidate(std::function<void()> callback) { didInvalidate_ = std::move(callback); }

 protected:
  std::function<void()> didInvalidate_;
};

}  // namespace quarn
