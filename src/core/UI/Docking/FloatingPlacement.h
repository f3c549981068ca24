#pragma once
// Where a floating panel's window opens: where it was kept, else centred on the window the panel
// came from. A spot whose corner or centre lies within one step of those of a floating window
// already open is taken: the new window moves a step down and to the right until it finds a free
// one, so panels floated one after another cascade instead of hiding each other. The answer always
// lies on the screen's available area; a cascade that reaches its edge starts again at the area's
// top left corner.
#include <vector>

#include "UI/WindowFrame.h"

namespace quarn::FloatingPlacement {

inline constexpr int kStep = 28;

// `wanted` is the kept or centred frame, `screen` the available area of its screen and `open` the
// frames of the floating windows shown now.
WindowFrame place(WindowFrame wanted, const WindowFrame& screen, const std::vector<WindowFrame>& open);

}  // namespace quarn::FloatingPlacement
