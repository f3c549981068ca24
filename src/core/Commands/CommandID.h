#pragma once
// The identifier by which menus, key chords, the palette and the ribbon find a command: an area and
// a name joined by a dot ("file.save"). The form is a convention only; any string is accepted.
#include <functional>
#include <string>

namespace quarn {

struct CommandID {
  CommandID() = default;
  CommandID(const char* rawValue) : rawValue(rawValue) {}  // NOLINT: literals read as identifiers
  explicit CommandID(std::string rawValue) : rawValue(std::move(rawValue)) {}

  bool operator==(const CommandID&) const = default;
  auto operator<=>(const CommandID&) const = default;

  std::string rawValue;
};

}  // namespace quarn

template <>
struct std::hash<quarn::CommandID> {
  size_t operator()(const quarn::CommandID& id) const noexcept { return std::hash<std::string>{}(id.rawValue); }
};
