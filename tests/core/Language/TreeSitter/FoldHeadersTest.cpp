// Every language's fold regions start on the line of their header (the def, the key, the opening
// tag or brace) and end on the body's last line: a fold hides the body, never the header's line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/TestGrammars.h"

namespace quarn {
namespace {

using RunTime = GrammarPacks::RunTime;
using Lines = std::vector<std::pair<int64_t, int64_t>>;

struct Fixture {
  const char* name;
  // A function rather than a pack, so a grammar is fetched when the loop reaches its fixture and
  // not while the table is being built.
  std::function<const GrammarPack&()> pack;
  std::string text;
  Lines folds;  // first and last line of each region, in order
};

std::function<const GrammarPack&()> built(RunTime language) {
  // The explicit return type matters: without it the lambda would return a copy of the pack, and
  // the reference handed out by std::function would dangle.
  return [language]() -> const GrammarPack& { return test::builtPack(language); };
}

TEST(FoldHeadersTest, RegionsStartOnTheirHeaderLines) {
  const std::vector<Fixture> fixtures{
      {"Python", built(RunTime::python),
       "class Shape:\n"           // 0
       "    def area(self):\n"    // 1
       "        return 1\n"       // 2
       "    def name(\n"          // 3
       "        self):\n"         // 4
       "        if self:\n"       // 5
       "            pass\n"       // 6
       "        else:\n"          // 7
       "            return 2\n"   // 8
       "data = {\n"               // 9
       "    'a': 1,\n"            // 10
       "}\n",                     // 11
       {{0, 8}, {1, 2}, {3, 8}, {5, 6}, {7, 8}, {9, 11}}},
      {"YAML", built(RunTime::yaml),
       "server:\n"         // 0
       "  name: x\n"       // 1
       "  ports:\n"        // 2
       "    - 80\n"        // 3
       "    - 443\n"       // 4
       "items:\n"          // 5
       "  - a: 1\n"        // 6
       "    b: 2\n"        // 7
       "flow: [1,\n"       // 8
       "  2]\n",           // 9
       {{0, 10}, {0, 4}, {2, 4}, {5, 7}, {6, 7}, {8, 9}}},
      {"JSON", [] () -> const GrammarPack& { return GrammarPacks::json(); },
       "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}\n", {{0, 5}, {1, 3}}},
      {"C", built(RunTime::c), "struct s {\n  int a;\n};\nint f(void)\n{\n  return 0;\n}\n", {{0, 2}, {4, 6}}},
      {"C++", built(RunTime::cpp), "namespace n {\nclass c {\n  int a;\n};\n}\n", {{1, 3}}},
      {"JavaScript", built(RunTime::javascript), "function f() {\n  return [\n    1,\n  ];\n}\n", {{0, 4}, {1, 3}}},
      {"Go", built(RunTime::go), "package p\n\nfunc f() {\n\treturn\n}\n", {{2, 4}}},
      {"Rust", built(RunTime::rust), "fn f() {\n    1;\n}\n", {{0, 2}}},
      {"Bash", built(RunTime::bash), "for x in a; do\n  echo $x\ndone\n", {{0, 2}}},
      {"TOML", built(RunTime::toml), "[table]\na = 1\nb = [\n  2,\n]\n", {{0, 5}, {2, 4}}},
      {"XML", built(RunTime::xml), "<a>\n  <b>x</b>\n</a>\n", {{0, 2}}},
      {"HTML", built(RunTime::html), "<div>\n  <p>x</p>\n</div>\n", {{0, 2}}},
      {"CSS", built(RunTime::css), "a {\n  color: red;\n}\n", {{0, 2}}},
      {"Swift", built(RunTime::swift),
       "func f(x: Int) {\n"   // 0
       "    switch x {\n"     // 1
       "    case 1:\n"        // 2
       "        return\n"     // 3
       "    default:\n"       // 4
       "        break\n"      // 5
       "    }\n"              // 6
       "}\n",
       {{0, 7}, {1, 6}, {2, 3}, {4, 6}}},
  };
  for (const Fixture& fixture : fixtures) {
    test::ParsedText doc(fixture.pack(), fixture.text);
    Lines folds;
    for (const StructureNode& region : doc.structure.foldableRegions(doc.tree()))
      folds.push_back({region.startLine, region.endLine});
    // Compares whole lists, so a missing, extra or reordered region fails as much as a wrong line
    // does. The name tells which language failed, since the loop goes on after a mismatch.
    EXPECT_EQ(folds, fixture.folds) << fixture.name;
  }
}

}  // namespace
}  // namespace quarn
