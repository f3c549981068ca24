#include "Project/GitignoreRules.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quarn;

namespace {

struct Expected {
  std::string glob;
  bool dirOnly;
  bool negated;
};

std::vector<Expected> parsed(const std::string& contents) {
  std::vector<Expected> out;
  const GitignoreRules rules(contents);
  for (const auto& pattern : rules.patterns()) {
    out.push_back({pattern.glob, pattern.dirOnly, pattern.negated});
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
      "!#x\n"
      "\xC2\xA0wide\xE3\x80\x80\n"  // no-break and ideographic spaces are white space too
      "/only/\n"
      "last";  // no final line feed
  const std::vector<Expected> expected = {
      {"build", true, true},   {"**", false, false},    {"\\#hash", false, false},
      {"*.log", false, false}, {"build", false, false}, {"#x", false, true},
      {"wide", false, false},  {"only", true, false},   {"last", false, false},
  };
  const auto actual = parsed(contents);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(actual[k].glob, expected[k].glob) << k;
    EXPECT_EQ(actual[k].dirOnly, expected[k].dirOnly) << k;
    EXPECT_EQ(actual[k].negated, expected[k].negated) << k;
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

TEST(GitignoreRulesTest, TheLastApplyingMatchDecides) {
  struct Case {
    const char* rules;
    const char* name;
    bool isDirectory;
    bool ignored;
  };
  const Case cases[] = {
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
      {"src/build", "build", false, true},
      {"docs/**", "anything", false, true},
      {"caf\xC3\xA9", "cafe\xCC\x81", false, true},  // literal rules compare composed names
      {"", "a", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GitignoreRules(c.rules).ignores(c.name, c.isDirectory), c.ignored)
        << c.rules << " / " << c.name << (c.isDirectory ? " (folder)" : "");
  }
}

TEST(GitignoreRulesTest, ALongGeneratedFileKeepsItsOrder) {
  std::string contents;
  for (int k = 0; k < 100'000; ++k) contents += "generated-" + std::to_string(k) + ".o\n";
  contents += "*.tmp\n!generated-7.o\n";
  const GitignoreRules rules(contents);
  EXPECT_EQ(rules.patterns().size(), 100'002u);
  EXPECT_TRUE(rules.ignores("generated-99999.o", false));
  EXPECT_FALSE(rules.ignores("generated-7.o", false));
  EXPECT_TRUE(rules.ignores("x.tmp", false));
  EXPECT_FALSE(rules.ignores("generated-100000.o", false));
}

}  // namespace
