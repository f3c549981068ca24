#pragma once
// Kept window frames placed on the screens of this run: a frame kept on a wider desk or on a screen
// that is gone must not open a window out of sight, nor one larger than any screen (its backing
// store would take gigabytes), nor one whose minimum size grows it off the screen once shown.
// Main thread.
#include <QRect>
#include <optional>

#include "UI/WindowFrame.h"

class QWidget;

namespace quarn::ScreenPlacement {

// The kept frame on the screen that holds its centre, at least `minimum` and otherwise no larger
// than the screen's available area (WindowFrame::placedOn); nothing when no screen holds its centre.
std::optional<QRect> placed(const WindowFrame& kept, QSize minimum = {});

// The smallest size the window takes once shown: its own minimum, else its layout's.
QSize minimumSize(const QWidget& window);

// The window's frame at least its minimum size and wholly on the screen it is on
// (WindowFrame::fittedInto); its frame as it is without a screen.
QRect onItsScreen(const QWidget& window);

}  // namespace quarn::ScreenPlacement
