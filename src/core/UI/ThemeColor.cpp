/*
 * Holds each colour as a shared pointer to a node that is no longer changed once a colour wraps
 * it. The factories build new nodes, and changing the alpha copies the node, so other holders of
 * the old one are unaffected. Resolving walks from a dynamic node down to a fixed or system
 * colour, then applies alpha overrides on the way back up, so the outermost one wins. Equality
 * walks the same structure without resolving anything.
 */
#include "UI/ThemeColor.h"

#include <charconv>

namespace quarn {

// The kind decides which fields count: rgba for fixed, system for system, and name, light and dark
// for dynamic. The alpha applies to all three kinds, and leaving it unset keeps the alpha of the
// colour underneath.
struct ThemeColor::Node {
  Kind kind = Kind::fixed;
  SRGBAColor rgba{};
  SystemColor system = SystemColor::text;
  std::optional<double> alpha;
  std::string name;
  std::shared_ptr<const Node> light;
  std::shared_ptr<const Node> dark;
};

std::string_view toString(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

namespace {

// Unpacks 0xRRGGBB by shifting and masking: 0xff9f0a gives 255, 159 and 10, each divided by 255.
constexpr SRGBAColor rgb(unsigned value, double alpha = 1) {
  return {double((value >> 16) & 255) / 255, double((value >> 8) & 255) / 255, double(value & 255) / 255, alpha};
}

}  // namespace

SRGBAColor referenceSystemColor(SystemColor color, Appearance appearance) {
  bool dark = appearance == Appearance::dark;
  switch (color) {
    case SystemColor::text: return dark ? rgb(0xffffff) : rgb(0x000000);
    case SystemColor::textBackground: return dark ? rgb(0x1e1e1e) : rgb(0xffffff);
    case SystemColor::windowBackground: return dark ? rgb(0x323232) : rgb(0xececec);
    case SystemColor::separator: return dark ? rgb(0xffffff, 0.1) : rgb(0x000000, 0.1);
    case SystemColor::selectedTextBackground: return dark ? rgb(0x3f638b) : rgb(0xb3d7ff);
    case SystemColor::label: return dark ? rgb(0xffffff, 0.85) : rgb(0x000000, 0.85);
    case SystemColor::secondaryLabel: return dark ? rgb(0xffffff, 0.55) : rgb(0x000000, 0.5);
    case SystemColor::tertiaryLabel: return dark ? rgb(0xffffff, 0.25) : rgb(0x000000, 0.26);
    case SystemColor::controlText: return dark ? rgb(0xffffff, 0.85) : rgb(0x000000, 0.85);
    case SystemColor::link: return dark ? rgb(0x419cff) : rgb(0x0068da);
    case SystemColor::blue: return dark ? rgb(0x0a84ff) : rgb(0x007aff);
    case SystemColor::orange: return dark ? rgb(0xff9f0a) : rgb(0xff9500);
    case SystemColor::green: return dark ? rgb(0x32d74b) : rgb(0x28cd41);
    case SystemColor::pink: return dark ? rgb(0xff375f) : rgb(0xff2d55);
    case SystemColor::purple: return dark ? rgb(0xbf5af2) : rgb(0xaf52de);
    case SystemColor::teal: return dark ? rgb(0x40c8e0) : rgb(0x30b0c7);
    case SystemColor::yellow: return dark ? rgb(0xffd60a) : rgb(0xffcc00);
    case SystemColor::red: return dark ? rgb(0xff453a) : rgb(0xff3b30);
    case SystemColor::gray: return dark ? rgb(0x98989d) : rgb(0x8e8e93);
  }
  // Opaque magenta for a value that none of the cases names, the same signal hex() gives for
  // unreadable text.
  return rgb(0xff00ff);
}

ThemeColor::ThemeColor() : ThemeColor(srgb(0, 0, 0, 1)) {}

// The methods dereference the node unchecked, so it must not be null. A moved-from colour has lost
// its node and may only be assigned to or destroyed.
ThemeColor::ThemeColor(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

ThemeColor ThemeColor::srgb(SRGBAColor color) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::fixed;
  node->rgba = color;
  return ThemeColor(std::move(node));
}

ThemeColor ThemeColor::srgb(double red, double green, double blue, double alpha) {
  return srgb(SRGBAColor{red, green, blue, alpha});
}

ThemeColor ThemeColor::hex(std::string_view text) {
  // Only one "#" is dropped, so "##12345" keeps its second one and fails the digit test.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  unsigned value = 0;
  // The characters are checked first because std::from_chars stops quietly at the first one it
  // can't read: "12zz34" would otherwise pass as 0x12.
  bool digitsOnly = text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  if (digitsOnly) {
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return srgb(rgb(value));
  }
  return srgb(1, 0, 1, 1);
}

ThemeColor ThemeColor::system(SystemColor color) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::system;
  node->system = color;
  return ThemeColor(std::move(node));
}

ThemeColor ThemeColor::dynamic(std::string name, ThemeColor light, ThemeColor dark) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::dynamic;
  node->name = std::move(name);
  // The variants were passed by value, so taking their nodes empties only these parameters, not a
  // colour the caller copied in.
  node->light = std::move(light.node_);
  node->dark = std::move(dark.node_);
  return ThemeColor(std::move(node));
}

