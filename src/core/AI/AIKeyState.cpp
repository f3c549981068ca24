#include "AI/AIKeyState.h"

namespace quarn {

namespace AIKeyState {

namespace {

std::string flagKey(std::string_view prefix, AIProviderKind kind) { return std::string(prefix) += toString(kind); }

bool flag(const DefaultsStore& defaults, const std::string& key) { return defaults.boolean(key).value_or(false); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string verifiedKey(AIProviderKind kind) { return flagKey("ai.keyVerified.", kind); }

std::string failedKey(AIProviderKind kind) { return flagKey("ai.keyFailed.", kind); }

AIKeyStatus status(AIProviderKind kind, const SecretStore& secrets, const DefaultsStore& defaults) {
  if (!requiresAPIKey(kind)) return AIKeyStatus::notRequired;
  const std::optional<std::string> key = secrets.read();
  if (!key || key->empty()) return AIKeyStatus::missing;
  if (flag(defaults, failedKey(kind))) return AIKeyStatus::rejected;
  if (flag(defaults, verifiedKey(kind))) return AIKeyStatus::verified;
  return AIKeyStatus::unverified;
}

std::optional<std::string> saveKey(AIProviderKind kind, const std::string& text, const SecretWriterResolving& writers,
                                   DefaultsStore& defaults) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (begin == end) return std::nullopt;
  const std::shared_ptr<SecretWriting> writer = writers.writer(kind);
  if (!writer) return std::nullopt;
  if (std::optional<std::string> failure = writer->save(text.substr(begin, end - begin))) return failure;
  defaults.set(verifiedKey(kind), false);
  defaults.set(failedKey(kind), false);
  return std::nullopt;
}

}  // namespace AIKeyState

AIKeyStatus AIKeyStatusReader::status(AIProviderKind kind) const {
  if (!requiresAPIKey(kind)) return AIKeyStatus::notRequired;
  const std::shared_ptr<SecretStore> store = stores ? stores->store(kind) : nullptr;
  if (!store || !defaults) return AIKeyStatus::missing;
  return AIKeyState::status(kind, *store, *defaults);
}

AIKeyStatusReport AIKeyStatusReader::currentKeyStatus() const {
  const AIProviderKind kind = defaults ? AIProviderSelection::current(*defaults) : AIProviderKind::anthropic;
  return {std::string(displayName(kind)), status(kind)};
}

namespace {

// Every text delta of a reply records; the settings file is written only when a flag changes.
void setFlag(DefaultsStore& defaults, const std::string& key, bool value) {
  if (defaults.boolean(key) != value) defaults.set(key, value);
}

}  // namespace

void AIKeyStateRecorder::recordVerified(AIProviderKind kind) {
  setFlag(*defaults, AIKeyState::verifiedKey(kind), true);
  setFlag(*defaults, AIKeyState::failedKey(kind), false);
}

void AIKeyStateRecorder::recordFailed(AIProviderKind kind) { setFlag(*defaults, AIKeyState::failedKey(kind), true); }

}  // namespace quarn
