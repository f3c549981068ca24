/*
 * Checks which files the log and table lenses are offered for, from an optional path and a sample
 * of the content. Binary content rules a lens out whatever the name says; otherwise a known
 * extension is enough, and failing that the content decides. A second test pins the exact limits
 * at which a sample counts as binary, and separates being offered a lens from being able to render
 * in it.
 */
#include "Lenses/LensApplicability.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

TEST(LensApplicabilityTest, LogAndTableLensesJudgeNameThenContent) {
  // The explicit length keeps the NUL byte and what follows; without it the string would end there
  // and be plain text.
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

TEST(LensApplicabilityTest, TheLogLensRefusesBinarySamplesAtTheirLimits) {
  // 100 bytes with `controls` bytes of 0x01 (tab, line feed and carriage return do not count) and
  // `malformed` lone continuation bytes.
  auto sample = [](int controls, int malformed, std::string extra = "") {
    // A sample is 100 bytes long, so a count is also a percentage. The counts and `extra` together
    // must stay within 90, or the unsigned fill length below wraps around. For 30 controls the
    // fill is 60 letters, then ten tabs and line breaks that would make 40 % if they counted.
    std::string text = extra + std::string(size_t(controls), '\x01') + std::string(size_t(malformed), '\x80');
    text += std::string(100 - text.size() - 10, 'a') + "\t\t\r\n\n\n\n\n\n\n";
    return toBytes(text);
  };
  struct Case {
    const char* name;
    quarn::Bytes sample;
    std::optional<std::filesystem::path> path;
    bool offered;
    // Differs from `offered` in the last case alone: prose under a .txt name can be rendered as a
    // log but is not offered as one.
    bool renders;
  };
  const Case cases[] = {
      {"empty sample", {}, "/d/x.log", true, true},
      {"30 % control bytes", sample(30, 0), "/d/x.LOG", true, true},
      {"31 % control bytes", sample(31, 0), "/d/x.log", false, false},
      {"2 malformed sequences", sample(0, 2), "/d/x.log", true, true},
      {"3 malformed sequences", sample(0, 3), "/d/x.log", false, false},
      {"a NUL byte", sample(0, 0, std::string(1, '\0')), "/d/x.log", false, false},
      {"prose not named a log", sample(0, 0), "/d/x.txt", false, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.sample.empty() || c.sample.size() == 100) << c.name;
    EXPECT_EQ(isLogLensApplicable(c.path, c.sample), c.offered) << c.name;
    EXPECT_EQ(canLogLensRender(c.sample), c.renders) << c.name;
  }
}
