#include "Persistence/JournalDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

std::string withPlan(const std::string& entries, const std::string& size = "100") {
  return R"({"originalPath":"/f","originalSize":)" + size + R"(,"plan":[)" + entries + "]}";
}

// The journal, or the message that refused it.
std::string outcome(const std::function<DeltaJournal()>& decode) {
  try {
    const DeltaJournal journal = decode();
    std::string text = journal.originalPath + " " + std::to_string(journal.originalSize) + " [";
    for (const SaveSegment& segment : journal.plan) {
      text += segment.kind == SaveSegment::Kind::original
                  ? std::to_string(segment.range.lower) + ".." + std::to_string(segment.range.upper)
                  : "+" + toString(segment.bytes);
      text += " ";
    }
    return text + "]" + (journal.identity ? " @" + std::to_string(journal.identity->inode) : "");
  } catch (const QuarnError& error) {
    return error.what();
  }
}

std::string streamed(const std::string& text, uint64_t limit = kNoLimit) {
  return outcome([&] {
    std::istringstream input(text);
    return JournalDecoder::decode(input, limit);
  });
}

// What this process has read from files so far, in bytes.
uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return 0;
}

// The address space this process has mapped, in bytes.
uint64_t addressSpaceMapped() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A journal file of `entries` one-byte ranges.
fs::path journalOfRanges(const fs::path& dir, int entries) {
  std::string text = R"({"originalPath":"/f","originalSize":)" + std::to_string(entries) + R"(,"plan":[)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ",";
    text += R"({"original":{"start":)" + std::to_string(i) + R"(,"length":1}})";
  }
  text += "]}";
  const fs::path file = dir / "ranges.quarn-journal";
  writeFile(file, text);
  ::chmod(file.c_str(), 0600);
  return file;
}

}  // namespace

// The stream of events gathers an entry's parts itself; it must come to what the record's own
// decoding makes of the same entry.
TEST(JournalDecoderTest, EachEntryDecodesAsItsOwnRecordDoes) {
  const std::string entries[] = {
      R"({"original":{"start":3,"length":4}})",
      R"({"original":{"length":4,"start":3,"note":[1,{"deep":[2]}]},"comment":{"x":[]}})",
      R"({"added":"SGk="})",
      R"({"added":""})",
      R"({"added":"SGk=","extra":null})",
      R"({"added":"x","added":"SGk="})",
      R"({"original":5,"original":{"start":0,"length":1}})",
      R"({"original":{"start":0,"length":1},"original":5})",
      R"({"original":{"start":0,"length":1},"added":"AA=="})",
      R"({})",
      R"({"other":1})",
      R"({"original":[0,1]})",
      R"({"original":"0..1"})",
      R"({"original":{}})",
      R"({"original":{"start":1}})",
      R"({"original":{"length":1}})",
      R"({"original":{"start":"1","length":1}})",
      R"({"original":{"start":1,"length":[1]}})",
      R"({"original":{"start":1.0,"length":1}})",
      R"({"original":{"start":-1,"length":1}})",
      R"({"original":{"start":9223372036854775807,"length":1}})",
      R"({"original":{"start":18446744073709551615,"length":0}})",
      R"({"added":5})",
      R"({"added":["SGk="]})",
      R"({"added":{"text":"SGk="}})",
      R"({"added":"SGk"})",
      R"({"added":"S Gk="})",
  };
  for (const std::string& entry : entries) {
    std::string expected;
    try {
      const SaveSegment segment = SaveSegmentRecord::decode(nlohmann::json::parse(entry)).segment;
      expected = outcome([&] {
        DeltaJournal journal;
        journal.originalPath = "/f";
        journal.originalSize = int64_t(1) << 62;
        journal.plan = {segment};
        return journal;
      });
    } catch (const JournalDecodingError& error) {
      expected = error.what();
    }
    EXPECT_EQ(streamed(withPlan(entry, std::to_string(int64_t(1) << 62))), expected) << entry;
  }
}

