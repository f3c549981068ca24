#include "UI/WindowFrame.h"

#include "platform/DefaultsStore.h"

namespace quarn {

std::optional<WindowFrame> WindowFrame::saved(const DefaultsStore& defaults, std::string_view name) {
  std::optional<nlohmann::json> frame = defaults.value(name);
  if (!frame || !frame->is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<int> {
    auto found = frame->find(key);
    if (found == frame->end() || !found->is_number_integer()) return std::nullopt;
    return int(found->get<int64_t>());
  };
  auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return WindowFrame{*x, *y, *width, *height};
}

void WindowFrame::keep(DefaultsStore& defaults, std::string_view name) const {
  defaults.set(name, {{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

}  // namespace quarn
