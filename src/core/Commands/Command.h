#pragma once
// A user action as a value: its identifier, texts, default chord, place in the menu bar and four
// closures. Nothing in a command is evaluated when it is made or registered; each reader (menus,
// key dispatch, the palette, the ribbon) calls the closures it needs at the moment it needs them,
// so a command always acts on what is current then. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandID.h"
#include "Commands/KeyChord.h"

namespace quarn {

// Every field has an initialiser so that commands can be written with designated initialisers.
struct Command {
  CommandID id{};
  // Shown in menus, the palette, the context menu and ribbon tooltips unless dynamicTitle is set.
  std::string title{};
  // The palette row's second text; without one the palette shows the command's category.
  std::optional<std::string> subtitle{};
  // Bound when the keymap is built, before the keymap files are applied.
  std::optional<KeyChord> defaultChord{};
  // A top-level menu title, then nested submenu titles; none or empty: in no menu.
  std::optional<std::vector<std::string>> menuPath{};
  // Items of a menu are ordered by section, with a separator where the section changes.
  int64_t menuSection = 0;
  std::function<bool()> isEnabled = [] { return true; };
  // Toggles only: whether the command's state is on.
  std::function<bool()> isOn{};
  // Replaces `title` wherever it is evaluated.
  std::function<std::string()> dynamicTitle{};
  // The ribbon button's icon; without one the ribbon's own table decides.
  std::optional<std::string> symbolName{};
  std::function<void()> run = [] {};
  // Runs at once even while the user's earlier input waits for the window's document (a save
  // counts the file it wrote): it only opens something (a prompt, a picker, a panel, another tab),
  // whose outcome then takes its own turn, or it must never wait (closing, quitting). Other
  // commands wait their turn (CommandRegistry::turn).
  bool runsAtOnce = false;

  // The title as shown now: the dynamic title when there is one.
  std::string currentTitle() const { return dynamicTitle ? dynamicTitle() : title; }
};

}  // namespace quarn