TEST(JournalDecoderTest, PassesOverWhatItDoesNotKnowAndKeepsTheLastOfARepeatedKey) {
  // Nested as deep as a reader passes over, below the journal's own object.
  const std::string deep = std::string(DeltaJournalStore::kDeepestNesting - 1, '[') +
                           std::string(DeltaJournalStore::kDeepestNesting - 1, ']');
  struct Case {
    std::string json;
    std::string outcome;
  } cases[] = {
      {R"({"unknown":)" + deep + R"(,"originalPath":"/f","originalSize":9,"plan":[{"added":"SGk="}]})", "/f 9 [+Hi ]"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[{"original":{"start":1,"length":2}}],"plan":[]})", "/f 9 []"},
      {R"({"originalPath":"/f","originalPath":"/g","originalSize":1,"originalSize":9,"plan":[]})", "/g 9 []"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":{"size":9,"inode":2,"mtimeSeconds":1,)"
       R"("more":{"a":[1]}}})",
       "/f 9 [] @2"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":{"size":9,"inode":2,"mtimeSeconds":1},)"
       R"("identity":null})",
       "/f 9 []"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":{"size":{"n":9},"inode":2,"mtimeSeconds":1}})",
       "Key \"size\" must be an integer"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":[1]})", "Key \"identity\" must be an object"},
      {R"({"originalPath":["/f"],"originalSize":9,"plan":[]})", "Key \"originalPath\" must be a string"},
      {R"({"originalPath":"/f","originalSize":{"n":9},"plan":[]})", "Key \"originalSize\" must be an integer"},
      {R"({"originalPath":"/f","originalSize":9,"plan":[[1]]})", "Plan entries must be JSON objects"},
      // The first wrong entry is the one reported, and a syntax error anywhere wins.
      {withPlan(R"({"added":5},{})"), "Key \"added\" must be a string"},
      {withPlan(R"({"added":5},{})") + " trailing", "The recovery journal is not valid JSON."},
      {R"({"plan":[{}],"originalSize":1})", "Missing key \"originalPath\""},
      {R"("a journal")", "Journal must be a JSON object"},
      // A number past the range of a double is no JSON number, one below it is zero.
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"x":1e999})", "The recovery journal is not valid JSON."},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":{"size":9,"inode":2,"mtimeSeconds":-1e400}})",
       "The recovery journal is not valid JSON."},
      {R"({"originalPath":"/f","originalSize":9,"plan":[],"identity":{"size":9,"inode":2,"mtimeSeconds":1e-400}})",
       "/f 9 [] @2"},
  };
  for (const Case& c : cases) EXPECT_EQ(streamed(c.json), c.outcome) << c.json.substr(0, 200);
}

// The check tells what decoding will hold, of the plan decoding keeps (the last one named), and
// decoding then holds each long added text once, at its size.
TEST(JournalDecoderTest, TheCheckTellsWhatDecodingWillHoldAndDecodingHoldsNoMore) {
  const std::string large = std::string((size_t(2) << 20) - 4, 'Q') + "QQ==";  // 1,572,865 bytes
  const uint64_t largeBytes = (uint64_t(2) << 20) / 4 * 3 - 2;
  struct Case {
    std::string json;
    uint64_t entries;
    uint64_t addedBytes;
    int64_t planSize;
    std::vector<std::pair<uint64_t, uint64_t>> largeAdded;
  } cases[] = {
      {withPlan(""), 0, 0, 0, {}},
      {withPlan(R"({"added":"SGk="},{"original":{"start":10,"length":20}},{"added":""})"), 3, 2, 22, {}},
      {withPlan(R"({"original":{"start":0,"length":100}},{"added":")" + large + R"("},{"added":"SGk="})"), 3,
       largeBytes + 2, int64_t(100 + largeBytes + 2), {{2, largeBytes}}},
      // Of a plan named twice, the last, which decoding keeps.
      {R"({"originalPath":"/f","originalSize":9,"plan":[{"added":")" + large + R"("}],"plan":[{"added":"SGk="}]})",
       1, 2, 2, {}},
      // Ranges past what a signed size holds count as the most it does.
      {withPlan(R"({"original":{"start":0,"length":9223372036854775807}},{"added":"SGk="})",
                "9223372036854775807"),
       2, 2, std::numeric_limits<int64_t>::max(), {}},
  };
  for (const Case& c : cases) {
    auto pieces = [&c] { return [text = std::string_view(c.json)]() mutable { return std::exchange(text, {}); }; };
    const JournalSummary summary = JournalDecoder::check(pieces(), kNoLimit);
    EXPECT_EQ(summary.entries, c.entries) << c.json.substr(0, 100);
    EXPECT_EQ(summary.addedBytes, c.addedBytes) << c.json.substr(0, 100);
    EXPECT_EQ(summary.planSize, c.planSize) << c.json.substr(0, 100);
    EXPECT_EQ(summary.largeAdded, c.largeAdded) << c.json.substr(0, 100);
    const DeltaJournal journal = JournalDecoder::decode(pieces(), kNoLimit, &summary);
    EXPECT_EQ(journal, JournalDecoder::decode(pieces(), kNoLimit)) << c.json.substr(0, 100);
    EXPECT_EQ(journal.plan.capacity(), journal.plan.size()) << c.json.substr(0, 100);
    uint64_t held = 0;
    for (const SaveSegment& segment : journal.plan) {
      EXPECT_EQ(segment.bytes.capacity(), segment.bytes.size()) << c.json.substr(0, 100);
      held += segment.bytes.capacity();
    }
    EXPECT_EQ(held, summary.addedBytes) << c.json.substr(0, 100);
  }
}

