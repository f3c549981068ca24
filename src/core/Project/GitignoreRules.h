#pragma once
// Ignore rules written in the style of a ".gitignore" file, reduced to what a workspace listing
// needs: every rule matches an entry's own name, never its path, with "*" and "?" as the only
// wildcards, so the same rules apply in every folder.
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
    std::string glob;      // composed; never empty
    bool dirOnly = false;  // the rule ended with "/": it applies to folders only
    bool negated = false;  // the rule began with "!": a match shows the entry again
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

  // Whether an entry of that name is ignored: the last pattern that applies to the entry (every
  // pattern applies to a folder, only patterns without dirOnly to a file) and matches its name
  // decides, and a negated one shows it.
  bool ignores(std::string_view name, bool isDirectory) const;

 private:
  void addPattern(std::string_view text, bool dirOnly, bool negated);

  // The last pattern without wildcards of a text that applies to a file, and to a folder.
  struct LastLiteral {
    int64_t forFile = -1;
    int64_t forFolder = -1;
  };

  std::vector<Pattern> patterns_;
  std::unordered_map<std::string, LastLiteral> literals_;
  std::vector<uint32_t> wildcards_;  // patterns holding "*" or "?", ascending
};

}  // namespace quarn
