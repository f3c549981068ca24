#pragma once
// A colour as the theme names it: a fixed sRGB value, one of the system's colours, or a named
// dynamic colour with a light and a dark variant. Nothing is resolved until a view asks for the
// colour under an appearance, so one palette serves both appearances and follows the system when
// it switches. Copies share their contents, so a palette is cheap to copy and to compare.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Color/SRGBAColor.h"

namespace quarn {

enum class Appearance { light, dark };

std::string_view toString(Appearance appearance);

// The system's semantic and accent colours. The interface takes the semantic ones from the live
// widget palette; the accents, and everything when no widget palette is at hand, come from
// referenceSystemColor().
enum class SystemColor {
  text,
  textBackground,
  windowBackground,
  separator,
  selectedTextBackground,
  label,
  secondaryLabel,
  tertiaryLabel,
  controlText,
  link,
  blue,
  orange,
  green,
  pink,
  purple,
  teal,
  yellow,
  red,
  gray,
};

// Fixed light and dark values of every system colour.
SRGBAColor referenceSystemColor(SystemColor color, Appearance appearance);

// Answers a system colour under an appearance.
using SystemColorSource = std::function<SRGBAColor(SystemColor, Appearance)>;

class ThemeColor {
 public:
  enum class Kind { fixed, system, dynamic };

  // Opaque black.
  ThemeColor();

  static ThemeColor srgb(SRGBAColor color);
  static ThemeColor srgb(double red, double green, double blue, double alpha = 1);
  // Six hexadecimal digits after an optional "#"; anything else (three or eight digits, white
  // space, other characters) gives opaque magenta, so a bad value shows on screen.
  static ThemeColor hex(std::string_view text);
  static ThemeColor system(SystemColor color);
  // The dark variant under the dark appearance, the light one otherwise. The name is the colour's
  // identity only ("hc.keyword", "custom.textColor"); it is never parsed.
  static ThemeColor dynamic(std::string name, ThemeColor light, ThemeColor dark);

  // The same colour with its alpha replaced.
  ThemeColor withAlpha(double alpha) const;

  Kind kind() const;
  // The name of a dynamic colour; empty for the others.
  const std::string& name() const;
  std::optional<SystemColor> systemColor() const;
  std::optional<double> alphaOverride() const;
  // The colour that stands for this one under the appearance: for a dynamic colour its variant
  // (carrying this colour's alpha override), for any other colour itself.
  ThemeColor variant(Appearance appearance) const;

  SRGBAColor resolved(Appearance appearance, const SystemColorSource& system = referenceSystemColor) const;

  // Same kind and contents (variants compared the same way); copies are always equal.
  friend bool operator==(const ThemeColor& a, const ThemeColor& b);

 private:
  struct Node;
  explicit ThemeColor(std::shared_ptr<const Node> node);
  static bool sameNode(const std::shared_ptr<const Node>& a, const std::shared_ptr<const Node>& b);
  std::shared_ptr<const Node> node_;
};

}  // namespace quarn
