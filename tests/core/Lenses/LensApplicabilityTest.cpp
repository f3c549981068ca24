#include "Lenses/LensApplicability.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

TEST(LensApplicabilityTest, LogAndTableLensesJudgeNameThenContent) {
  const quarn::Bytes binary = toBytes(std::string("a,b\n\0\n", 6));
  const quarn::Bytes csv = toBytes("a,b\nc,d\n");
  const quarn::Bytes log = toBytes("[a] INFO one\n[b] INFO two\n[c] INFO three\n");
  const quarn::Bytes prose = toBytes("nothing\nto see\n");
  using Path = std::optional<std::filesystem::path>;
  struct Case {
    const char* name;
    Path path;
    const quarn::Bytes& sample;
    bool log;
    bool table;
  };
  const Case cases[] = {
      {"binary is refused whatever the name", "/d/x.log", binary, false, false},
      {"binary CSV is refused", "/d/x.csv", binary, false, false},
      {"log extension", "/d/x.LOG", prose, true, false},
      {"table extensions", "/d/x.jsonl", prose, false, true},
      {"table by content", "/d/x.txt", csv, false, true},
      {"log by content", "/d/x.txt", log, true, false},
      {"untitled log", std::nullopt, log, true, false},
      {"untitled table", std::nullopt, csv, false, true},
      {"prose", "/d/x.txt", prose, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLogLensApplicable(c.path, c.sample), c.log) << c.name;
    EXPECT_EQ(isTableLensApplicable(c.path, c.sample), c.table) << c.name;
  }
}
