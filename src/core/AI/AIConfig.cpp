/*
 * Builds a client's settings from the defaults store, falling back to a per-kind default for each
 * value that is absent. Only the endpoint is also checked: libcurl's URL parser must accept it and
 * then report a scheme and a host. If the shared libcurl table cannot be had, a stored endpoint is
 * turned down and the default is used.
 */
#include "AI/AIConfig.h"

#include <memory>

#include "Network/CurlLibrary.h"

namespace quarn {

namespace {

bool hasPart(const CurlLibrary& curl, CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  const bool present = curl.url_get(handle, part, &value, 0) == CURLUE_OK && value != nullptr && *value != '\0';
  // libcurl allocates the string it hands out, so it is released here on both outcomes; after a
  // failed call value is null and there is nothing to free.
  curl.free(value);
  return present;
}

}  // namespace

bool parsesAsURL(std::string_view text) {
  // curl_url_set reads a C string: a NUL inside would quietly shorten what is checked.
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  const CurlLibrary* curl = CurlLibrary::shared();
  if (!curl) return false;
  const std::unique_ptr<CURLU, decltype(curl->url_cleanup)> handle(curl->url(), curl->url_cleanup);
  if (!handle) return false;
  const std::string url(text);
  // With flags 0 libcurl does not guess a scheme, so a bare host name already fails here. A file
  // URL without a host gets past this and fails the host test below.
  if (curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  return hasPart(*curl, handle.get(), CURLUPART_SCHEME) && hasPart(*curl, handle.get(), CURLUPART_HOST);
}

std::string AIConfig::key(AIProviderKind kind, std::string_view field) {
  std::string key = "ai.";
  key += toString(kind);
  key += '.';
  key += field;
  return key;
}

std::string_view AIConfig::defaultModel(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic: return "claude-sonnet-4-6";
    case AIProviderKind::openai: return "gpt-4o-mini";
    case AIProviderKind::ollama: return "llama3.2";
  }
  return "";
}

AIConfig AIConfig::load(AIProviderKind kind, const DefaultsStore& defaults) {
  AIConfig config;
  const std::optional<std::string> endpoint = defaults.string(key(kind, "endpoint"));
  config.endpoint = endpoint && parsesAsURL(*endpoint) ? *endpoint : std::string(defaultEndpoint(kind));
  config.model = defaults.string(key(kind, "model")).value_or(std::string(defaultModel(kind)));
  config.maxTokens = defaults.integer(key(kind, "maxTokens")).value_or(kDefaultMaxTokens);
  config.apiVersion = defaults.string(kAPIVersionKey).value_or(std::string(kDefaultAPIVersion));
  return config;
}

}  // namespace quarn
