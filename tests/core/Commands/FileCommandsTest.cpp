#include "Commands/FileCommands.h"

#include <gtest/gtest.h>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::FakeCommandTarget;

TEST(FileCommandsTest, SaveAndSaveAsAreFileMenuCommandsWithTheirChords) {
  CommandRegistry registry;
  FileCommands::registerSaving(registry, CommandScope{});
  std::vector<Command> commands = registry.allCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, CommandID("file.save"));
  EXPECT_EQ(commands[0].title, "Save");
  EXPECT_EQ(commands[0].defaultChord, KeyChord::parse("cmd+s"));
  EXPECT_EQ(commands[1].id, CommandID("file.saveAs"));
  EXPECT_EQ(commands[1].title, "Save As…");
  EXPECT_EQ(commands[1].defaultChord, KeyChord::parse("shift+cmd+s"));
  for (const Command& command : commands) {
    EXPECT_EQ(command.menuPath, std::vector<std::string>{"File"});
    EXPECT_EQ(command.menuSection, 0);
    EXPECT_FALSE(command.subtitle);
  }
}

TEST(FileCommandsTest, SavingFollowsTheCurrentWindow) {
  FakeCommandTarget window;
  CommandTarget* current = nullptr;
  CommandRegistry registry;
  FileCommands::registerSaving(registry, CommandScope{.target = [&] { return current; }});

  // Without a window both are disabled and do nothing.
  EXPECT_FALSE(registry.run("file.save"));
  EXPECT_FALSE(registry.run("file.saveAs"));

  current = &window;
  window.saveAllowed = false;
  EXPECT_FALSE(registry.isEnabled("file.save"));
  EXPECT_TRUE(registry.isEnabled("file.saveAs"));
  window.saveAllowed = true;
  EXPECT_TRUE(registry.run("file.save"));
  EXPECT_TRUE(registry.run("file.saveAs"));
  EXPECT_EQ(window.saves, 1);
  EXPECT_EQ(window.savesAs, 1);

  // Save As needs a document; Save only the window's own verdict.
  window.document = false;
  EXPECT_FALSE(registry.isEnabled("file.saveAs"));
  EXPECT_TRUE(registry.isEnabled("file.save"));
}
