#pragma once
// The AI menu: rewriting the selection, the selected provider's key status (an item that only
// shows its title), choosing the provider and storing its key. They act through the application's
// assistant; only rewriting the selection looks at the window, for its enabling test.
#include <string>
#include <string_view>

#include "AI/AIKeyStatus.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::AICommands {

// "ai.editSelection", "ai.keyStatus", "ai.chooseProvider", "ai.setApiKey", after the panels'
// placement commands.
void registerCommands(CommandRegistry& registry, const CommandScope& scope);

// While the keyring has not answered yet.
inline constexpr const char* kCheckingText = "Checking the keyring\u2026";

// "No API key", "Key set · unverified", "Key verified ✓", "Key rejected ✗", "Local · no key".
std::string_view statusText(AIKeyStatus status);
// "<provider>: <status>", e.g. "Ollama (local): Local · no key"; kCheckingText for the status while
// the keyring is asked.
std::string keyStatusTitle(const AIKeyStatusReport& report);

}  // namespace quarn::AICommands
