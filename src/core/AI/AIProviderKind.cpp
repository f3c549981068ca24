/*
 * Maps each service kind to its raw word, endpoint and display name, and turns stored words back
 * into kinds. fromString searches through toString, but current compares against its own literals,
 * so a changed raw word must be changed in both places.
 */
#include "AI/AIProviderKind.h"

namespace quarn {

std::string_view toString(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic: return "anthropic";
    case AIProviderKind::openai: return "openai";
    case AIProviderKind::ollama: return "ollama";
  }
  // The switch has no default, which lets compilers warn about a new kind without a case; only a
  // value outside the enum gets here.
  return "anthropic";
}

template <>
std::optional<AIProviderKind> fromString<AIProviderKind>(std::string_view raw) {
  for (AIProviderKind kind : kAllAIProviderKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view defaultEndpoint(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic: return "https://api.anthropic.com/v1/messages";
    case AIProviderKind::openai: return "https://api.openai.com/v1/chat/completions";
    case AIProviderKind::ollama: return "http://127.0.0.1:11434/api/chat";
  }
  return "";
}

std::string_view displayName(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic: return "Anthropic (Claude)";
    case AIProviderKind::openai: return "OpenAI-compatible";
    case AIProviderKind::ollama: return "Ollama (local)";
  }
  return "";
}

bool requiresAPIKey(AIProviderKind kind) { return kind != AIProviderKind::ollama; }

namespace AIProviderSelection {

AIProviderKind current(const DefaultsStore& defaults) {
  const std::optional<std::string> stored = defaults.string(kProviderKey);
  // An empty optional never equals a string, so an unset provider fails both tests, as "OpenAI"
  // does.
  if (stored == "openai") return AIProviderKind::openai;
  if (stored == "ollama") return AIProviderKind::ollama;
  return AIProviderKind::anthropic;
}

}  // namespace AIProviderSelection

}  // namespace quarn