TEST(JournalDecoderTest, RefusesAJournalPastItsEntryLimitAsSoonAsItPassesIt) {
  const std::string five = withPlan(R"({"added":""},{"added":""},{"added":""},{"added":""},{"added":""})");
  EXPECT_EQ(streamed(five, 5), "/f 100 [+ + + + + ]");
  EXPECT_EQ(streamed(five, 4), "The recovery journal holds more than 4 changes, more than can be restored.");
  EXPECT_EQ(streamed(withPlan("1,2"), 1), "The recovery journal holds more than 1 change, more than can be restored.");

  // A file of several mebibytes is refused before a single entry of it is decoded and held: it is
  // checked first, the first half of the progress, and the decoding half never begins.
  TempDir dir;
  const fs::path file = journalOfRanges(dir.path(), 150000);
  ASSERT_GT(fs::file_size(file), uint64_t(4) << 20);
  uint64_t furthest = 0;
  JournalProgress observer;
  observer.progress = [&](uint64_t done, uint64_t total) {
    furthest = done;
    EXPECT_EQ(total, fs::file_size(file));
  };
  EXPECT_EQ(outcome([&] { return DeltaJournalStore::read(file, {DeltaJournalStore::kMaxJournalSize, 10}, &observer); }),
            "The recovery journal holds more than 10 changes, more than can be restored.");
  EXPECT_GT(furthest, 0u);
  EXPECT_LE(furthest, fs::file_size(file) / 2);
  EXPECT_EQ(DeltaJournalStore::read(file).plan.size(), 150000u);

  // Asked to stop between chunks, the read stops.
  int chunks = 0;
  observer.progress = [&](uint64_t, uint64_t) { ++chunks; };
  observer.cancelled = [&] { return chunks >= 2; };
  EXPECT_THROW(DeltaJournalStore::read(file, {}, &observer), JournalCancelled);
  EXPECT_EQ(chunks, 2);
}

