/*
 * Checks how a registry stores commands and when it calls their closures. Each test fills a fresh
 * CommandRegistry, then lists, looks up or runs commands by id. The closures capture counters and
 * flags that are locals of the test, so a test can change an enabled state between two calls and
 * then read how often a closure was asked or run.
 */
#include "Commands/CommandRegistry.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::CommandCalls;
using quarn::test::countingCommand;

namespace {

// Joins id and title in the order allCommands gives, so one comparison covers the order, the
// titles and the number of records.
std::vector<std::string> titles(const CommandRegistry& registry) {
  std::vector<std::string> result;
  for (const Command& command : registry.allCommands()) result.push_back(command.id.rawValue + "=" + command.title);
  return result;
}

}  // namespace

TEST(CommandRegistryTest, ARepeatedRegistrationReplacesTheRecordButKeepsItsFirstPlace) {
  CommandRegistry registry;
  registry.registerCommand({.id = "file.new", .title = "New"});
  registry.registerCommand({.id = "file.open", .title = "Open…"});
  registry.registerCommand({.id = "file.new", .title = "New Document"});
  // The third call changes the title of file.new but leaves it ahead of file.open, and there are
  // two records, not three.
  EXPECT_EQ(titles(registry), (std::vector<std::string>{"file.new=New Document", "file.open=Open…"}));
}

TEST(CommandRegistryTest, RunAsksIsEnabledOnceAndRunsOnlyAnEnabledCommand) {
  CommandRegistry registry;
  CommandCalls calls;
  bool enabled = false;
  registry.registerCommand(countingCommand("find.close", calls, enabled));

  EXPECT_FALSE(registry.run("find.missing"));
  EXPECT_FALSE(registry.run("find.close"));
  // Two runs failed but the count is 1: the unknown id has no condition to ask, while the disabled
  // command was asked once and then not run.
  EXPECT_EQ(calls.enabledAsked, 1);
  EXPECT_EQ(calls.ran, 0);

  enabled = true;
  EXPECT_TRUE(registry.run("find.close"));
  EXPECT_EQ(calls.enabledAsked, 2);
  EXPECT_EQ(calls.ran, 1);

  EXPECT_TRUE(registry.isEnabled("find.close"));
  EXPECT_FALSE(registry.isEnabled("find.missing"));
  EXPECT_EQ(calls.ran, 1);
}

TEST(CommandRegistryTest, NothingIsEvaluatedWhenACommandIsRegisteredOrRead) {
  CommandRegistry registry;
  CommandCalls calls;
  bool enabled = true;
  int onAsked = 0;
  int titleAsked = 0;
  Command command = countingCommand("view.toggleWrap", calls, enabled, "opt+z");
  // Both closures count their own calls, so the zeros below prove that registering, listing and
  // looking up leave them alone.
  command.isOn = [&] { return ++onAsked > 0; };
  command.dynamicTitle = [&] { return std::to_string(++titleAsked); };
  registry.registerCommand(command);
  registry.allCommands();
  registry.command("view.toggleWrap");
  EXPECT_EQ(calls.enabledAsked, 0);
  EXPECT_EQ(calls.ran, 0);
  EXPECT_EQ(onAsked, 0);
  EXPECT_EQ(titleAsked, 0);
}

TEST(CommandRegistryTest, CommandGivesACopy) {
  CommandRegistry registry;
  registry.registerCommand({.id = "view.outline", .title = "Navigator", .menuSection = 3});
  std::optional<Command> copy = registry.command("view.outline");
  ASSERT_TRUE(copy);
  copy->menuSection = 9;
  copy->title = "Changed";
  EXPECT_EQ(registry.command("view.outline")->menuSection, 3);
  EXPECT_EQ(registry.command("view.outline")->title, "Navigator");
  EXPECT_EQ(registry.command("view.missing"), std::nullopt);
}

TEST(CommandRegistryTest, AnyIdentifierWorksAndMissingClosuresMeanEnabledAndNothingToDo) {
  CommandRegistry registry;
  registry.registerCommand({.id = "", .title = "Empty", .isEnabled = nullptr, .run = nullptr});
  registry.registerCommand({.id = "nodot", .title = "No dot"});
  EXPECT_TRUE(registry.run(""));
  EXPECT_TRUE(registry.run("nodot"));
  EXPECT_EQ(registry.allCommands().size(), 2u);
  // The record was given a null isEnabled, yet calling it on the looked-up copy must work and
  // answer true.
  EXPECT_TRUE(registry.command("")->isEnabled());
}

TEST(CommandRegistryTest, AnActionMayReplaceItsOwnRecordWhileItRuns) {
  CommandRegistry registry;
  int ran = 0;
  registry.registerCommand({.id = "a.b", .title = "First", .run = [&] {
                              // Replaces the record whose action is executing. The action still
                              // uses its captures afterwards, in ++ran, so run has to keep the
                              // closure alive until it returns.
                              registry.registerCommand({.id = "a.b", .title = "Second"});
                              ++ran;
                            }});
  EXPECT_TRUE(registry.run("a.b"));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(registry.command("a.b")->title, "Second");
}
