#pragma once
// One row of a quick pick: its main text, the secondary text shown on the right (a relative path,
// "Line 12") and what choosing it does.
#include <functional>
#include <string>

namespace quarn {

struct PaletteRow {
  std::string title;
  std::string hint;
  std::function<void()> run;
};

}  // namespace quarn
