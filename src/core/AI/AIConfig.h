#pragma once
// What one provider client is built with: where it sends, which model, how many tokens it may
// answer with and the API version header. Read from the settings once per client, so a changed
// setting takes effect with the next client.
#include <cstdint>
#include <string>
#include <string_view>

#include "AI/AIProviderKind.h"
#include "platform/DefaultsStore.h"

namespace quarn {

struct AIConfig {
  static constexpr int64_t kDefaultMaxTokens = 4096;
  static constexpr std::string_view kAPIVersionKey = "ai.apiVersion";
  static constexpr std::string_view kDefaultAPIVersion = "2023-06-01";

  // A URL that parsesAsURL accepts, kept as the user wrote it.
  std::string endpoint;
  std::string model;
  int64_t maxTokens = kDefaultMaxTokens;
  std::string apiVersion;

  // "ai.<kind>.endpoint" when it parses as a URL, else the kind's default; "ai.<kind>.model"
  // unchanged when it is a string (an empty one stays empty), else the kind's default model;
  // "ai.<kind>.maxTokens" when it is a whole number (not clamped), else 4096; "ai.apiVersion" when
  // it is a string, else "2023-06-01".
  static AIConfig load(AIProviderKind kind, const DefaultsStore& defaults);

  // "ai." + the kind's raw value + "." + field, for example "ai.openai.maxTokens".
  static std::string key(AIProviderKind kind, std::string_view field);
  static std::string_view defaultModel(AIProviderKind kind);

  friend bool operator==(const AIConfig&, const AIConfig&) = default;
};

// Whether libcurl's URL parser accepts the text as an absolute URL with a scheme and a host.
bool parsesAsURL(std::string_view text);

}  // namespace quarn