// The pass that refuses a journal before it is decoded must read what the decoder reads: for every
// text, whole in two pieces cut anywhere, or cut short anywhere, it refuses exactly what decoding
// refuses, with the same message.
TEST(JournalDecoderTest, TheCheckAgreesWithTheDecoderAtEveryCut) {
  struct Case {
    std::string json;
    uint64_t limit;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string three = withPlan(R"({"added":""},{"original":{"start":1,"length":2}},{"added":"SGk="})");
  const std::string tricky = R"({"originalPath":"a"],[\{","plan":["x,y","[",{"a":[1,{"b":"]"}]},-1.5e3,null]})";
  const std::vector<Case> cases = {
      {withPlan(R"({"added":""},{"added":""},{"added":""})"), 3},
      {withPlan(R"({"added":""},{"added":""},{"added":""})"), 2},
      {withPlan(""), 0},
      {R"({"plan" : [ ] , "x":1})", 0},
      {R"({"plan":[1,2,3]})", 2},
      {R"({"pl\u0061n":[1,2,3]})", 2},
      {R"({"plán":[1,2,3]})", 2},
      {R"({"plans":[1,2,3],"pla":[1,2,3],"p"lan":[1,2,3]})", 2},
      {R"({"x":{"plan":[1,2,3]},"y":[{"plan":[1,2,3]}],"plan":[1]})", 2},
      {R"({"plan":[1,2],"plan":[3,4]})", 2},
      {R"({"plan":[1,2],"plan":[3,4,5]})", 2},
      {R"({"plan":5,"other":[1,2,3]})", 1},
      {R"([{"plan":[1,2,3]}])", 1},
      {tricky, 5},
      {tricky, 4},
      {"{\n\t\"plan\"\r:\n[\n1\n,\n2\n]\n}", 1},
      {three, 3},
      {three, 2},
      {bom + three, 2},
      {bom + three, 3},
      {bom.substr(0, 2) + three, 3},
      {" " + bom + three, 3},
      {withPlan(R"({"original":{"start":90,"length":20}})"), 3},
      {withPlan(R"({"added":"S Gk="},{"added":""})"), 3},
      {withPlan(R"({"added":""},{"added":""})") + "]", 3},
      {withPlan(R"({"original":{"start":1,"length":1e999}})"), 3},
  };
  auto checked = [](std::string_view text, size_t cut, uint64_t limit) -> std::string {
    std::string_view pieces[] = {text.substr(0, cut), text.substr(cut)};
    size_t given = 0;
    try {
      JournalDecoder::check(
          [&]() -> std::string_view {
            while (given < 2 && pieces[given].empty()) ++given;
            return given < 2 ? pieces[given++] : std::string_view();
          },
          limit);
      return "";
    } catch (const QuarnError& error) {
      return error.what();
    }
  };
  // The decoder's outcome as the check gives it: nothing when it decodes.
  auto decoded = [](const std::string& text, uint64_t limit) {
    try {
      (void)JournalDecoder::decode(std::string_view(text), limit);
      return std::string();
    } catch (const QuarnError& error) {
      return std::string(error.what());
    }
  };
  for (const Case& c : cases) {
    const std::string whole = decoded(c.json, c.limit);
    for (size_t cut = 0; cut <= c.json.size(); ++cut) {
      EXPECT_EQ(checked(c.json, cut, c.limit), whole) << c.json << " limit " << c.limit << " in two at " << cut;
      const std::string shorter = c.json.substr(0, cut);
      EXPECT_EQ(checked(shorter, cut / 2, c.limit), decoded(shorter, c.limit))
          << c.json << " limit " << c.limit << " cut short at " << cut;
    }
  }
}

// Whatever decoding would refuse, reading a journal file refuses before the decoder has held an
// entry of it: the decoding, the second half of the progress, never begins.
TEST(JournalDecoderTest, AJournalFileIsRefusedBeforeAnEntryIsHeld) {
  constexpr int kEntries = 150000;
  TempDir dir;
  const std::string text = readFile(journalOfRanges(dir.path(), kEntries));
  // Where the last entry begins: cut there, the journal holds one entry fewer than the bound.
  const size_t last = text.rfind(",{") + 1;
  const std::string more = "The recovery journal holds more than 149,999 changes, more than can be restored.";
  struct Case {
    const char* what;
    std::string json;
    uint64_t limit;
    std::string message;
  } cases[] = {
      {"more entries than the bound", text, kEntries - 1, more},
      {"the same behind a byte-order mark", "\xEF\xBB\xBF" + text, kEntries - 1, more},
      {"cut just short of the bound", text.substr(0, last), kEntries - 1, "The recovery journal is not valid JSON."},
      {"cut inside its last entry", text.substr(0, text.size() - 5), kEntries,
       "The recovery journal is not valid JSON."},
      {"a last entry that does not decode", text.substr(0, last) + R"({"added":"!"}]})", kEntries,
       "Added bytes must be valid base64"},
      {"a last range past the recorded size",
       text.substr(0, last) + R"({"original":{"start":0,"length":)" + std::to_string(kEntries + 1) + "}}]}", kEntries,
       "Original range exceeds the recorded file size"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / "planted.quarn-journal";
    writeFile(file, c.json);
    ::chmod(file.c_str(), 0600);
    uint64_t furthest = 0;
    JournalProgress observer;
    observer.progress = [&](uint64_t done, uint64_t) { furthest = std::max(furthest, done); };
    EXPECT_EQ(outcome([&] { return DeltaJournalStore::read(file, {DeltaJournalStore::kMaxJournalSize, c.limit}, &observer); }),
              c.message)
        << c.what;
    EXPECT_LE(furthest, c.json.size() / 2) << c.what;
  }
  // Whole and within the bound, it is decoded as before, to the end of its progress.
  const fs::path file = journalOfRanges(dir.path(), kEntries);
  uint64_t furthest = 0;
  JournalProgress observer;
  observer.progress = [&](uint64_t done, uint64_t) { furthest = std::max(furthest, done); };
  EXPECT_EQ(DeltaJournalStore::read(file, {DeltaJournalStore::kMaxJournalSize, kEntries}, &observer).plan.size(),
            size_t(kEntries));
  EXPECT_EQ(furthest, fs::file_size(file));
}

TEST(JournalDecoderTest, TheHeaderIsReadWithoutThePlan) {
  struct Case {
    const char* what;
    std::string json;
    std::string header;
  } cases[] = {
      {"written by this program, a plan that does not decode",
       R"({"originalPath":"/f","originalSize":9,"identity":{"size":9,"inode":4,"mtimeSeconds":1},"plan":[{}],)",
       "/f 9 [] @4"},
      // Not looked for past the plan, which would read the whole journal.
      {"the identity after the plan",
       R"({"originalPath":"/f","originalSize":9,"plan":[{}],"identity":)"
       R"({"size":9,"inode":5,"mtimeSeconds":1}})",
       "/f 9 []"},
      {"no identity", R"({"originalPath":"/f","originalSize":9,"plan":[{"original":{}}]})", "/f 9 []"},
      {"a header that does not decode", R"({"originalPath":"/f","originalSize":-9,"plan":[]})",
       "Original size must be nonnegative"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] {
                std::istringstream input(c.json);
                return JournalDecoder::decodeHeader(input);
              }),
              c.header)
        << c.what;
  }

  TempDir dir;
  const fs::path file = journalOfRanges(dir.path(), 10);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(outcome([&] { return DeltaJournalStore::readHeader(fd, "ranges.quarn-journal"); }), "/f 10 []");
  ::close(fd);
}

