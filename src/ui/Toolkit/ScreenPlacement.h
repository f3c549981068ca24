#pragma once
// Kept window frames placed on the screens of this run: a frame kept on a wider desk or on a screen
// that is gone must not open a window out of sight, nor one larger than any screen (its backing
// store would take gigabytes). Main thread.
#include <QRect>
#include <optional>

#include "UI/WindowFrame.h"

namespace quarn::ScreenPlacement {

// The kept frame on the screen that holds its centre, no larger than the screen's available area
// (WindowFrame::placedOn); nothing when no screen holds its centre.
std::optional<QRect> placed(const WindowFrame& kept);

}  // namespace quarn::ScreenPlacement
