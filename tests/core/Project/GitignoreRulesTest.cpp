#include "Project/GitignoreRules.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

using namespace quarn;

namespace {

struct Expected {
  std::string glob;
  bool dirOnly;
  bool negated;
  bool isPath;
};

std::vector<Expected> parsed(const std::string& contents) {
  std::vector<Expected> out;
  const GitignoreRules rules(contents);
  for (const auto& pattern : rules.patterns()) {
    out.push_back({pattern.glob, pattern.dirOnly, pattern.negated, pattern.isPath});
  }
  return out;
}

bool matches(const std::string& glob, const std::string& name) { return GitignoreRules::matches(glob, name); }

TEST(GitignoreRulesTest, EachLineIsTrimmedThenMarkersAreTakenInOrder) {
  const std::string contents =
      "!/build/\n"
      "docs/**\n"
      "/\n"
      "!\n"
      "\\#hash\n"
      "   # note\n"
      "#comment\n"
      "\n"
      "*.log  \r\n"
      "src/build\n"
      "a//\n"
      "//b\n"
      "!#x\n"
      "\xC2\xA0wide\xE3\x80\x80\n"  // no-break and ideographic spaces are white space too
      "/only/\n"
      "last";  // no final line feed
  // A "/" before the end makes a path rule; a leading one is then dropped, a trailing one makes
  // the rule folder-only; a rule with an empty part ("a//", "//b") names nothing.
  const std::vector<Expected> expected = {
      {"build", true, true, true},      {"docs/**", false, false, true}, {"\\#hash", false, false, false},
      {"*.log", false, false, false},   {"src/build", false, false, true}, {"#x", false, true, false},
      {"wide", false, false, false},    {"only", true, false, true},      {"last", false, false, false},
  };
  const auto actual = parsed(contents);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(actual[k].glob, expected[k].glob) << k;
    EXPECT_EQ(actual[k].dirOnly, expected[k].dirOnly) << k;
    EXPECT_EQ(actual[k].negated, expected[k].negated) << k;
    EXPECT_EQ(actual[k].isPath, expected[k].isPath) << k;
  }
  EXPECT_TRUE(parsed("").empty());
  EXPECT_EQ(parsed("bad\xFFname").size(), 1u);  // not UTF-8: still a rule, never a failure
}

TEST(GitignoreRulesTest, GlobsMatchWholeNamesByCharacter) {
  struct Case {
    const char* glob;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"*a*b", "xaxb", true},
      {"*a*b", "ab", true},
      {"*a*b", "abx", false},
      {"Makefile", "makefile", false},
      {"*", "", true},
      {"**", "", true},
      {"?", "", false},
      {"a", "", false},
      {"*.log", "a.log", true},
      {"*.log", "a.log.1", false},
      {"*.log*", "a.log.1", true},
      {"a*b*c", "aXbYbZc", true},  // backtracks to the last star
      {"a*bc", "abcbc", true},
      {"a*bc", "abcb", false},
      {"\\#hash", "\\#hash", true},  // no escapes
      {"\\#hash", "#hash", false},
      {"[ab]", "a", false},  // no classes
      {"[ab]", "[ab]", true},
      {"caf\xC3\xA9", "cafe\xCC\x81", true},  // composed glob, decomposed name
      {"cafe\xCC\x81", "caf\xC3\xA9", true},  // and the other way round
      {"caf?", "cafe\xCC\x81", true},         // an accented letter is one character
      {"caf??", "cafe\xCC\x81", false},
      {"?", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", true},  // a flag is one character
      {"caf\xC3\x89", "caf\xC3\xA9", false},            // case-sensitive outside ASCII too
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.glob, c.name), c.expected) << c.glob << " / " << c.name;
}

TEST(GitignoreRulesTest, GlobsAgreeWithFnmatchOnStarsAndQuestionMarks) {
  std::mt19937 random(20240611);
  auto make = [&](const char* alphabet, size_t letters) {
    std::string out;
    const size_t length = random() % 7;
    for (size_t k = 0; k < length; ++k) out += alphabet[random() % letters];
    return out;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string glob = make("ab*?", 4);
    const std::string name = make("ab", 2);
    EXPECT_EQ(matches(glob, name), ::fnmatch(glob.c_str(), name.c_str(), 0) == 0) << glob << " / " << name;
  }
}

// Whether `rules` ignore the entry at `path` (a name alone is an entry of the top folder).
struct IgnoreCase {
  const char* rules;
  const char* path;
  bool isDirectory;
  bool ignored;
};

void expectIgnored(std::span<const IgnoreCase> cases) {
  for (const IgnoreCase& c : cases) {
    EXPECT_EQ(GitignoreRules(c.rules).ignores(c.path, c.isDirectory), c.ignored)
        << c.rules << " / " << c.path << (c.isDirectory ? " (folder)" : "");
  }
}

