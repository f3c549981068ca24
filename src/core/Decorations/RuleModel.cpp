/*
 * Holds a list of regular expression rules, mirrors it to a JSON file and turns matches into
 * decorations. The file constructor parses what is on disk. add and removeAll change the list
 * first and then call save, which drops the compiled expressions and rewrites the whole file.
 * decorations runs the rules in list order and gets each expression through compiled, which fills
 * the cache on demand. A file that failed to load is moved away in the constructor or, if that did
 * not work, by a later save before it writes.
 */
#include "Decorations/RuleModel.h"

#include <errno.h>

#include <nlohmann/json.hpp>

#include "Color/HexColor.h"
#include "Settings/SupportDirectory.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateDirectory.h"
#include "platform/RegularFile.h"
#include "platform/SetAside.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string saveFailure(const std::string& problem) { return "Highlight rules could not be saved: " + problem; }

}  // namespace

DecorationColor ruleColor(std::string_view colorHex) {
  const std::optional<SRGBAColor> parsed = parseHexColor(colorHex);
  return parsed ? DecorationColor::literalColor(*parsed) : DecorationColor::of(DecorationColor::Kind::ruleFallback);
}

std::shared_ptr<RuleModel> RuleModel::shared() {
  static const std::shared_ptr<RuleModel> model = std::make_shared<RuleModel>(defaultURL());
  return model;
}

std::filesystem::path RuleModel::defaultURL() { return SupportDirectory::url() / kFileName; }

std::optional<std::vector<DecorationRule>> RuleModel::parse(std::string_view json) {
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON yields a discarded value, which is not an array, so this
  // test catches syntax errors too.
  if (!root.is_array()) return std::nullopt;
  std::vector<DecorationRule> rules;
  rules.reserve(root.size());
  for (const nlohmann::json& element : root) {
    if (!element.is_object()) return std::nullopt;
    auto pattern = element.find("pattern");
    auto color = element.find("colorHex");
    auto underline = element.find("underline");
    auto caseInsensitive = element.find("caseInsensitive");
    // One bad element rejects the whole array, so the constructor sets the file aside instead of
    // loading part of it and dropping the rest at the next save.
    if (pattern == element.end() || !pattern->is_string() || color == element.end() || !color->is_string() ||
        underline == element.end() || !underline->is_boolean() || caseInsensitive == element.end() ||
        !caseInsensitive->is_boolean()) {
      return std::nullopt;
    }
    rules.push_back(
        {pattern->get<std::string>(), color->get<std::string>(), underline->get<bool>(), caseInsensitive->get<bool>()});
  }
  return rules;
}

std::string RuleModel::encode(const std::vector<DecorationRule>& rules) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const DecorationRule& rule : rules) {
    nlohmann::ordered_json object;
    object["pattern"] = rule.pattern;
    object["colorHex"] = rule.colorHex;
    object["underline"] = rule.underline;
    object["caseInsensitive"] = rule.caseInsensitive;
    array.push_back(std::move(object));
  }
  // The indent of -1 keeps the array on one line. The replace handler writes invalid UTF-8 in a
  // rule as U+FFFD, where the default handler would throw.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RuleModel::RuleModel(std::filesystem::path url, std::vector<DecorationRule> rules)
    : url(std::move(url)), rules_(std::move(rules)) {}

RuleModel::RuleModel(std::filesystem::path fileURL) : url(std::move(fileURL)) {
  int error = 0;
  std::optional<std::string> text = readRegularFile(url, &error);
  if (!text) {
    // Nothing exists at the path, so there is nothing to preserve. Any other read error falls
    // through to the rename below.
    if (error == ENOENT || error == ENOTDIR) return;
  } else if (isBlank(*text)) {
    return;
  } else if (auto rules = parse(*text)) {
    rules_ = std::move(*rules);
    return;
  }
  keptAside_ = setFileAside(url);
  // If the rename failed, the unusable file is still in place, and save must move it before
  // writing.
  setAsidePending_ = !keptAside_;
}

std::optional<std::string> RuleModel::add(const DecorationRule& rule) {
  if (!RegularExpression::compile(rule.pattern)) return std::nullopt;
  rules_.push_back(rule);
  return save();
}

std::optional<std::string> RuleModel::removeAll() {
  rules_.clear();
  compiled_.clear();
  return save();
}

std::optional<std::string> RuleModel::save() {
  compiled_.clear();
  if (setAsidePending_) {
    int error = 0;
    keptAside_ = setFileAside(url, &error);
    // ENOENT means the file has gone in the meantime, so there is nothing left to protect and the
    // save goes on. Any other error stops here, before the write could replace the file.
    if (!keptAside_ && error != ENOENT) {
      return saveFailure("the damaged file \"" + url.filename().string() + "\" could not be set aside (" +
                         systemErrorText(error) + ")");
    }
    setAsidePending_ = false;
  }
  if (url.has_parent_path()) createDirectories(url.parent_path(), 0700);
  if (auto problem = writeFileAtomically(url, encode(rules_))) return saveFailure(*problem);
  return std::nullopt;
}

const RegularExpression* RuleModel::compiled(const DecorationRule& rule) {
  // The prefix keeps one pattern with two case settings apart: "ab" is cached as "i:ab" or "s:ab".
  std::string key = (rule.caseInsensitive ? "i:" : "s:") + rule.pattern;
  if (auto found = compiled_.find(key); found != compiled_.end()) return &found->second;
  // A pattern that does not compile is not remembered: it is tried again next time.
  auto regex = RegularExpression::compile(rule.pattern, rule.caseInsensitive);
  if (!regex) return nullptr;
  // The pointer goes into the map. Adding further entries does not move it, but clearing the map
  // does away with it, so it must not be kept across a save.
  return &compiled_.emplace(std::move(key), std::move(*regex)).first->second;
}

std::vector<Decoration> RuleModel::decorations(std::string_view windowText, int64_t base) {
  if (rules_.empty() || windowText.empty()) return {};
  const RegexSubject subject(windowText);
  std::vector<Decoration> all;
  for (const DecorationRule& rule : rules_) {
    const RegularExpression* regex = compiled(rule);
    if (!regex) continue;
    auto found = regex->matches(subject, limits);
    // A run without a result drops only this rule for this window; the remaining rules still run.
    if (!found) continue;
    const DecorationColor color = ruleColor(rule.colorHex);
    const Decoration::Style style =
        rule.underline ? Decoration::Style::underline(color) : Decoration::Style::textColor(color);
    for (const ByteRange& match : *found) {
      // Match offsets count from the window's start: with base 1000, a match at 4 to 7 becomes
      // 1004 to 1007.
      if (!match.isEmpty()) all.push_back({{base + match.lower, base + match.upper}, style});
    }
  }
  return mergedNonOverlapping(std::move(all));
}

}  // namespace quarn
