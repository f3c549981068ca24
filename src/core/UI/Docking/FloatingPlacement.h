#pragma once
// Where a floating panel's window opens: where it was kept, else centred on the window the panel
// came from. A spot whose corner or centre lies within one step of those of a floating window
// already open is taken: the new window moves a step down and to the right until it finds a free
// one, so panels floated one after another cascade instead of hiding each other. The answer always
// lies on the screen's available area, no larger than it unless the window's minimum size says so
// (WindowFrame::fittedInto); a cascade that reaches its edge starts again at the area's top left
// corner.
#include <vector>

#include "UI/WindowFrame.h"

namespace quarn::FloatingPlacement {

inline constexpr int kStep = 28;

// `wanted` is the kept or centred frame, `screen` the available area of its screen and `open` the
// frames of the floating windows shown now; the window never shows smaller than its minimum.
WindowFrame place(WindowFrame wanted, const WindowFrame& screen, const std::vector<WindowFrame>& open,
                  int minimumWidth = 0, int minimumHeight = 0);

}  // namespace quarn::FloatingPlacement
