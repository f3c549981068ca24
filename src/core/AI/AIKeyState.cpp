/*
 * Works out a key's status from two inputs, whether the store holds a non-empty key and the two
 * flags in the settings, and changes those flags as keys are saved and replies come in. Saving a
 * key clears both flags, a reply that proves the key sets one and clears the other, and a refusal
 * sets the failed one. The delayed save does its keyring write on KeyringQueue and returns to the
 * main queue before it touches the settings or calls back.
 */
#include "AI/AIKeyState.h"

#include <algorithm>

#include "AI/KeyringQueue.h"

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
  return status(kind, key && !key->empty(), defaults);
}

AIKeyStatus status(AIProviderKind kind, bool keyStored, const DefaultsStore& defaults) {
  if (!requiresAPIKey(kind)) return AIKeyStatus::notRequired;
  if (!keyStored) return AIKeyStatus::missing;
  // Tested before the verified flag because a refusal leaves that flag set: a key that worked and
  // was later refused has both flags true and must show as rejected.
  if (flag(defaults, failedKey(kind))) return AIKeyStatus::rejected;
  if (flag(defaults, verifiedKey(kind))) return AIKeyStatus::verified;
  return AIKeyStatus::unverified;
}

bool keyStored(AIProviderKind kind, const SecretStoreResolving* stores) {
  if (!requiresAPIKey(kind)) return false;
  const std::shared_ptr<SecretStore> store = stores ? stores->store(kind) : nullptr;
  const std::optional<std::string> key = store ? store->read() : std::nullopt;
  return key && !key->empty();
}

namespace {

// The typed key without blanks and line breaks at its ends.
std::string trimmedKey(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  // Blanks inside the key stay: for "  ab c \n" begin stops at 2 and end at 6, which gives "ab c".
  // For text that is all blanks begin meets end, and the result is empty.
  return text.substr(begin, end - begin);
}

void clearFlags(AIProviderKind kind, DefaultsStore& defaults) {
  defaults.set(verifiedKey(kind), false);
  defaults.set(failedKey(kind), false);
}

}  // namespace

std::optional<std::string> saveKey(AIProviderKind kind, const std::string& text, const SecretWriterResolving& writers,
                                   DefaultsStore& defaults) {
  const std::string key = trimmedKey(text);
  if (key.empty()) return std::nullopt;
  const std::shared_ptr<SecretWriting> writer = writers.writer(kind);
  if (!writer) return std::nullopt;
  // Returning before clearFlags matters: after a failed write the flags still describe the key
  // that was there before.
  if (std::optional<std::string> failure = writer->save(key)) return failure;
  clearFlags(kind, defaults);
  return std::nullopt;
}

void saveKeyLater(AIProviderKind kind, const std::string& text, std::shared_ptr<const SecretWriterResolving> writers,
                  std::shared_ptr<DefaultsStore> defaults, std::function<void(std::optional<std::string>)> done) {
  std::string key = trimmedKey(text);
  const std::shared_ptr<SecretWriting> writer = key.empty() || !writers ? nullptr : writers->writer(kind);
  if (!writer) {
    done(std::nullopt);
    return;
  }
  // The closure owns the writer, the settings and the callback, so they outlive the caller while
  // the write waits in the queue.
  KeyringQueue::async([kind, key = std::move(key), writer, defaults, done = std::move(done)]() mutable {
    std::optional<std::string> failure = writer->save(key);
    // The key leaves memory here; only the outcome goes on.
    std::fill(key.begin(), key.end(), '\0');
    MainQueue::async([kind, failure = std::move(failure), defaults, done = std::move(done)] {
      // Clearing comes before done so that a callback which reads the status at once sees the new
      // key as unverified.
      if (!failure && defaults) clearFlags(kind, *defaults);
      done(failure);
    });
  });
}

}  // namespace AIKeyState

AIKeyStatus AIKeyStatusReader::status(AIProviderKind kind) const {
  if (!requiresAPIKey(kind)) return AIKeyStatus::notRequired;
  const std::shared_ptr<SecretStore> store = stores ? stores->store(kind) : nullptr;
  if (!store || !defaults) return AIKeyStatus::missing;
  return AIKeyState::status(kind, *store, *defaults);
}

AIKeyStatusReport AIKeyStatusReader::currentKeyStatus() const {
  // Without settings the report names the anthropic kind, and status then answers missing because
  // it needs the settings too.
  const AIProviderKind kind = defaults ? AIProviderSelection::current(*defaults) : AIProviderKind::anthropic;
  return {std::string(displayName(kind)), status(kind)};
}

namespace {

// Every text delta of a reply records; the settings file is written only when a flag changes.
void setFlag(DefaultsStore& defaults, const std::string& key, bool value) {
  // An absent flag differs from both true and false, so the first recordVerified writes both
  // flags, even the false one; the next delta finds them equal and writes nothing.
  if (defaults.boolean(key) != value) defaults.set(key, value);
}

}  // namespace

void AIKeyStateRecorder::recordVerified(AIProviderKind kind) {
  setFlag(*defaults, AIKeyState::verifiedKey(kind), true);
  setFlag(*defaults, AIKeyState::failedKey(kind), false);
}

void AIKeyStateRecorder::recordFailed(AIProviderKind kind) { setFlag(*defaults, AIKeyState::failedKey(kind), true); }

}  // namespace quarn
