/*
 * Collects host aliases from ssh configuration text. userHosts reads a bounded part of the user's
 * file and passes it to hosts, which cuts it into trimmed lines, splits these into words and keeps
 * the plain names after a host keyword. The helpers return views into the text, and only accepted
 * aliases are copied into strings.
 */
#include "Remote/SSHConfig.h"

#include <algorithm>
#include <fstream>

#include "platform/XDGDirectories.h"

namespace quarn::SSHConfig {

namespace {

// A configuration is a few kilobytes; a larger file is read only this far.
constexpr size_t kMaxConfigBytes = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return line;
}

// Runs of separators give no empty words, so "Host = a" yields "Host" and "a". The loop goes one
// step past the end to close the last word.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '=') {
      if (i > start) found.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return found;
}

bool isHostKeyword(std::string_view word) {
  // The length must be checked first, since std::equal reads as many characters of "host" as the
  // word has.
  if (word.size() != 4) return false;
  return std::equal(word.begin(), word.end(), "host", [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

std::vector<std::string> hosts(std::string_view config) {
  std::vector<std::string> aliases;
  while (!config.empty()) {
    const size_t end = config.find('\n');
    const std::string_view line = trimmed(config.substr(0, end));
    // Advances before any continue below, or a skipped line would be read forever. A last line
    // without a line feed leaves the view empty and ends the loop.
    config = end == std::string_view::npos ? std::string_view() : config.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty() || !isHostKeyword(parts.front())) continue;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string_view word = parts[i];
      // front() needs a word that is not empty, which words() ensures. "Host web *.lan !db web"
      // adds just "web".
      if (word.find_first_of("*?") != std::string_view::npos || word.front() == '!') continue;
      if (std::find(aliases.begin(), aliases.end(), word) == aliases.end()) aliases.emplace_back(word);
    }
  }
  return aliases;
}

std::optional<std::filesystem::path> userConfigURL() {
  std::optional<std::filesystem::path> home = XDG::home();
  if (!home) return std::nullopt;
  return *home / ".ssh" / "config";
}

std::vector<std::string> userHosts() {
  std::optional<std::filesystem::path> url = userConfigURL();
  if (!url) return {};
  std::ifstream file(*url, std::ios::binary);
  if (!file) return {};
  std::string text(kMaxConfigBytes, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the buffer is the usual case; cutting to the count read drops the zero
  // filling.
  text.resize(size_t(file.gcount()));
  return hosts(text);
}

}  // namespace quarn::SSHConfig