TEST(GitignoreRulesTest, TheLastApplyingMatchDecides) {
  const IgnoreCase cases[] = {
      {"*.log\n!keep.log", "a.log", false, true},
      {"*.log\n!keep.log", "keep.log", false, false},
      {"!keep.log\n*.log", "keep.log", false, true},
      {"keep.log\n!*.log", "keep.log", false, false},  // a later wildcard beats an earlier literal
      {"!*.log\nkeep.log", "keep.log", false, true},   // and the other way round
      {"build/", "build", true, true},
      {"build/", "build", false, false},
      {"build\n!build/", "build", false, true},  // the folder-only negation does not apply to a file
      {"build\n!build/", "build", true, false},
      {"/build", "build", true, true},
      {"src/build", "build", false, false},  // a path rule: only src/build is meant
      {"docs/**", "anything", false, false},
      {"caf\xC3\xA9", "cafe\xCC\x81", false, true},  // literal rules compare composed names
      {"", "a", false, false},
  };
  expectIgnored(cases);
}

TEST(GitignoreRulesTest, RulesWithAFolderPartMatchThePathBelowTheIgnoreFilesFolder) {
  const IgnoreCase cases[] = {
      // A leading "/" ties a rule to the top folder.
      {"/build", "build", true, true},
      {"/build", "sub/build", true, false},
      {"build", "sub/build", true, true},  // without a "/" a rule names entries at any depth
      {"/a.txt", "sub/a.txt", false, false},
      // The common pair: a folder's contents ignored but one file kept, the folder itself shown.
      {"/log/*\n!/log/.keep", "log", true, false},
      {"/log/*\n!/log/.keep", "log/.keep", false, false},
      {"/log/*\n!/log/.keep", "log/today.txt", false, true},
      {"/log/*\n!/log/.keep", "src", true, false},
      {"/log/*\n!/log/.keep", "src/main.c", false, false},
      {"/log/*\n!/log/.keep", "sub/log/x", false, false},
      // "*" and "?" stay inside one part.
      {"docs/*.md", "README.md", false, false},
      {"docs/*.md", "docs/README.md", false, true},
      {"docs/*.md", "docs/api/README.md", false, false},
      {"docs/?.md", "docs/a.md", false, true},
      {"a*/b", "ax/y/b", false, false},
      // A trailing "/" keeps folders only, also for a path rule.
      {"out/logs/", "out/logs", true, true},
      {"out/logs/", "out/logs", false, false},
      {"out/logs/", "x/out/logs", true, false},
      // "/**" at the end: everything inside, at any depth, but not the folder itself.
      {"build/**", "build", true, false},
      {"build/**", "build/obj", true, true},
      {"build/**", "build/obj/a.o", false, true},
      {"build/**", "src", true, false},
      {"build/**", "sub/build/x", false, false},
      // "**/" in front: at any depth, the top included.
      {"**/cache", "cache", true, true},
      {"**/cache", "a/b/cache", true, true},
      {"**/cache", "a/cache/x", false, false},
      {"**/cache/*.tmp", "a/cache/x.tmp", false, true},
      // "/**/" inside: zero or more folders.
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "a/x/y/c", false, false},
      {"a/**/b", "z/a/b", false, false},
      {"a/**/**/b", "a/b", false, true},
      // Two stars inside a part are one star: they stay in their part.
      {"a/x**y", "a/xzzy", false, true},
      {"a/x**y", "a/x/y", false, false},
      // Literal path rules keep the file's order against name and wildcard rules.
      {"docs/guide.md\n!*.md", "docs/guide.md", false, false},
      {"!docs/guide.md\n*.md", "docs/guide.md", false, true},
      {"*.md\n!docs/guide.md", "docs/guide.md", false, false},
      {"docs/*\n!docs/guide.md\ndocs/guide.md", "docs/guide.md", false, true},
      // Paths are compared composed, like names.
      {"caf\xC3\xA9/menu", "cafe\xCC\x81/menu", false, true},
  };
  expectIgnored(cases);
}

TEST(GitignoreRulesTest, ALongGeneratedFileKeepsItsOrder) {
  std::string contents;
  for (int k = 0; k < 100'000; ++k) contents += "generated-" + std::to_string(k) + ".o\n";
  for (int k = 0; k < 100'000; ++k) contents += "/out/" + std::to_string(k) + "/result.o\n";
  contents += "*.tmp\n!generated-7.o\n!/out/7/result.o\n";
  const GitignoreRules rules(contents);
  EXPECT_EQ(rules.patterns().size(), 200'003u);
  EXPECT_TRUE(rules.ignores("out/99999/result.o", false));
  EXPECT_FALSE(rules.ignores("out/7/result.o", false));
  EXPECT_FALSE(rules.ignores("out/100000/result.o", false));
  EXPECT_TRUE(rules.ignores("generated-99999.o", false));
  EXPECT_FALSE(rules.ignores("generated-7.o", false));
  EXPECT_TRUE(rules.ignores("x.tmp", false));
  EXPECT_FALSE(rules.ignores("generated-100000.o", false));
}

}  // namespace
