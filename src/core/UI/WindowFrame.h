#pragma once
// A window's frame as the defaults keep it under a name ("MainWindow", "QuarnDock.shell"): an
// object of integer "x", "y", "width" and "height".
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

class DefaultsStore;

struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;

  // The frame kept under the name, when it is an object of four integers with a positive size.
  static std::optional<WindowFrame> saved(const DefaultsStore& defaults, std::string_view name);
  void keep(DefaultsStore& defaults, std::string_view name) const;

  // Where this kept frame goes among the screens of this run (their available areas): on the one
  // that holds its centre, fitted into that area (fittedInto). Nothing when no screen holds its
  // centre (it was kept on a wider desk or on a screen that is gone): the caller's default frame
  // applies then.
  std::optional<WindowFrame> placedOn(const std::vector<WindowFrame>& screens, int minimumWidth = 0,
                                      int minimumHeight = 0) const;

  // This frame at the size the window will take, at least its minimum and otherwise no larger than
  // the area, moved no further than it takes to lie wholly inside the area; a minimum larger than
  // the area keeps the top left corner in it.
  WindowFrame fittedInto(const WindowFrame& area, int minimumWidth = 0, int minimumHeight = 0) const;
};

}  // namespace quarn
