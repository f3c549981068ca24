/*
 * Checks how a lens is chosen for a file from its path and a sample of its bytes. The first test
 * covers suggest, where a known extension settles the matter and content is consulted otherwise.
 * The other two call the content checks directly, sniff for tables and looksLikeLog for logs, with
 * samples placed on either side of their thresholds.
 */
#include "Detection/LensDetector.h"

#include <gtest/gtest.h>

#include "Model/ByteRange.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
using Lens = LensDetector::Lens;

namespace {

// The end is a parameter so that a case can build the same lines with CR LF.
std::string repeatLines(const std::string& line, int count, const std::string& end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + end;
  return text;
}

std::string datedLines(const std::string& body, int count) {
  std::string text;
  // Days run from 10 to 29 and seconds from 0 to 9, so every date has two day digits and stays
  // valid for any count.
  for (int i = 0; i < count; ++i)
    text += "2024-05-" + std::to_string(10 + i % 20) + " 12:00:0" + std::to_string(i % 10) + " " + body + "\n";
  return text;
}

}  // namespace

TEST(LensDetectorTest, SuggestsByExtensionBeforeContent) {
  const Bytes prose = toBytes("just some words\nwith nothing special\n");
  const Bytes csv = toBytes("a,b\nc,d\n");
  struct Case {
    const char* path;
    const Bytes& sample;
    Lens lens;
  };
  // Extensions match in any case and win over content: server.Log is a log although its sample is
  // CSV. A name such as .log has no extension, and archive.log.gz has only .gz, so both fall back
  // to the prose sample and get no lens.
  const Case cases[] = {
      {"/data/data.JSONL", prose, Lens::table}, {"/data/x.csv", prose, Lens::table},
      {"/data/x.tsv", prose, Lens::table},      {"/data/x.NDJSON", prose, Lens::table},
      {"/var/log/server.Log", csv, Lens::log},  {"/data/readme.txt", csv, Lens::table},
      {"/data/readme.txt", prose, Lens::none},  {"/data/.log", prose, Lens::none},
      {"untitled", csv, Lens::table},           {"/data/archive.log.gz", prose, Lens::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LensDetector::suggest(c.path, c.sample), c.lens) << c.path;
  }
}

TEST(LensDetectorTest, SniffsTablesFromContent) {
  struct Case {
    const char* name;
    std::string sample;
    Lens lens;
  };
  // Comma counts may differ by one between lines, but 1 and 3 are too far apart. Fifteen object
  // lines of twenty are exactly three quarters and pass, while fourteen do not. Text is compared
  // by whole user-visible characters: CR LF is one character and not a line feed, and a comma
  // followed by U+0301 is no longer a comma.
  const Case cases[] = {
      {"empty", "", Lens::none},
      {"one line", "a,b,c\n", Lens::none},
      {"comma counts 1, 2, 1", "a,b\nc,d,e\nf,g", Lens::table},
      {"comma counts 1, 3", "a,b\nc,d,e,f", Lens::none},
      {"a line without commas", "a,b\nc,d\nnothing here\n", Lens::none},
      {"tabs", "a\tb\tc\nd\te\tf\n", Lens::table},
      {"empty lines are dropped", "a,b\n\n\nc,d\n", Lens::table},
      {"two object lines", "{\"a\":1}\n  {\"b\":2}  \n", Lens::table},
      {"two lines, only one an object", "{\"a\":1}\nplain\n", Lens::none},
      {"two lines, one an object, both with one comma", "{\"a\":1,\"b\":2}\nx,y\n", Lens::table},
      {"three quarters of twenty lines are objects", repeatLines("{\"k\": 1}", 15) + repeatLines("plain", 5),
       Lens::table},
      {"fewer than three quarters", repeatLines("{\"k\": 1}", 14) + repeatLines("plain", 6), Lens::none},
      {"only the first twenty lines count", repeatLines("a,b", 20) + repeatLines("no delimiter", 30), Lens::table},
      {"CR LF ends make one line", "a,b\r\nc,d\r\ne,f\r\n", Lens::none},
      {"a comma carrying a combining mark is no delimiter",
       "a,b\nc,\xCC\x81"
       "d\n",
       Lens::none},
      {"braces with a combining mark are no object", "{\"a\":1}\n{\"b\":2}\xCC\x81\n", Lens::none},
      {"objects padded with no-break spaces", "\xC2\xA0{\"a\":1}\xC2\xA0\n{\"b\":2}\n", Lens::table},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LensDetector::sniff(toBytes(c.sample)), c.lens) << c.name;
  }
}

TEST(LensDetectorTest, RecognisesLogs) {
  struct Case {
    const char* name;
    std::string sample;
    bool log;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"dated lines with a level word", datedLines("worker started, info follows", 20), true},
      {"dated lines without a level word", datedLines("worker started", 20), false},
      {"level word in any case", datedLines("all fine", 19) + "2024 something Warning here\n", true},
      {"bracketed lines", repeatLines("[main] ERROR failed", 5), true},
      {"indented bracketed lines", repeatLines(" \t[main] DEBUG x", 4), true},
      {"two lines are too few", repeatLines("[main] ERROR failed", 2), false},
      {"one digit is not enough", repeatLines("1 ERROR x", 4), false},
      {"digits after four characters do not count", repeatLines("abcd12 ERROR", 4), false},
      {"non-ASCII digits count", repeatLines("\xD9\xA1\xD9\xA2 ERROR x", 4), true},
      {"too few log lines", repeatLines("[a] INFO", 2) + repeatLines("prose", 2), false},
      {"three of four log lines", repeatLines("[a] INFO", 3) + "prose\n", true},
      {"CR LF line ends make one line", repeatLines("[main] ERROR failed", 5, "\r\n"), false},
      {"a level word only in upper-cased form", repeatLines("[x] \xC4\xB1nfo", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LensDetector::looksLikeLog(toBytes(c.sample)), c.log) << c.name;
  }
}
