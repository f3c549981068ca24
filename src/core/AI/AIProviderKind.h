#pragma once
// The three services the assistant talks to, their default endpoints and names, and the choice of
// the current one from the settings.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Model/RawValue.h"
#include "platform/DefaultsStore.h"

namespace quarn {

// The raw value is what "ai.provider" stores and what the per-kind settings keys are built from.
enum class AIProviderKind { anthropic, openai, ollama };

inline constexpr std::array<AIProviderKind, 3> kAllAIProviderKinds = {AIProviderKind::anthropic,
                                                                      AIProviderKind::openai, AIProviderKind::ollama};

std::string_view toString(AIProviderKind kind);
// Exactly one of the three raw values, letter case included.
template <>
std::optional<AIProviderKind> fromString<AIProviderKind>(std::string_view raw);

// https for the two hosted services, plain http to the loopback address for the local one.
std::string_view defaultEndpoint(AIProviderKind kind);
// "Anthropic (Claude)", "OpenAI-compatible", "Ollama (local)": what menus and dialogs call it.
std::string_view displayName(AIProviderKind kind);
// Whether the kind's requests carry an API key (the local kind needs none).
bool requiresAPIKey(AIProviderKind kind);

namespace AIProviderSelection {

inline constexpr std::string_view kProviderKey = "ai.provider";

// "openai" and "ollama" choose those kinds; anything else (missing, "anthropic", another word or
// another letter case) is anthropic.
AIProviderKind current(const DefaultsStore& defaults);

}  // namespace AIProviderSelection

}  // namespace quarn
