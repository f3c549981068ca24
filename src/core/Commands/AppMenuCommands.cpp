/*
 * Builds the commands that act on the application as a whole and hands them to the registry. Each
 * action holds the application weakly and locks it only for the call, so a registered command does
 * not keep the application alive. Every command here is marked to run at once, so the registry
 * leaves its closures unwrapped, and none brings an enabling test, so the default one keeps them
 * enabled.
 */
#include "Commands/AppMenuCommands.h"

#include "Commands/CommandClosures.h"

namespace quarn::AppMenuCommands {

namespace {

using CommandClosures::performInApplication;

const std::vector<std::string> kHelpMenu{"Help"};

// performInApplication takes only operations without parameters, so the document's name is bound
// here. Both values are copied because the closure outlives this call.
std::function<void()> openDocument(const std::weak_ptr<CommandApplication>& app, std::string name) {
  return [app, name] {
    if (std::shared_ptr<CommandApplication> application = app.lock()) application->openBundledDocument(name);
  };
}

}  // namespace

void registerAppMenu(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "app.preferences",
                            .title = "Settings…",
                            .run = performInApplication(scope, &CommandApplication::showPreferences),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "app.about",
                            .title = "About Quarn",
                            .subtitle = "Show the About window",
                            .run = performInApplication(scope, &CommandApplication::showAbout),
                            .runsAtOnce = true});
  // Quitting must not queue behind input that waits for a document, hence runsAtOnce.
  registry.registerCommand({.id = "app.quit",
                            .title = "Quit Quarn",
                            .subtitle = "Quit (prompts to save unsaved changes)",
                            .run = performInApplication(scope, &CommandApplication::quit),
                            .runsAtOnce = true});
}

void registerHelp(CommandRegistry& registry, const std::weak_ptr<CommandApplication>& app) {
  // performInApplication copies the weak pointer out of the scope, so this local may end with the
  // function.
  const CommandScope scope{.app = app};
  // Left in section 0, while the two items below are in section 1, which puts a separator between
  // them.
  registry.registerCommand({.id = "help.checkForUpdates",
                            .title = "Check for Updates…",
                            .subtitle = "Compare this version against the latest release",
                            .menuPath = kHelpMenu,
                            .run = performInApplication(scope, &CommandApplication::checkForUpdates),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "help.acknowledgements",
                            .title = "Acknowledgements",
                            .subtitle = "Licenses of the third-party components Quarn includes",
                            .menuPath = kHelpMenu,
                            .menuSection = 1,
                            .run = openDocument(app, "ThirdPartyNotices"),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "help.privacy",
                            .title = "Privacy Policy",
                            .subtitle = "What Quarn stores locally and what leaves your machine",
                            .menuPath = kHelpMenu,
                            .menuSection = 1,
                            .run = openDocument(app, "PRIVACY"),
                            .runsAtOnce = true});
}

}  // namespace quarn::AppMenuCommands