ThemeColor ThemeColor::withAlpha(double alpha) const {
  // The copy is shallow: a dynamic colour's variants stay shared. A new alpha replaces an earlier
  // override rather than multiplying it, so 0.5 followed by 0.2 gives 0.2.
  auto node = std::make_shared<Node>(*node_);
  node->alpha = alpha;
  return ThemeColor(std::move(node));
}

ThemeColor::Kind ThemeColor::kind() const { return node_->kind; }

const std::string& ThemeColor::name() const { return node_->name; }

std::optional<SystemColor> ThemeColor::systemColor() const {
  if (node_->kind != Kind::system) return std::nullopt;
  return node_->system;
}

std::optional<double> ThemeColor::alphaOverride() const { return node_->alpha; }

// Goes down one level only, so a variant that is itself dynamic comes back still dynamic. Without
// an override here, the variant keeps its own.
ThemeColor ThemeColor::variant(Appearance appearance) const {
  if (node_->kind != Kind::dynamic) return *this;
  ThemeColor chosen(appearance == Appearance::dark ? node_->dark : node_->light);
  return node_->alpha ? chosen.withAlpha(*node_->alpha) : chosen;
}

SRGBAColor ThemeColor::resolved(Appearance appearance, const SystemColorSource& system) const {
  SRGBAColor color;
  switch (node_->kind) {
    case Kind::fixed: color = node_->rgba; break;
    case Kind::system:
      // An empty source falls back to the reference values, as calling an empty std::function
      // would throw.
      color = system ? system(node_->system, appearance) : referenceSystemColor(node_->system, appearance);
      break;
    case Kind::dynamic:
      color = ThemeColor(appearance == Appearance::dark ? node_->dark : node_->light).resolved(appearance, system);
      break;
  }
  // Applied after the switch so that it replaces whatever alpha came from below: the light
  // tertiary label at 0.26 with an override of 0.18 resolves to 0.18.
  if (node_->alpha) color.alpha = *node_->alpha;
  return color;
}

bool ThemeColor::sameNode(const std::shared_ptr<const Node>& a, const std::shared_ptr<const Node>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // An unset alpha differs from any set one, so an opaque fixed colour and the same colour with an
  // override of 1 compare unequal although they resolve alike.
  if (a->kind != b->kind || a->alpha != b->alpha) return false;
  switch (a->kind) {
    case Kind::fixed: return a->rgba == b->rgba;
    case Kind::system: return a->system == b->system;
    case Kind::dynamic: return a->name == b->name && sameNode(a->light, b->light) && sameNode(a->dark, b->dark);
  }
  return false;
}

bool operator==(const ThemeColor& a, const ThemeColor& b) { return ThemeColor::sameNode(a.node_, b.node_); }

}  // namespace quarn
