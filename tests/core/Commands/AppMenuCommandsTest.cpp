#include "Commands/AppMenuCommands.h"

#include <gtest/gtest.h>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::FakeCommandApplication;

TEST(AppMenuCommandsTest, EachCommandRunsItsApplicationOperationWithOrWithoutAWindow) {
  struct Case {
    const char* id;
    const char* call;
  };
  const Case cases[] = {
      {"app.preferences", "showPreferences"},
      {"app.about", "showAbout"},
      {"app.quit", "quit"},
      {"help.checkForUpdates", "checkForUpdates"},
      {"help.acknowledgements", "openBundledDocument ThirdPartyNotices"},
      {"help.privacy", "openBundledDocument PRIVACY"},
  };
  auto application = std::make_shared<FakeCommandApplication>();
  CommandRegistry registry;
  // No window at all: none of them needs one.
  AppMenuCommands::registerAppMenu(registry, {.app = application});
  AppMenuCommands::registerHelp(registry, application);
  ASSERT_EQ(registry.allCommands().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    application->calls.clear();
    EXPECT_TRUE(registry.run(CommandID(c.id)));
    EXPECT_EQ(application->calls, std::vector<std::string>{c.call});
  }

  // Once the application is gone they stay enabled and do nothing.
  application.reset();
  for (const Case& c : cases) EXPECT_TRUE(registry.run(CommandID(c.id))) << c.id;
}
