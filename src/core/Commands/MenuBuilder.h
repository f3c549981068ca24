#pragma once
// The command menus of the menu bar as data, made from the registered commands rather than written
// by hand: one top-level menu per first menu-path element, submenus for the further elements
// (shared by every command with the same path), items ordered by section and then by registration,
// one separator where the section changes. The interface turns the result into its menus.
#include <optional>
#include <string>
#include <vector>

#include "Commands/Command.h"
#include "Commands/Keymap.h"

namespace quarn {

// Every field has an initialiser so that items can be written with designated initialisers.
struct CommandMenuItem {
  enum class Kind { command, submenu, separator };

  Kind kind = Kind::command;
  // The command's static title (a dynamic one is applied when the menu opens) or the submenu's.
  std::string title{};
  CommandID command{};                   // command items only
  std::optional<KeyChord> chord{};       // command items only: the keymap's chord for the command
  std::vector<CommandMenuItem> items{};  // submenus only

  static CommandMenuItem separator() { return {.kind = Kind::separator}; }

  bool operator==(const CommandMenuItem&) const = default;
};

namespace MenuBuilder {

// One menu (a submenu item) per top-level title that has commands: listed titles in the order
// given, the others after them in the order they first appear. Commands without a menu path have no
// item. A menu never starts or ends with a separator; a submenu sits in the section of its
// lowest-section item, after the direct items of that section.
std::vector<CommandMenuItem> commandMenus(const std::vector<Command>& commands, const Keymap& keymap,
                                          const std::vector<std::string>& order);

// The item of one command with its static title and its chord.
CommandMenuItem item(const Command& command, const Keymap& keymap);

}  // namespace MenuBuilder

}  // namespace quarn
