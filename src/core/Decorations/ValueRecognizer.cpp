#include "Decorations/ValueRecognizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Color/HexColor.h"
#include "Decorations/DecorationWindow.h"
#include "Encoding/Base64.h"
#include "Encoding/RegularExpression.h"
#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn {

namespace {

using Kind = ValueRecognizer::Kind;
using Style = Decoration::Style;

constexpr std::string_view kPatterns[] = {
    R"re(#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3})\b)re",
    R"re((?<![0-9.])[0-9]{13}(?![0-9.])|(?<![0-9.])[0-9]{10}(?![0-9.]))re",
    R"re(https?://[^\s"'<>)\]]+)re",
    R"re(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)re",
    R"re(\b(?:[0-9]{1,3}\.){3}[0-9]{1,3}\b)re",
    R"re(eyJ[A-Za-z0-9_-]+\.eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)re",
};

// Compiled once per thread: a matcher holds the text it runs over, so threads cannot share one.
const RegularExpression& expression(Kind kind) {
  thread_local const std::vector<RegularExpression> compiled = [] {
    std::vector<RegularExpression> all;
    for (std::string_view pattern : kPatterns) {
      auto regex = RegularExpression::compile(pattern);
      if (!regex) std::abort();  // the patterns are fixed; this cannot happen
      all.push_back(std::move(*regex));
    }
    return all;
  }();
  return compiled[size_t(kind)];
}

bool hasDigitRun(std::string_view text, size_t length) {
  size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run == length) return true;
  }
  return false;
}

// Whether the text holds what every match of the kind's pattern must hold, so that a window
// without it can skip the run.
bool mayMatch(Kind kind, std::string_view text) {
  switch (kind) {
    case Kind::hexColor: return text.find('#') != std::string_view::npos;
    case Kind::unixTimestamp: return hasDigitRun(text, 10);
    case Kind::url: return text.find("http") != std::string_view::npos;
    case Kind::uuid: return text.find('-') != std::string_view::npos;
    case Kind::ipv4: return text.find('.') != std::string_view::npos;
    case Kind::jwt: return text.find("eyJ") != std::string_view::npos;
  }
  return true;
}

constexpr auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
constexpr auto isHexDigit = [](char16_t c) {
  return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
};

// The maximal runs of units that `member` accepts and `keep` keeps, optionally only those that
// start with `first` (which `member` need not accept).
template <class Member, class Keep>
std::vector<UnitRange> runs(const std::u16string& text, Member member, Keep keep, char16_t first = 0) {
  std::vector<UnitRange> found;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (first) {
      if (text[i] != first) {
        ++i;
        continue;
      }
      ++i;
    }
    while (i < text.size() && member(text[i])) ++i;
    const std::u16string_view run(text.data() + start, i - start);
    if (!run.empty() && keep(run)) found.push_back({int64_t(start), int64_t(i)});
    if (i == start) ++i;
  }
  return found;
}

constexpr auto atLeast = [](size_t length) {
  return [length](std::u16string_view run) { return run.size() >= length; };
};

// Where the kind's matches can lie: each of its patterns matches only characters of one small set
// (with a leading "#" for colours), so only the runs of that set that can hold a match are
// searched. Nothing means the whole text.
std::optional<std::vector<UnitRange>> candidates(Kind kind, const std::u16string& text) {
  switch (kind) {
    case Kind::hexColor: return runs(text, isHexDigit, atLeast(4), u'#');
    case Kind::unixTimestamp:
      // Neither digits nor "." may stand next to a match, so the whole run is the time stamp.
      return runs(
          text, [](char16_t c) { return isDigit(c) || c == u'.'; },
          [](std::u16string_view run) {
            return (run.size() == 10 || run.size() == 13) && run.find(u'.') == std::u16string_view::npos;
          });
    case Kind::uuid:
      return runs(
          text, [](char16_t c) { return isHexDigit(c) || c == u'-'; }, atLeast(36));
    case Kind::ipv4:
      return runs(
          text, [](char16_t c) { return isDigit(c) || c == u'.'; },
          [](std::u16string_view run) { return run.size() >= 7 && std::count(run.begin(), run.end(), u'.') >= 3; });
    case Kind::url:
    case Kind::jwt: return std::nullopt;
  }
  return std::nullopt;
}

