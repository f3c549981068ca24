/*
 * Builds ssh URLs from a host and a path and takes them apart again. Both directions share the
 * same character tests: what a test admits stands as it is, and other bytes are written as percent
 * escapes or, when reading, refused. Since "%" passes no test, a literal one becomes "%25" and
 * survives the round trip.
 */
#include "Remote/RemoteURL.h"

namespace quarn::RemoteURL {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
         c == ';' || c == '=';
}

// What a path may hold as it is.
bool isPathCharacter(unsigned char c) {
  return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

template <class Allowed>
void appendEncoded(std::string& out, std::string_view text, Allowed allowed) {
  // The byte must be unsigned: as a negative char, c >> 4 would index outside kHex. Byte 0xC3
  // gives digits 12 and 3, so "%C3".
  for (unsigned char c : text) {
    if (allowed(c)) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing when the text holds a character outside `allowed` or a broken escape.
template <class Allowed>
std::optional<std::string> decoded(std::string_view text, Allowed allowed) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must exist: in "a%4", i is 1 and i + 2 equals the size 3, so the escape is
      // broken.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, "A". The result is not tested against `allowed`, as escapes
      // exist to carry other bytes.
      out.push_back(char(high * 16 + low));
      i += 2;
    } else if (allowed(c)) {
      out.push_back(char(c));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> url(std::string_view host, std::string_view path) {
  if (host.empty()) return std::nullopt;
  std::string text(kScheme);
  text += "://";
  // "@" is escaped here, so "me@web" becomes "me%40web"; components reads either form.
  appendEncoded(text, host, isUnreserved);
  if (!path.starts_with('/')) text.push_back('/');
  appendEncoded(text, path, isPathCharacter);
  return std::filesystem::path(std::move(text));
}

std::optional<Components> components(const std::filesystem::path& urlPath) {
  const std::string_view url = urlPath.native();
  if (!url.starts_with(kScheme) || url.substr(kScheme.size()).substr(0, 3) != "://") return std::nullopt;
  std::string_view rest = url.substr(kScheme.size() + 3);
  // A query or fragment is not part of the path.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  auto host =
      decoded(authority, [](unsigned char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@'; });
  if (!host || host->empty()) return std::nullopt;
  auto decodedPath = decoded(path, isPathCharacter);
  if (!decodedPath) return std::nullopt;
  // Keeps the path absolute when the URL ends after its host.
  if (decodedPath->empty()) decodedPath->push_back('/');
  return Components{std::move(*host), std::move(*decodedPath)};
}

std::optional<std::string> decodedPath(std::string_view encoded) { return decoded(encoded, isPathCharacter); }

}  // namespace quarn::RemoteURL
