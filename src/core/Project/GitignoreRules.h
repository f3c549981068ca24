#pragma once
// Ignore rules written in the style of a ".gitignore" file, reduced to what a workspace listing
// needs. A rule with a "/" before its end ("/log/*", "docs/*.md", "build/**") matches the entry's
// path below the ignore file's folder, where a whole "**" part stands for any number of folders;
// any other rule matches an entry's own name in every folder. "*" and "?" are the only wildcards
// and never match a "/".
//
// Globs and names are matched by user-perceived characters (extended grapheme clusters) in
// composed form (NFC), case-sensitively, so canonically equivalent names are equal; ASCII texts
// are matched byte by byte. Rules without wildcards are kept in a table by their text, so a long
// generated ignore file costs one lookup per entry rather than a match against every rule.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class GitignoreRules {
 public:
  struct Pattern {
    std::string glob;      // composed; never empty; a path rule's parts are joined by "/"
    bool dirOnly = false;  // the rule ended with "/": it applies to folders only
    bool negated = false;  // the rule began with "!": a match shows the entry again
    bool isPath = false;   // the rule had a "/" before its end: it matches the path, not the name
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };

  GitignoreRules() = default;
  // Parses the text of an ignore file; every line is a pattern or skipped, nothing fails.
  explicit GitignoreRules(std::string_view contents);

  // In the file's order.
  const std::vector<Pattern>& patterns() const { return patterns_; }

  // Whether the glob matches the whole name, character by character: "*" matches any run of
  // characters (the empty run included), "?" exactly one, every other character itself.
  static bool matches(std::string_view glob, std::string_view name);

  // Whether the entry at `path` (below the ignore file's folder, parts joined by "/"; a name alone
  // is an entry of that folder) is ignored: the last pattern that applies to the entry (every
  // pattern applies to a folder, only patterns without dirOnly to a file) and matches its name, or
  // its path for a path rule, decides, and a negated one shows it. The entry's folders are not
  // consulted: a listing never enters an ignored folder.
  bool ignores(std::string_view path, bool isDirectory) const;

 private:
  void addPattern(std::string_view text, bool dirOnly, bool negated, bool isPath);

  // The last pattern without wildcards of a text that applies to a file, and to a folder.
  struct LastLiteral {
    int64_t forFile = -1;
    int64_t forFolder = -1;
  };
  using LiteralTable = std::unordered_map<std::string, LastLiteral>;

  std::vector<Pattern> patterns_;
  LiteralTable names_;  // name rules without wildcards
  LiteralTable paths_;  // path rules without wildcards
  std::vector<uint32_t> wildcards_;  // patterns holding "*" or "?", ascending
};

}  // namespace quarn