// The text cut at "." with empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) out.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

bool isValidIPv4(std::string_view text) {
  const std::vector<std::string_view> parts = pieces(text);
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
  }
  return true;
}

void appendPadded(std::string& out, int value, int width) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(size_t(std::max<ptrdiff_t>(0, width - (end - digits))), '0');
  out.append(digits, end);
}

// Seconds from 1,000,000,000 to 2,000,000,000 (13 digits are milliseconds) as an internet date and
// time in UTC, without fractions of a second.
std::optional<std::string> timestamp(std::string_view digits) {
  double value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  const double seconds = digits.size() == 13 ? value / 1000 : value;
  if (!(seconds >= 1e9 && seconds <= 2e9)) return std::nullopt;
  const std::time_t whole = std::time_t(std::floor(seconds));
  std::tm utc{};
  if (!gmtime_r(&whole, &utc)) return std::nullopt;
  std::string out;
  appendPadded(out, utc.tm_year + 1900, 4);
  out += '-';
  appendPadded(out, utc.tm_mon + 1, 2);
  out += '-';
  appendPadded(out, utc.tm_mday, 2);
  out += 'T';
  appendPadded(out, utc.tm_hour, 2);
  out += ':';
  appendPadded(out, utc.tm_min, 2);
  out += ':';
  appendPadded(out, utc.tm_sec, 2);
  out += 'Z';
  return out;
}

constexpr size_t kPayloadCharacters = 80;

// The token's payload as text on one line, at most 80 characters and "…".
std::optional<std::string> decodedJWT(std::string_view token) {
  const std::vector<std::string_view> parts = pieces(token);
  if (parts.size() != 3) return std::nullopt;
  std::string payload(parts[1]);
  for (char& c : payload) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload += '=';
  const std::optional<Bytes> bytes = Base64::decode(payload);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  const size_t cut = UnicodeCharacters::prefixLength(text, kPayloadCharacters);
  if (cut < text.size()) {
    text.resize(cut);
    text += "\u2026";
  }
  return text;
}

std::optional<Style> decorate(Kind kind, std::string_view token) {
  switch (kind) {
    case Kind::hexColor:
      if (auto color = parseHexColor(token)) return Style::swatch(DecorationColor::literalColor(*color));
      return std::nullopt;
    case Kind::unixTimestamp:
      if (auto date = timestamp(token)) return Style::trailingText(std::move(*date));
      return std::nullopt;
    case Kind::url: return Style::underline(DecorationColor::of(DecorationColor::Kind::link));
    case Kind::uuid: return Style::underline(DecorationColor::of(DecorationColor::Kind::subtle));
    case Kind::ipv4:
      if (isValidIPv4(token)) return Style::underline(DecorationColor::of(DecorationColor::Kind::subtle));
      return std::nullopt;
    case Kind::jwt:
      if (auto payload = decodedJWT(token)) return Style::trailingText(std::move(*payload));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Decoration> ValueRecognizer::decorations(ByteRange in) {
  if (enabledKinds.empty()) return {};
  const DecorationWindow window = DecorationWindow::read(*reader, in);
  if (window.bytes().empty()) return {};
  const std::string_view text = window.text();
  std::optional<RegexSubject> subject;
  std::vector<Decoration> all;
  for (Kind kind : kAllKinds) {
    if (!enabledKinds.contains(kind) || !mayMatch(kind, text)) continue;
    if (!subject) subject.emplace(text);
    const auto regions = candidates(kind, subject->utf16());
    if (regions && regions->empty()) continue;
    auto found = expression(kind).matches(*subject,
                                          regions ? std::optional<std::span<const UnitRange>>(*regions) : std::nullopt);
    if (!found) continue;
    for (const ByteRange& match : *found) {
      const std::string_view token = text.substr(size_t(match.lower), size_t(match.count()));
      if (auto style = decorate(kind, token)) {
        all.push_back({{window.start + match.lower, window.start + match.upper}, std::move(*style)});
      }
    }
  }
  return mergedNonOverlapping(std::move(all));
}

}  // namespace quarn