// The longest path a journal can record (every byte a control character, written as \u00XX), the
// longest numbers it writes, and its deepest nesting are read back; a character more of any is
// refused, as no journal has it.
TEST(JournalDecoderTest, TheLongestValuesAJournalWritesAreReadBackAndNoLonger) {
  DeltaJournal longest;
  longest.originalPath = std::string(PATH_MAX - 1, '\x01');
  longest.originalSize = std::numeric_limits<int64_t>::max();
  longest.identity = FileIdentity{std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max(),
                                  -std::numeric_limits<double>::min()};
  longest.plan = {SaveSegment::original({0, 1})};
  const std::string text = longest.encoded();
  ASSERT_NE(text.find("-2.2250738585072014e-308"), std::string::npos) << "the longest number, 24 characters";
  EXPECT_EQ(DeltaJournal::decode(text), longest);
  std::istringstream header(text);
  EXPECT_EQ(JournalDecoder::decodeHeader(header).originalPath, longest.originalPath);

  const std::string longerNumber = std::regex_replace(text, std::regex("e-308"), "0e-308");
  DeltaJournal longerPath = longest;
  longerPath.originalPath += '\x01';
  struct Case {
    const char* what;
    std::string json;
    std::string refusal;
  } cases[] = {
      {"a path a byte longer", longerPath.encoded(),
       "The recovery journal holds a text longer than 24,570 bytes, longer than any journal holds."},
      {"a number a digit longer", longerNumber,
       "The recovery journal holds a number longer than 24 characters, longer than any journal holds."},
      {"nested a level deeper",
       R"({"x":)" + std::string(DeltaJournalStore::kDeepestNesting, '[') +
           std::string(DeltaJournalStore::kDeepestNesting, ']') + "}",
       "The recovery journal nests values deeper than 64 levels, deeper than any journal does."},
  };
  for (const Case& c : cases) EXPECT_EQ(streamed(c.json), c.refusal) << c.what;
}

