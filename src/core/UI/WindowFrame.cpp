#include "UI/WindowFrame.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/DefaultsStore.h"

namespace quarn {

std::optional<WindowFrame> WindowFrame::saved(const DefaultsStore& defaults, std::string_view name) {
  std::optional<nlohmann::json> frame = defaults.value(name);
  if (!frame || !frame->is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<int> {
    auto found = frame->find(key);
    if (found == frame->end() || !found->is_number_integer()) return std::nullopt;
    // A number past an int is no frame of any screen, not one to wrap onto this one.
    if (found->is_number_unsigned()) {
      const uint64_t value = found->get<uint64_t>();
      return value <= uint64_t(std::numeric_limits<int>::max()) ? std::optional<int>(int(value)) : std::nullopt;
    }
    const int64_t value = found->get<int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return int(value);
  };
  auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return WindowFrame{*x, *y, *width, *height};
}

std::optional<WindowFrame> WindowFrame::placedOn(const std::vector<WindowFrame>& screens, int minimumWidth,
                                                 int minimumHeight) const {
  // In 64 bits: a kept frame may hold any int, and its far edge must not wrap.
  const int64_t centreX = int64_t(x) + width / 2, centreY = int64_t(y) + height / 2;
  for (const WindowFrame& area : screens) {
    if (area.width <= 0 || area.height <= 0) continue;
    if (centreX < area.x || centreX >= int64_t(area.x) + area.width || centreY < area.y ||
        centreY >= int64_t(area.y) + area.height)
      continue;
    return fittedInto(area, minimumWidth, minimumHeight);
  }
  return std::nullopt;
}

WindowFrame WindowFrame::fittedInto(const WindowFrame& area, int minimumWidth, int minimumHeight) const {
  // Shrunk to the area where it is larger, but never below the minimum the window grows back to
  // once shown; then moved just far enough to lie wholly inside the area: without a window manager
  // the user has no other way to reach a title, menu or status bar left off the screen.
  WindowFrame placed{x, y, std::max(std::min(width, area.width), minimumWidth),
                     std::max(std::min(height, area.height), minimumHeight)};
  const auto inside = [](int64_t at, int64_t start, int64_t extent, int64_t size) {
    return int(std::max(start, std::min(at, start + extent - size)));
  };
  placed.x = inside(x, area.x, area.width, placed.width);
  placed.y = inside(y, area.y, area.height, placed.height);
  return placed;
}

void WindowFrame::keep(DefaultsStore& defaults, std::string_view name) const {
  defaults.set(name, {{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

}  // namespace quarn
