#include "Commands/CommandPalette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ids;

namespace {

Command command(const char* id, const char* title, bool enabled = true) {
  return Command{.id = id, .title = title, .isEnabled = [enabled] { return enabled; }};
}

TEST(CommandPaletteTest, OrdersWordPrefixMatchesFirstAndEnabledBeforeDisabledInEachGroup) {
  const std::vector<Command> commands = {
      command("file.saveAs", "Save As\u2026"),
      command("file.save", "Save"),
      command("file.revert", "Revert to Saved", false),
      command("nav.run", "Run 2pal"),  // "pal" scores 16 here, by subsequence only
      command("command.palette", "Command Palette\u2026"),
      command("view.palette", "Show Palette", false),
      command("view.opal", "Opal Theme", false),
      command("file.close", "Close"),
  };
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Enabled in registration order, then disabled in registration order.
      {"",
       {"file.saveAs", "file.save", "nav.run", "command.palette", "file.close", "file.revert", "view.palette",
        "view.opal"}},
      {"  ",
       {"file.saveAs", "file.save", "nav.run", "command.palette", "file.close", "file.revert", "view.palette",
        "view.opal"}},
      // "Command Palette…" (15) before "Run 2pal" (16); a disabled word-prefix match before an enabled
      // subsequence match; the disabled subsequence match last.
      {"pal", {"command.palette", "view.palette", "nav.run", "view.opal"}},
      // The trailing space drops "Save" but keeps "Save As…"; the disabled "Revert to Saved" still
      // names "saved" by a word prefix, but needs the space too.
      {"save ", {"file.saveAs"}},
      {"save", {"file.saveAs", "file.save", "file.revert"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(CommandPalette::results(commands, c.query)), c.expected) << '"' << c.query << '"';
  }
}

TEST(CommandPaletteTest, ResultsFollowDynamicTitlesAndEnablingTestsAtTheMomentOfAsking) {
  bool enabled = false;
  std::string title = "Enable Wrap";
  Command wrap{
      .id = "view.wrap", .title = "Wrap", .isEnabled = [&] { return enabled; }, .dynamicTitle = [&] { return title; }};
  const std::vector<Command> commands = {command("file.save", "Save"), wrap};
  EXPECT_EQ(ids(CommandPalette::results(commands, "")), (std::vector<std::string>{"file.save", "view.wrap"}));
  EXPECT_EQ(ids(CommandPalette::results(commands, "dis")), std::vector<std::string>{});
  enabled = true;
  title = "Disable Wrap";
  EXPECT_EQ(ids(CommandPalette::results(commands, "dis")), std::vector<std::string>{"view.wrap"});
}

TEST(CommandPaletteTest, CategoryComesFromTheIdentifiersArea) {
  const std::pair<const char*, const char*> cases[] = {
      {"file.save", "File"},
      {"window.nextTab", "Window"},
      {"workspace.open", "Workspace"},
      {"view.wrap", "View"},
      {"find.next", "Find"},
      {"replace.toggle", "Find"},
      {"format.json", "Format"},
      {"bytes.copy", "Bytes"},
      {"table.sort", "Table"},
      {"log.level", "Log"},
      {"ai.ask", "AI"},
      {"remote.connect", "Remote"},
      {"command.palette", ""},
      {"help.docs", "Help"},
      {"nav.gotoLine", "Nav"},
      {"selection.x", "Selection"},
      {"SELECTION.x", "Selection"},
      {"..lines.sort", "Lines"},
      {"plain", "Plain"},
      {"", ""},
      {"...", ""},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(CommandPalette::category(CommandID(id)), expected) << id;
}

}  // namespace