// Journals planted in shapes no journal has, each 64 MiB. Reading one, or its header for a refusal,
// holds about a mebibyte whatever the shape (read in a child whose address space has 8 MiB of room
// beyond what it has mapped), and a header is read within a few KiB.
TEST(JournalDecoderTest, PlantedShapesAreRefusedHoldingLittleAndAHeaderIsReadInAFewKiB) {
  constexpr size_t kShape = size_t(64) << 20;
  const std::string untilPlan = R"({"originalPath":"/f","originalSize":9,"plan":[)";
  const std::string longText =
      "The recovery journal holds a text longer than 24,570 bytes, longer than any journal holds.";
  const std::string notJSON = "The recovery journal is not valid JSON.";
  // The file after its beginning, a mebibyte at a time: the block with that index.
  using Filler = std::function<std::string(size_t)>;
  auto filled = [](char c) -> Filler { return [c](size_t) { return std::string(size_t(1) << 20, c); }; };
  // Members that all have names of their own.
  const Filler distinctKeys = [](size_t block) {
    std::string text;
    for (size_t key = 0; text.size() < (size_t(1) << 20); ++key) {
      text += "\"" + std::to_string(block) + "-" + std::to_string(key) + "\":0,";
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string begins;
    Filler filler;
    uint64_t sizeLimit;
    std::string refusal;
    // Whether the refusal reads the whole file: only what is cut short is known at its end.
    bool readThrough;
    std::string header;
  } cases[] = {
      {"a string that never closes", untilPlan + R"({"added":")", filled('A'), DeltaJournalStore::kMaxJournalSize, notJSON,
       true, "/f 9 []"},
      {"a number that never ends", R"({"originalPath":"/f","originalSize":)", filled('1'), DeltaJournalStore::kMaxJournalSize,
       "The recovery journal holds a number longer than 24 characters, longer than any journal holds.", false, ""},
      {"nesting that never ends", R"({"originalPath":"/f","originalSize":9,"x":)", filled('['),
       DeltaJournalStore::kMaxJournalSize,
       "The recovery journal nests values deeper than 64 levels, deeper than any journal does.", false, ""},
      {"a key that never ends", R"({"originalPath":"/f","originalSize":9,")", filled('k'), DeltaJournalStore::kMaxJournalSize,
       longText, false, ""},
      {"a header that never ends", R"({"originalPath":"/f","originalSize":9)", filled(' '), DeltaJournalStore::kMaxJournalSize,
       notJSON, true,
       "The recovery journal's fields before its plan take more than 24,826 bytes, more than any journal's do."},
      {"an identity whose members never end", R"({"originalPath":"/f","originalSize":9,"identity":{)", distinctKeys,
       DeltaJournalStore::kMaxJournalSize, notJSON, true,
       "The recovery journal's fields before its plan take more than 24,826 bytes, more than any journal's do."},
      {"over the size bound, its first line a path", R"({"originalPath":")", filled('a'), uint64_t(1) << 20,
       "The recovery journal is larger than 1,048,576 bytes, more than can be restored.", false, longText},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path file = dir / "planted.quarn-journal";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.begins;
      for (size_t written = 0, block = 0; written < kShape; ++block) {
        const std::string text = c.filler(block);
        out << text;
        written += text.size();
      }
    }
    ::chmod(file.c_str(), 0600);
    const uint64_t size = fs::file_size(file);
    const std::optional<std::string> result = runInChild([&] {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::string("cannot open");
      const rlim_t room = rlim_t(addressSpaceMapped() + (uint64_t(8) << 20));
      const rlimit limit{room, room};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
      std::string outcomes;
      // What escapes (running out of the room) must not leave the child running the tests on.
      try {
        const uint64_t before = bytesRead();
        outcomes += outcome([&] { return DeltaJournalStore::read(fd, "planted.quarn-journal", {c.sizeLimit, 1000}); });
        const uint64_t read = bytesRead() - before;
        outcomes += "\n" + outcome([&] { return DeltaJournalStore::readHeader(fd, "planted.quarn-journal"); });
        const uint64_t headerRead = bytesRead() - before - read;
        outcomes += read >= size                  ? "\nread through"
                    : read <= (uint64_t(2) << 20) ? "\nread in part"
                                                  : "\nread " + std::to_string(read) + " bytes";
        outcomes += "\n" + std::string(headerRead <= (uint64_t(32) << 10)
                                           ? "header in a few KiB"
                                           : std::to_string(headerRead) + " bytes for the header");
      } catch (const std::exception& error) {
        return std::string("threw ") + error.what();
      }
      return outcomes;
    });
    ASSERT_TRUE(result) << c.what << ": the child ended";
    const std::string expectedHeader = c.header.empty() ? c.refusal : c.header;
    EXPECT_EQ(*result, c.refusal + "\n" + expectedHeader + "\n" + (c.readThrough ? "read through" : "read in part") +
                           "\nheader in a few KiB")
        << c.what;
  }
}
