#include "UI/Docking/FloatingPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace quarn::FloatingPlacement {

namespace {

bool fits(const WindowFrame& frame, const WindowFrame& screen) {
  return frame.x >= screen.x && frame.y >= screen.y && frame.x + frame.width <= screen.x + screen.width &&
         frame.y + frame.height <= screen.y + screen.height;
}

bool near(int ax, int ay, int bx, int by) { return std::abs(ax - bx) < kStep && std::abs(ay - by) < kStep; }

// Windows of different sizes centred on one window share their centres, not their corners.
bool taken(const WindowFrame& frame, const std::vector<WindowFrame>& open) {
  return std::any_of(open.begin(), open.end(), [&](const WindowFrame& other) {
    return near(frame.x, frame.y, other.x, other.y) ||
           near(frame.x + frame.width / 2, frame.y + frame.height / 2, other.x + other.width / 2,
                other.y + other.height / 2);
  });
}

}  // namespace

WindowFrame place(WindowFrame wanted, const WindowFrame& screen, const std::vector<WindowFrame>& open, int minimumWidth,
                  int minimumHeight) {
  WindowFrame frame = wanted.fittedInto(screen, minimumWidth, minimumHeight);
  // An open window lies near at most two spots of one run down the screen. The bound keeps a
  // screen too small to hold the windows apart from looping: the last spot tried will do there.
  for (size_t step = 0; step <= 2 * open.size() && taken(frame, open); ++step) {
    WindowFrame next = frame;
    next.x += kStep;
    next.y += kStep;
    frame = fits(next, screen) ? next : WindowFrame{screen.x, screen.y, frame.width, frame.height};
  }
  return frame;
}

}  // namespace quarn::FloatingPlacement
