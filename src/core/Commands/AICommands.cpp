/*
 * Registers the commands of the AI menu and words the key status they show. The commands hold the
 * application weakly and look up its assistant each time they run or are asked for a title, so
 * registering them neither keeps the application alive nor needs an assistant to exist yet. Three
 * of them forward to an assistant operation through performInAssistant; the status entry instead
 * builds its title from the report of the status source.
 */
#include "Commands/AICommands.h"

#include "Commands/CommandClosures.h"

namespace quarn::AICommands {

namespace {

const std::vector<std::string> kAIMenu{"AI"};

// An operation of the application's assistant; nothing once the application is gone.
std::function<void()> performInAssistant(const CommandScope& scope, void (AssistantCommandActions::*operation)()) {
  // The closure stores the weak pointer and the member function to call. Locking it into a local
  // keeps the application, and with it the assistant pointer obtained from it, in place until the
  // operation returns.
  return [app = scope.app, operation] {
    std::shared_ptr<CommandApplication> application = app.lock();
    // An application without an assistant makes the command do nothing, just as a vanished
    // application does.
    if (AssistantCommandActions* assistant = application ? application->assistantActions() : nullptr)
      (assistant->*operation)();
  };
}

}  // namespace

std::string_view statusText(AIKeyStatus status) {
  switch (status) {
    case AIKeyStatus::missing: return "No API key";
    case AIKeyStatus::unverified: return "Key set \u00b7 unverified";
    case AIKeyStatus::verified: return "Key verified \u2713";
    case AIKeyStatus::rejected: return "Key rejected \u2717";
    case AIKeyStatus::notRequired: return "Local \u00b7 no key";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new status is left out.
  return "No API key";
}

std::string keyStatusTitle(const AIKeyStatusReport& report) {
  // A running check takes precedence over the status, which may still be the one from before the
  // check.
  if (report.checking) return report.providerDisplayName + ": " + kCheckingText;
  return report.providerDisplayName + ": " + std::string(statusText(report.status));
}

void registerCommands(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "ai.editSelection",
                            .title = "Edit Selection with AI…",
                            .subtitle = "Rewrite the selection, review as a diff",
                            .menuPath = kAIMenu,
                            .isEnabled = [scope] { return scope.hasSelectedText(); },
                            .run = performInAssistant(scope, &AssistantCommandActions::editSelectionWithAI)});
  // Menus and the palette ask for the title all the time: the source answers from what it keeps
  // until a key is stored or the provider changes. The title names the status, never the key.
  registry.registerCommand({.id = "ai.keyStatus",
                            .title = "AI Key Status",
                            .subtitle = "Selected provider and whether its key is set/verified",
                            .menuPath = kAIMenu,
                            .isEnabled = [] { return false; },
                            .dynamicTitle = [app = scope.app]() -> std::string {
                              // The strong pointer must outlive the use of the source below. A
                              // missing application, assistant or source each leads to the same
                              // plain title as the static one.
                              std::shared_ptr<CommandApplication> application = app.lock();
                              AssistantCommandActions* assistant =
                                  application ? application->assistantActions() : nullptr;
                              const AIKeyStatusSource* source = assistant ? assistant->aiKeyStatus() : nullptr;
                              return source ? keyStatusTitle(source->currentKeyStatus()) : "AI Key Status";
                            },
                            .runsAtOnce = true});
  registry.registerCommand({.id = "ai.chooseProvider",
                            .title = "Choose AI Provider…",
                            .subtitle = "Anthropic · OpenAI-compatible · Ollama (local)",
                            .menuPath = kAIMenu,
                            .run = performInAssistant(scope, &AssistantCommandActions::chooseAIProvider),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "ai.setApiKey",
                            .title = "Set API Key…",
                            .subtitle = "Store the selected provider's key in the system keyring",
                            .menuPath = kAIMenu,
                            .run = performInAssistant(scope, &AssistantCommandActions::setAIAPIKey),
                            .runsAtOnce = true});
}

}  // namespace quarn::AICommands
