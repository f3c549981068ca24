/*
 * Builds menu trees from commands and compares each as one line of text, so that order,
 * separators, nesting and chords are all checked together. The menus helper passes the commands, a
 * keymap and a fixed list of preferred menu names to commandMenus and prints what comes back.
 */
#include "Commands/MenuBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

// The path runs from the outermost menu inwards, so {"View", "Show as"} puts the item into a
// submenu of View.
Command inMenu(const char* id, std::vector<std::string> path, int64_t section, const char* chord = nullptr) {
  Command command{.id = id, .title = id, .menuPath = std::move(path), .menuSection = section};
  if (chord) command.defaultChord = KeyChord::parse(chord);
  return command;
}

// "Title[item, item ⌘S, |, Sub[item]]".
std::string printed(const std::vector<CommandMenuItem>& items) {
  std::string text;
  for (const CommandMenuItem& item : items) {
    if (!text.empty()) text += ", ";
    switch (item.kind) {
      case CommandMenuItem::Kind::separator: text += "|"; break;
      // Recursion prints a submenu by the same rules as a top menu, to whatever depth the path
      // has.
      case CommandMenuItem::Kind::submenu: text += item.title + "[" + printed(item.items) + "]"; break;
      case CommandMenuItem::Kind::command:
        text += item.title;
        // inMenu uses one text for id and title, so an id in brackets in a result means that the
        // item carries the wrong command or title.
        if (item.command.rawValue != item.title) text += "(" + item.command.rawValue + ")";
        if (item.chord) text += " " + item.chord->symbolicString();
        break;
    }
  }
  return text;
}

// Chords come from the keymap and not from the commands' defaults, so with the empty default
// keymap no item shows one.
std::string menus(const std::vector<Command>& commands, const Keymap& keymap = {}) {
  return printed(MenuBuilder::commandMenus(commands, keymap, {"File", "Edit", "View", "Code", "AI", "Help"}));
}

TEST(MenuBuilderTest, SectionsAreSeparatedOnceWhateverTheirNumbers) {
  struct Case {
    std::vector<Command> commands;
    std::string expected;
  };
  const Case cases[] = {
      {{inMenu("a", {"File"}, 0), inMenu("b", {"File"}, 0), inMenu("c", {"File"}, 2)}, "File[a, b, |, c]"},
      {{inMenu("a", {"File"}, 1), inMenu("b", {"File"}, 3)}, "File[a, |, b]"},
      // Registration order within a section, sections ascending whatever the order of registration.
      {{inMenu("z", {"File"}, 5), inMenu("y", {"File"}, 0), inMenu("x", {"File"}, 5), inMenu("w", {"File"}, 0)},
       "File[y, w, |, z, x]"},
      {{inMenu("a", {"File"}, -1), inMenu("b", {"File"}, 0)}, "File[a, |, b]"},
      {{inMenu("a", {"File"}, 4)}, "File[a]"},
      // Commands without a menu path have no item; no command, no menu.
      {{Command{.id = "x", .title = "x"}, Command{.id = "y", .title = "y", .menuPath = std::vector<std::string>{}}},
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(menus(c.commands), c.expected);
}

TEST(MenuBuilderTest, SubmenusAreSharedByPathAndPlacedByTheirLowestSection) {
  // Sections are sorted again inside a submenu: "Show as" holds 3, 1 and 3 and prints bytes, a
  // separator, then text and log as registered. In "Panels" both entries have section 2, and the
  // direct item terminal precedes the submenu Left although tree was registered earlier.
  const std::vector<Command> commands = {
      inMenu("text", {"View", "Show as"}, 3),        inMenu("wrap", {"View"}, 0),
      inMenu("tree", {"View", "Panels", "Left"}, 2), inMenu("minimap", {"View"}, 1),
      inMenu("bytes", {"View", "Show as"}, 1),       inMenu("ruler", {"View"}, 2),
      inMenu("log", {"View", "Show as"}, 3),         inMenu("terminal", {"View", "Panels"}, 2),
  };
  // "Show as" (lowest section 1) after the direct item of section 1; "Panels" (2) after "ruler".
  EXPECT_EQ(menus(commands),
            "View[wrap, |, minimap, Show as[bytes, |, text, log], |, ruler, Panels[terminal, Left[tree]]]");
}

TEST(MenuBuilderTest, MenusFollowTheGivenOrderThenFirstAppearance) {
  // Zed and Alpha are not in the preferred list, so they follow it in order of registration, not
  // by alphabet. The two Help commands share a menu although others are registered between them.
  const std::vector<Command> commands = {
      inMenu("help", {"Help"}, 0),   inMenu("zed", {"Zed"}, 0),   inMenu("view", {"View"}, 0),
      inMenu("alpha", {"Alpha"}, 0), inMenu("save", {"File"}, 0), inMenu("help2", {"Help"}, 0),
  };
  // "Edit" is listed but has no commands, so it gives no menu.
  EXPECT_EQ(menus(commands), "File[save], View[view], Help[help, help2], Zed[zed], Alpha[alpha]");
}

TEST(MenuBuilderTest, ItemsShowTheKeymapsChordAfterTheUsersOverrides) {
  const std::vector<Command> commands = {
      inMenu("file.save", {"File"}, 0, "cmd+s"),
      inMenu("file.saveAs", {"File"}, 0, "shift+cmd+s"),
      inMenu("file.close", {"File"}, 1),
  };
  EXPECT_EQ(menus(commands, Keymap::build(commands, {}, {})), "File[file.save ⌘S, file.saveAs ⇧⌘S, |, file.close]");
  // The user moves cmd+s to "Save As…" and gives "Close" a chord: "Save" is left without one.
  const Keymap user = Keymap::build(commands, {}, {{"cmd+s", "file.saveAs"}, {"cmd+w", "file.close"}});
  // Taking cmd+s makes file.saveAs give up shift+cmd+s, since a command keeps one chord. Order and
  // separator stay the same, as the keymap has no say in them.
  EXPECT_EQ(menus(commands, user), "File[file.save, file.saveAs ⌘S, |, file.close ⌘W]");
}

}  // namespace
