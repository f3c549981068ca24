/*
 * Hands requests straight to an AgentCore, gathers the answers it passes to its callback and
 * compares them with literal expectations or with plain reference scans over the same bytes. The
 * helpers at the top turn that callback into return values, and a test usually writes a file into
 * a TempDir, opens it for a handle number and sends later requests with that number. Files are
 * often changed after the open, because much of what is checked is how a handle behaves once its
 * path holds something else. Tiny chunk sizes, set through the options, move chunk boundaries into
 * files of a few bytes.
 */
#include "Remote/AgentCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <regex>

#include "Encoding/Base64.h"
#include "Search/AgentSearchMatcher.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The callback fills a local vector by reference, so the core has to deliver every answer before
// handle returns; an answer sent later would write to a vector that is gone.
std::vector<AgentResponse> run(AgentCore& core, const AgentRequest& request) {
  std::vector<AgentResponse> answers;
  core.handle(request, [&](const AgentResponse& answer) { answers.push_back(answer); });
  return answers;
}

// For requests that must be answered exactly once. The count check does not stop the test, so an
// empty result is replaced by an error answer instead of indexing into an empty vector.
AgentResponse single(AgentCore& core, const AgentRequest& request) {
  auto answers = run(core, request);
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? AgentResponse::error("no answer") : answers[0];
}

// Gives -1 when the open is refused, after recording a failure with the error text, so the caller
// carries on with a number the core never hands out here.
int64_t openHandle(AgentCore& core, const std::filesystem::path& path) {
  auto answer = single(core, AgentRequest::open(path.string()));
  auto* opened = answer.as<AgentResponse::Opened>();
  EXPECT_NE(opened, nullptr) << answer.errorMessage().value_or("");
  return opened ? opened->handle : -1;
}

// Folds both outcomes into one string, the decoded bytes or "error: " and the message, so that a
// table of cases can compare either with a single expectation.
std::string readText(AgentCore& core, int64_t handle, int64_t start, int64_t length) {
  auto answer = single(core, AgentRequest::readRange(handle, start, length));
  if (auto* bytes = answer.as<AgentResponse::ByteContent>()) return toString(*Base64::decode(bytes->base64));
  return "error: " + answer.errorMessage().value_or("?");
}

// Joins the starts of all progress messages in the order they came. Other answers are skipped, so
// a test that expects an error at the end has to look at that answer itself.
std::vector<int64_t> allLineStarts(const std::vector<AgentResponse>& answers) {
  std::vector<int64_t> starts;
  for (const auto& answer : answers) {
    auto* progress = answer.as<AgentResponse::IndexProgress>();
    if (!progress) continue;
    starts.insert(starts.end(), progress->lineStarts.begin(), progress->lineStarts.end());
  }
  return starts;
}

// The matches of a search, or the error that ended it; checks that it ends with searchDone.
std::vector<int64_t> matchStarts(const std::vector<AgentResponse>& answers) {
  std::vector<int64_t> starts;
  // Without this check an empty list would pass, since the loop below would have nothing to look
  // at.
  EXPECT_FALSE(answers.empty());
  for (size_t i = 0; i < answers.size(); ++i) {
    if (auto* match = answers[i].as<AgentResponse::Match>()) {
      starts.push_back(match->start);
    } else {
      EXPECT_TRUE(answers[i].as<AgentResponse::SearchDone>() && i + 1 == answers.size())
          << answers[i].errorMessage().value_or("unexpected answer");
    }
  }
  return starts;
}

// Sets access and modification time alike. The assertion leaves only this helper when it fails;
// the calling test goes on with the failure recorded.
void setModificationTime(const std::filesystem::path& path, time_t seconds, long nanoseconds) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool hasStagingFolder(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Searching backwards from position 0 can only match at the start of the name, so this is a
    // prefix test. Only direct entries of the folder are looked at.
    if (entry.path().filename().string().rfind(".quarn-save-", 0) == 0) return true;
  }
  return false;
}

// Gives index and search the same chunk size and leaves the other options at their defaults;
// callers add threads or read sizes on top.
AgentCore::Options chunks(int64_t size) {
  AgentCore::Options options;
  options.indexChunk = size;
  options.searchChunk = size;
  return options;
}

}  // namespace

TEST(AgentCoreTest, HandlesCountFromOneAndFailedOpensUseNoNumber) {
  TempDir dir;
  writeFile(dir / "a", "x");
  AgentCore core;
  // The answer carries the core's own number, 2, and not the 99 that was sent.
  EXPECT_EQ(single(core, AgentRequest::ping(99)), AgentResponse::pong(2));
  EXPECT_EQ(openHandle(core, dir / "a"), 1);
  EXPECT_EQ(single(core, AgentRequest::open((dir / "missing").string())),
            AgentResponse::error("cannot open " + (dir / "missing").string()));
  // The length is passed because the name has a NUL inside. A C string would stop there and name
  // "a"; the core has to refuse the path and repeat all three bytes in its message.
  EXPECT_EQ(single(core, AgentRequest::open(std::string("a\0b", 3))).errorMessage(),
            "cannot open " + std::string("a\0b", 3));
  // Two opens have failed since handle 1, yet the next number is 2.
  EXPECT_EQ(openHandle(core, dir / "a"), 2);
  // Closing never fails and never reuses a number.
  EXPECT_EQ(single(core, AgentRequest::close(1)), AgentResponse::ok());
  EXPECT_EQ(single(core, AgentRequest::close(1)), AgentResponse::ok());
  EXPECT_EQ(single(core, AgentRequest::close(777)), AgentResponse::ok());
  EXPECT_EQ(single(core, AgentRequest::readRange(1, 0, 1)), AgentResponse::error("bad handle"));
  EXPECT_EQ(openHandle(core, dir / "a"), 3);
}

TEST(AgentCoreTest, OpenedFilesCarrySizeAndIdentity) {
  TempDir dir;
  writeFile(dir / "f", "hello");
  struct Case {
    time_t seconds;
    long nanoseconds;
    std::string time;
  };
  // The time is written as seconds, a dot and the fraction without trailing zeros but with at
  // least one digit: 500000000 ns gives ".5" and 0 gives ".0". Of 123456789 ns the text keeps
  // ".1234567", so times that differ only beyond that can look the same. 10000000000 seconds does
  // not fit in 32 bits.
  for (const Case& c :
       {Case{1700000000, 0, "1700000000.0"}, Case{1700000000, 500000000, "1700000000.5"}, Case{0, 0, "0.0"},
        Case{10000000000, 0, "10000000000.0"}, Case{1700000000, 123456789, "1700000000.1234567"}}) {
    setModificationTime(dir / "f", c.seconds, c.nanoseconds);
    // The inode number is picked by the file system, so the expected text has to be built from
    // what stat reports.
    struct stat status {};
    ASSERT_EQ(::stat((dir / "f").c_str(), &status), 0);
    std::string expected = std::to_string(status.st_ino) + ":" + c.time;
    EXPECT_EQ(AgentCore::identityText((dir / "f").string()), expected);
    // A new core for each case, so the handle is 1 every time; 5 is the size of "hello".
    AgentCore core;
    EXPECT_EQ(single(core, AgentRequest::open((dir / "f").string())), AgentResponse::opened(1, 5, expected));
  }
  // A path that cannot be examined still gets a text of the same form instead of an error, with
  // "?" in place of the inode.
  EXPECT_EQ(AgentCore::identityText((dir / "missing").string()), "?:0.0");
  std::regex shape("[0-9]+:-?[0-9]+\\.[0-9]+");
  EXPECT_TRUE(std::regex_match(AgentCore::identityText(dir.path().string()), shape));
}

// A link is listed as an entry, never as a folder, so nothing that walks a listing leaves the folder
// through it; only a request for the link's own path follows it.
TEST(AgentCoreTest, StatAndListDescribePaths) {
  TempDir dir;
  writeFile(dir / "file.txt", "12345");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link-to-sub");
  std::filesystem::create_symlink(dir / "gone", dir / "broken");
  AgentCore core;
  const std::string d = dir.path().string();
  EXPECT_EQ(single(core, AgentRequest::stat(d + "/file.txt")), AgentResponse::pathKind(false, 5));
  EXPECT_EQ(single(core, AgentRequest::stat(d + "/sub")), AgentResponse::pathKind(true, 0));
  // Asking for the link's own path follows it, so a link to nothing is reported like a path that
  // does not exist, although the listing below does show it.
  EXPECT_EQ(single(core, AgentRequest::stat(d + "/broken")), AgentResponse::error("no such path: " + d + "/broken"));
  EXPECT_EQ(single(core, AgentRequest::list(d + "/nope")), AgentResponse::error("no such path: " + d + "/nope"));
  EXPECT_EQ(single(core, AgentRequest::list(d + "/file.txt")),
            AgentResponse::error("not a directory: " + d + "/file.txt"));
  EXPECT_EQ(single(core, AgentRequest::list(d + "/sub")), AgentResponse::listing({}));

  auto answer = single(core, AgentRequest::list(d));
  auto* listing = answer.as<AgentResponse::Listing>();
  ASSERT_NE(listing, nullptr);
  auto entries = listing->entries;
  // A directory is read in no particular order, so the entries are sorted by name before they are
  // compared.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(entries, (std::vector<RemoteDirectoryEntry>{
                         {"broken", false}, {"file.txt", false}, {"link-to-sub", false}, {"sub", true}}));
}

TEST(AgentCoreTest, ReadRangeClampsToTheSizeAtOpen) {
  TempDir dir;
  writeFile(dir / "f", "0123456789");
  AgentCore core;
  int64_t h = openHandle(core, dir / "f");
  struct Case {
    int64_t start, length;
    std::string expected;
  };
  // A negative start is moved to 0 before the length is applied: {-5, 3} gives bytes 0 to 2, not
  // the empty range that ends at -2. {8, 100} stops at the size, 10. With INT64_MAX as both start
  // and length a plain sum would overflow, so the end has to be worked out without adding them
  // unchecked.
  for (const Case& c : {Case{0, 10, "0123456789"}, Case{3, 4, "3456"}, Case{-5, 3, "012"}, Case{8, 100, "89"},
                        Case{10, 5, ""}, Case{11, 5, ""}, Case{2, 0, ""}, Case{2, -1, ""},
                        Case{INT64_MAX, INT64_MAX, ""}, Case{INT64_MIN, INT64_MAX, "0123456789"}}) {
    EXPECT_EQ(readText(core, h, c.start, c.length), c.expected) << c.start << " " << c.length;
  }
  EXPECT_EQ(readText(core, 99, 0, 1), "error: bad handle");
  // A file that shrank gives what is left; one that grew is still read as its old size.
  std::filesystem::resize_file(dir / "f", 4);
  // The range 2 to 10 is within the size known from the open, but only bytes 2 and 3 are left in
  // the file.
  EXPECT_EQ(readText(core, h, 2, 8), "23");
  // The new text reaches the open handle because the same file is rewritten in place. It has 16
  // bytes, of which the handle shows the first 10.
  writeFile(dir / "f", "abcdefghijklmnop");
  EXPECT_EQ(readText(core, h, 0, 100), "abcdefghij");
}

TEST(AgentCoreTest, RangesTooLargeToSendAreRefusedBeforeTheyAreRead) {
  TempDir dir;
  writeFile(dir / "f", std::string(30, 'x'));
  AgentCore::Options options;
  options.maxAnswerBytes = 40;  // the base64 text of 30 bytes
  AgentCore core(options);
  int64_t h = openHandle(core, dir / "f");
  // Base64 turns each 3 bytes into 4 characters, so 30 bytes take exactly the 40 allowed: the
  // limit itself is still accepted.
  EXPECT_EQ(readText(core, h, 0, 30), std::string(30, 'x'));
  EXPECT_EQ(readText(core, h, 0, 31), std::string(30, 'x'));  // clamped to the file
  writeFile(dir / "g", std::string(31, 'x'));
  int64_t g = openHandle(core, dir / "g");
  // 31 bytes need eleven groups of four, 44 characters, which is over the limit. The case above
  // asked for 31 as well and passed, so the limit applies to the clamped length.
  EXPECT_EQ(readText(core, g, 0, 31), "error: frame encode failed");
}

TEST(AgentCoreTest, IndexSendsOneMessagePerChunk) {
  TempDir dir;
  AgentCore core;
  writeFile(dir / "ab", "a\nb\n");
  // A start is the offset after a newline, plus 0 for the first line. The newline at 3 therefore
  // gives 4, the size of the file, which stands for the empty line after it.
  EXPECT_EQ(run(core, AgentRequest::indexLines(openHandle(core, dir / "ab"))),
            (std::vector<AgentResponse>{AgentResponse::indexProgress({0, 2, 4}, true)}));
  // Asked for steps or packed steps, the same starts go out to be written so.
  for (LineStartForm form : {LineStartForm::steps, LineStartForm::packed}) {
    EXPECT_EQ(run(core, AgentRequest::indexLines(openHandle(core, dir / "ab"), form)),
              (std::vector<AgentResponse>{AgentResponse::indexProgress({0, 2, 4}, true, form)}));
  }
  writeFile(dir / "empty", "");
  // An empty file still has one line and still gets a final message, so a client waiting for done
  // is not left hanging.
  EXPECT_EQ(run(core, AgentRequest::indexLines(openHandle(core, dir / "empty"))),
            (std::vector<AgentResponse>{AgentResponse::indexProgress({0}, true)}));
  EXPECT_EQ(run(core, AgentRequest::indexLines(42)), (std::vector<AgentResponse>{AgentResponse::error("bad handle")}));

  // 3 MiB of 64-byte lines in 1 MiB chunks, each read in pieces: three messages, only the last one
  // done.
  std::string line(63, 'x');
  line += '\n';
  std::string content;
  while (content.size() < 3 * 1'048'576) content += line;
  writeFile(dir / "big", content);
  AgentCore::Options options = chunks(1'048'576);
  // 100,000 does not divide 1,048,576, so the last piece of each chunk is a short one of 48,576
  // bytes.
  options.indexRead = 100'000;
  AgentCore chunked(options);
  auto answers = run(chunked, AgentRequest::indexLines(openHandle(chunked, dir / "big")));
  ASSERT_EQ(answers.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto* progress = answers[i].as<AgentResponse::IndexProgress>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->done, i == 2);
    // 1,048,576 / 64 is 16,384 newlines per chunk. The first message has one start more, the 0
    // that no newline stands for.
    EXPECT_EQ(progress->lineStarts.size(), i == 0 ? 16385u : 16384u);
    // A start belongs to the chunk that holds its newline. The line starting exactly at a chunk
    // boundary is thus reported by the chunk before, and the first start of a later chunk is 64
    // bytes in.
    EXPECT_EQ(progress->lineStarts.front(), i == 0 ? 0 : int64_t(i) * 1'048'576 + 64);
  }
  EXPECT_EQ(allLineStarts(answers).back(), int64_t(content.size()));
}

TEST(AgentCoreTest, IndexFindsTheSameStartsWhateverTheChunkSize) {
  TempDir dir;
  // The fixed seed makes the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string content;
  for (int i = 0; i < 3000; ++i) content += random() % 5 == 0 ? '\n' : char('a' + random() % 26);
  // Ends the file with two newlines, so that an empty last line and a start equal to the file size
  // occur whatever the random bytes are.
  content += "\n\n";
  writeFile(dir / "f", content);
  std::vector<int64_t> expected{0};
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') expected.push_back(int64_t(i) + 1);
  }
  for (int threads : {1, 3, 8}) {
    for (int64_t chunk : {1, 2, 3, 7, 1000, 1'048'576}) {
      // Each chunk read at once or in pieces that do not divide it.
      for (int64_t read : {int64_t(3), chunk}) {
        AgentCore::Options options = chunks(chunk);
        options.scanThreads = threads;
        options.indexRead = read;
        AgentCore core(options);
        auto answers = run(core, AgentRequest::indexLines(openHandle(core, dir / "f")));
        const std::string where = std::to_string(chunk) + " " + std::to_string(read) + " " + std::to_string(threads);
        // The chunk count rounded up: 3002 bytes in chunks of 1000 give (3002 + 999) / 1000 = 4. A
        // chunk without a newline still sends its message, with no starts in it.
        EXPECT_EQ(answers.size(), size_t((int64_t(content.size()) + chunk - 1) / chunk)) << where;
        EXPECT_EQ(allLineStarts(answers), expected) << where;
        for (size_t i = 0; i < answers.size(); ++i) {
          EXPECT_EQ(answers[i].as<AgentResponse::IndexProgress>()->done, i + 1 == answers.size());
        }
      }
    }
  }
}

TEST(AgentCoreTest, StreamsEndEarlyOnAShrunkOrClosedFile) {
  TempDir dir;
  writeFile(dir / "f", "aa\nbb\ncc\ndd\n");
  {
    AgentCore core(chunks(3));
    int64_t h = openHandle(core, dir / "f");
    std::filesystem::resize_file(dir / "f", 4);
    // The core planned for 12 bytes in four chunks, but only "aa", a newline and "b" remain. The
    // first chunk is whole and gives 0 and 3, the second gets one byte and no newline, and the
    // third gets nothing, which ends the stream with done; there is no fourth message.
    EXPECT_EQ(
        run(core, AgentRequest::indexLines(h)),
        (std::vector<AgentResponse>{AgentResponse::indexProgress({0, 3}, false),
                                    AgentResponse::indexProgress({}, false), AgentResponse::indexProgress({}, true)}));
  }
  {
    // Shrunk to the middle of a chunk read in pieces: the pieces before the end count, and the
    // stream ends after that chunk.
    writeFile(dir / "f", "aa\nbb\ncc\ndd\n");
    AgentCore::Options options = chunks(6);
    options.indexRead = 2;
    AgentCore core(options);
    int64_t h = openHandle(core, dir / "f");
    std::filesystem::resize_file(dir / "f", 5);
    // The pieces of the first chunk are "aa", a newline with "b", and then a single "b" where two
    // bytes were wanted. The newline at 2 has been seen, so 3 is reported; the one at 5, which
    // would have given 6, is cut off.
    EXPECT_EQ(run(core, AgentRequest::indexLines(h)),
              (std::vector<AgentResponse>{AgentResponse::indexProgress({0, 3}, false),
                                          AgentResponse::indexProgress({}, true)}));
  }
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "aa\n";
  writeFile(dir / "f", lines);
  // A close that arrives while a stream runs makes its next read fail. One thread reads the chunks
  // one after the other; more read a few ahead, and the answers before the failure stay in order.
  auto closedOnSecondRead = [&](int threads, const std::function<AgentRequest(int64_t)>& request) {
    AgentCore::Options options = chunks(3);
    options.scanThreads = threads;
    // The hook has to be in the options before the core exists, so it reaches the core and the
    // handle through these variables. Both are filled in before the request runs.
    AgentCore* corePointer = nullptr;
    int64_t handle = 0;
    // Atomic because the hook may run on several scan threads at once. Comparing the incremented
    // value with 2 lets exactly one of them send the close.
    std::atomic<int> chunksRead = 0;
    options.didReadScanChunk = [&] {
      // Calls handle again while the outer handle is still streaming, so the core must not hold a
      // lock here that a close needs.
      if (++chunksRead == 2) corePointer->handle(AgentRequest::close(handle), [](const AgentResponse&) {});
    };
    AgentCore core(options);
    corePointer = &core;
    handle = openHandle(core, dir / "f");
    return run(core, request(handle));
  };
  for (int threads : {1, 4}) {
    auto answers = closedOnSecondRead(threads, [](int64_t h) { return AgentRequest::indexLines(h); });
    // Chunks read at once may finish in any order: how many were read before the close varies.
    if (threads == 1) {
      // Two chunks were read before the close took effect, and both are still delivered; the third
      // answer is the error.
      ASSERT_EQ(answers.size(), 3u);
    } else {
      ASSERT_FALSE(answers.empty());
    }
    EXPECT_EQ(answers.back(), AgentResponse::error("index failed: the file was closed")) << threads;
    answers.pop_back();
    std::vector<int64_t> expected;
    // Each remaining answer covers one 3-byte line, so n answers give the starts 0 to 3n: two
    // answers give 0, 3 and 6. A gap or a swap among chunks read ahead would show here.
    for (int64_t at = 0; at <= int64_t(answers.size()) * 3; at += 3) expected.push_back(at);
    EXPECT_EQ(allLineStarts(answers), expected) << threads;
  }
  // The letter "d" is not in the file, so no match comes before the error, and the error takes the
  // place of searchDone.
  EXPECT_EQ(closedOnSecondRead(1, [](int64_t h) { return AgentRequest::search(h, "d", 0, 100, true, false); }),
            (std::vector<AgentResponse>{AgentResponse::error("search failed: the file was closed")}));
}

TEST(AgentCoreTest, SearchReportsTheDocumentedMatches) {
  TempDir dir;
  struct Case {
    std::string content, query;
    bool caseSensitive, wholeWord;
    int64_t start, length;
    std::vector<int64_t> expected;
  };
  // Matches may overlap: "aa" is found three times in "aaaa". Case folding covers ASCII letters
  // only, so the two-byte É does not match é. Folding by just setting bit 0x20 would turn the
  // bytes 5b to 5e into "{|}~" and report a false match at 6. For whole words the underscore
  // counts as a word byte and the dot does not, which leaves 0 and 16 of the four "cat". An empty
  // query or range gives no matches but no error either.
  const std::vector<Case> cases = {
      {"aaaa", "aa", true, false, 0, 100, {0, 1, 2}},
      {"ABC abc AbC aBd", "ABC", false, false, 0, 100, {0, 4, 8}},
      {"ABC abc AbC", "abc", true, false, 0, 100, {4}},
      {"\xC3\x89 \xC3\xA9 \xC3\x89", "\xC3\x89", false, false, 0, 100, {0, 6}},
      {"[\\]^_` @", "[\\]^_`", false, false, 0, 100, {0}},  // bytes that folding must leave alone
      {"{|}~\x7f \x5b\x5c\x5d\x5e", "{|}~", false, false, 0, 100, {0}},
      {"cat concat cat_ cat.", "cat", true, true, 0, 100, {0, 16}},
      {"cat", "cat", true, true, 0, 3, {0}},
      {"xcat catx", "cat", true, true, 0, 100, {}},
      {"CAT cat", "cat", false, true, 0, 100, {0, 4}},
      // Matches never pass the end of the searched range, but word bytes outside it count.
      {"abcabc", "abc", true, false, 1, 5, {3}},
      {"abcabc", "abc", true, false, 0, 5, {0}},
      {"xcat", "cat", true, true, 1, 3, {}},
      {"cat9", "cat", true, true, 0, 3, {}},
      {"abc", "abc", true, false, -10, 100, {0}},
      {"abc", "abc", true, false, 0, INT64_MAX, {0}},
      {"abc", "", true, false, 0, 100, {}},
      {"abc", "a", true, false, 0, -1, {}},
      {"abc", "a", true, false, 3, 100, {}},
      {"abc", "abcd", true, false, 0, 100, {}},
  };
  AgentCore core;
  for (const auto& c : cases) {
    writeFile(dir / "f", c.content);
    int64_t h = openHandle(core, dir / "f");
    auto answers = run(core, AgentRequest::search(h, c.query, c.start, c.length, c.caseSensitive, c.wholeWord));
    EXPECT_EQ(matchStarts(answers), c.expected) << c.content << " / " << c.query;
    for (const auto& answer : answers) {
      if (auto* match = answer.as<AgentResponse::Match>()) {
        // The length is counted in bytes, so the query "É" gives 2.
        EXPECT_EQ(match->length, int64_t(c.query.size()));
      }
    }
  }
  EXPECT_EQ(run(core, AgentRequest::search(1234, "a", 0, 1, true, false)),
            (std::vector<AgentResponse>{AgentResponse::error("bad handle")}));
}

TEST(AgentCoreTest, MatchStraddlingTheChunkBoundaryIsReportedOnce) {
  TempDir dir;
  std::string content(2 * 1'048'576, '.');
  content.replace(1'048'576 - 2, 6, "needle");  // starts 2 bytes before the boundary
  content.replace(1'048'576 + 100, 6, "needle");
  content.replace(0, 6, "needle");
  writeFile(dir / "f", content);
  AgentCore core;
  int64_t h = openHandle(core, dir / "f");
  // "ne" lies in the first mebibyte and "edle" in the second, so neither chunk alone holds the
  // match at 1,048,574. The exact list also fails if both chunks report it.
  EXPECT_EQ(matchStarts(run(core, AgentRequest::search(h, "needle", 0, int64_t(content.size()), true, false))),
            (std::vector<int64_t>{0, 1'048'574, 1'048'676}));
  EXPECT_EQ(matchStarts(run(core, AgentRequest::search(h, "NEEDLE", 0, int64_t(content.size()), false, true))),
            (std::vector<int64_t>{0, 1'048'574, 1'048'676}));
  // The match covers 1,048,574 to 1,048,579, so this is the byte at 1,048,580. It lies in the
  // second chunk, and the whole-word test has to look at it there before the match may be
  // reported.
  content.replace(1'048'576 + 4, 1, "x");  // a word byte right after the straddling match
  writeFile(dir / "f", content);
  h = openHandle(core, dir / "f");
  EXPECT_EQ(matchStarts(run(core, AgentRequest::search(h, "needle", 0, int64_t(content.size()), true, true))),
            (std::vector<int64_t>{0, 1'048'676}));
}

// The search over small chunks, any range, both case modes and whole words against a plain
// reference over the same bytes.
TEST(AgentCoreTest, SearchAgreesWithAReferenceForEveryChunkSize) {
  TempDir dir;
  std::mt19937 random(11);
  std::string content;
  const std::string alphabet = "aAbB_ .\n\xC3\x89";
  // Bytes are drawn one by one, so the two bytes of É mostly appear apart and the text is not
  // valid UTF-8. The search has to treat it as plain bytes.
  for (int i = 0; i < 600; ++i) content += alphabet[random() % alphabet.size()];
  writeFile(dir / "f", content);
  // The cast is needed because isalnum is undefined for negative values, which char can have for
  // bytes above 0x7f.
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Uses the matcher's own folding, so this test checks chunks, ranges and word limits; which
  // bytes fold is pinned by the table of cases above.
  auto fold = [](char c) { return char(AgentSearchMatcher::fold(uint8_t(c))); };
  for (int64_t chunk : {1, 2, 3, 7, 64, 1'048'576}) {
    AgentCore::Options options = chunks(chunk);
    // Chunks read and scanned on one thread and on several.
    options.scanThreads = 1 + int(chunk % 4);
    AgentCore core(options);
    int64_t h = openHandle(core, dir / "f");
    for (int round = 0; round < 40; ++round) {
      std::string query;
      // Queries have 1 to 4 bytes, so with the smallest chunks a match can stretch over several of
      // them, not just over one boundary.
      size_t m = random() % 4 + 1;
      for (size_t k = 0; k < m; ++k) query += alphabet[random() % alphabet.size()];
      bool caseSensitive = random() % 2, wholeWord = random() % 2;
      // Starts run from -20 to 629 and lengths from -20 to 679 in a file of 600 bytes, so ranges
      // before, past and outside the file all turn up.
      int64_t start = int64_t(random() % 650) - 20, length = int64_t(random() % 700) - 20;
      std::vector<int64_t> expected;
      int64_t n = int64_t(content.size());
      int64_t from = std::clamp<int64_t>(start, 0, n);
      // The length counts from the clamped start, as in readRange: -10 with length 30 covers 0 to
      // 30. A negative length is an empty range.
      int64_t end = length < 0 ? from : std::min(from + length, n);
      for (int64_t s = from; s + int64_t(m) <= end; ++s) {
        bool equal = true;
        for (size_t k = 0; k < m; ++k) {
          char a = content[size_t(s) + k], b = query[k];
          if (caseSensitive ? a != b : fold(a) != fold(b)) equal = false;
        }
        if (!equal) continue;
        // The neighbours come from the whole file, not from the searched range. The start and end
        // of the file count as word limits.
        if (wholeWord &&
            ((s > 0 && isWord(content[size_t(s) - 1])) || (s + int64_t(m) < n && isWord(content[size_t(s) + m])))) {
          continue;
        }
        expected.push_back(s);
      }
      EXPECT_EQ(matchStarts(run(core, AgentRequest::search(h, query, start, length, caseSensitive, wholeWord))),
                expected)
          << "chunk " << chunk << " threads " << options.scanThreads << " query '" << query << "' " << start << "+" << length;
    }
  }
}

TEST(AgentCoreTest, PlansAreValidatedPieceByPiece) {
  using Plan = std::vector<PlanPiece>;
  auto original = [](std::vector<int64_t> range) { return PlanPiece{std::move(range), std::nullopt}; };
  auto added = [](std::string text) { return PlanPiece{std::nullopt, std::move(text)}; };
  struct Case {
    Plan plan;
    std::string error;
  };
  const std::string piece = "invalid plan piece (must be exactly one of original/added)";
  const std::string range = "invalid original range in plan";
  const std::string base64 = "invalid base64 in plan";
  // An empty range at the very end, {10, 0}, is valid, and so is an empty added text. {5, 6} ends
  // at 11, one past the size, and {INT64_MAX, 1} must be refused and not wrap to a negative end.
  // Base64 has to be padded and free of spaces and newlines.
  const std::vector<Case> cases = {
      {{}, ""},
      {{original({0, 10}), added(""), original({10, 0}), added("QUI=")}, ""},
      {{PlanPiece{}}, piece},
      {{PlanPiece{std::vector<int64_t>{0, 1}, "QQ=="}}, piece},
      {{original({0})}, range},
      {{original({0, 1, 2})}, range},
      {{original({-1, 1})}, range},
      {{original({1, -1})}, range},
      {{original({5, 6})}, range},
      {{original({INT64_MAX, 1})}, range},
      {{added("QQ")}, base64},
      {{added("Q Q=")}, base64},
      {{added("QUJD\nREVG")}, base64},
      {{added("QQ=*")}, base64},
      {{added("=QQ=")}, base64},
      // The first bad piece decides.
      {{original({0, 1}), added("!!!!"), PlanPiece{}}, base64},
  };
  for (const auto& c : cases) {
    auto result = AgentCore::validate(c.plan, 10);
    if (c.error.empty()) {
      // The inner parentheses keep the comma in the map type from splitting the macro's argument.
      EXPECT_TRUE((std::holds_alternative<std::map<size_t, Bytes>>(result)));
    } else if (auto* invalid = std::get_if<AgentCore::InvalidPlan>(&result)) {
      EXPECT_EQ(invalid->what(), c.error);
    } else {
      ADD_FAILURE() << "accepted a plan that should fail with " << c.error;
    }
  }
  // The decoded bytes are keyed by the position of their piece in the plan. Piece 0 is an original
  // range and has no entry, so "AB" is found under 1.
  auto decoded = std::get<std::map<size_t, Bytes>>(AgentCore::validate({original({0, 1}), added("QUI=")}, 10));
  EXPECT_EQ(decoded, (std::map<size_t, Bytes>{{1, toBytes("AB")}}));
}

TEST(AgentCoreTest, WriteReplacesTheFileWithThePlan) {
  TempDir dir;
  const std::string path = (dir / "doc.txt").string();
  writeFile(path, "Hello, world!\n");
  ::chmod(path.c_str(), 0640);
  for (int64_t chunk : {1, 1'048'576}) {
    writeFile(path, "Hello, world!\n");
    AgentCore core(chunks(chunk));
    int64_t h = openHandle(core, path);
    // Keeps "Hello, " (bytes 0 to 6), puts "there" where bytes 7 to 11 held "world", and keeps the
    // last two bytes from 12. The empty range at 14 must add nothing.
    std::vector<PlanPiece> plan = {{std::vector<int64_t>{0, 7}, std::nullopt},
                                   {std::nullopt, Base64::encode(toBytes("there"))},
                                   {std::vector<int64_t>{12, 2}, std::nullopt},
                                   {std::vector<int64_t>{14, 0}, std::nullopt}};
    EXPECT_EQ(single(core, AgentRequest::write(h, path, plan)), AgentResponse::ok());
    EXPECT_EQ(readFile(path), "Hello, there!\n");
    EXPECT_FALSE(hasStagingFolder(dir.path()));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mode of the old file has to be carried over to the one that replaces it, or a save would
    // change who can read it.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The old handle still reads what it opened; a second write through it is refused.
    EXPECT_EQ(readText(core, h, 0, 100), "Hello, world!\n");
    // The path now names a different file from the one the handle holds, and the plan's offsets
    // refer to the old one.
    EXPECT_EQ(single(core, AgentRequest::write(h, path, plan)),
              AgentResponse::error("write refused: the remote file changed since it was opened"));
  }
}

TEST(AgentCoreTest, WriteRefusesAChangedTargetOrABadPlanAndLeavesNoTrace) {
  TempDir dir;
  const std::string path = (dir / "doc.txt").string();
  const std::string refused = "write refused: the remote file changed since it was opened";
  std::vector<PlanPiece> good = {{std::nullopt, "QUJD"}};
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string writePath;
    std::vector<PlanPiece> plan;
    std::string error;
  };
  // The path must be spelled as it was at the open, even if another spelling reaches the same
  // file. A new modification time is enough for a refusal although the bytes are equal, and so is
  // another file with the same eight bytes moved into place. The last four cases leave the file
  // alone and fail on the plan: {0, 9} goes one past the size of 8.
  const std::vector<Case> cases = {
      {"trailing slash", [] {}, path + "/", good, refused},
      {"other spelling", [] {}, (dir.path() / "." / "doc.txt").string(), good, refused},
      {"touched", [&] { setModificationTime(path, 1600000000, 0); }, path, good, refused},
      {"resized", [&] { writeFile(path, "original!"); }, path, good, refused},
      {"replaced",
       [&] {
         writeFile(dir / "other", "original");
         std::filesystem::rename(dir / "other", path);
       },
       path, good, refused},
      {"removed", [&] { std::filesystem::remove(path); }, path, good, refused},
      {"empty piece", [] {}, path, {PlanPiece{}}, "invalid plan piece (must be exactly one of original/added)"},
      {"short range", [] {}, path, {{std::vector<int64_t>{0}, std::nullopt}}, "invalid original range in plan"},
      {"past the end", [] {}, path, {{std::vector<int64_t>{0, 9}, std::nullopt}}, "invalid original range in plan"},
      {"bad base64", [] {}, path, {{std::nullopt, "QUJ*"}}, "invalid base64 in plan"},
  };
  for (const auto& c : cases) {
    writeFile(path, "original");
    // A fixed time in the past makes sure that a later change to the file gets a different time,
    // even within the resolution of the clock.
    setModificationTime(path, 1700000000, 0);
    AgentCore core;
    int64_t h = openHandle(core, path);
    // Has to come between the open and the write: the open records the state that the write
    // compares against.
    c.change();
    EXPECT_EQ(single(core, AgentRequest::write(h, c.writePath, c.plan)), AgentResponse::error(c.error)) << c.name;
    EXPECT_FALSE(hasStagingFolder(dir.path())) << c.name;
    // After "removed" there is no file to read, and "resized" has itself put other bytes there.
    if (std::filesystem::exists(path) && c.name != "resized" && c.name != "replaced") {
      EXPECT_EQ(readFile(path), "original") << c.name;
    }
  }
  AgentCore core;
  EXPECT_EQ(single(core, AgentRequest::write(5, path, good)), AgentResponse::error("bad handle"));
}

TEST(AgentCoreTest, WriteWhereNoStagingFolderCanBeMadeFails) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::create_directory(dir / "locked");
  const std::string path = (dir / "locked" / "doc.txt").string();
  writeFile(path, "original");
  // Anyone may write the file itself, so the refusal can only come from the folder, where the
  // staging folder has to be created.
  std::filesystem::permissions(path, std::filesystem::perms(0666));
  // The file has to exist before its folder is locked. For a test run as root, 0755 already keeps
  // an unprivileged user from creating entries; any other user owns the folder and has to lose the
  // write bit too, hence 0555 below.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0755));
  if (!runningAsRoot()) std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
  auto result = runWithoutPrivileges([&] {
    AgentCore core;
    std::string answers;
    core.handle(AgentRequest::open(path), [](const AgentResponse&) {});
    // The open's answer is dropped, and handle 1 is what the first open on a new core gives. Had
    // it failed, the text compared below would be "bad handle".
    core.handle(AgentRequest::write(1, path, {{std::nullopt, "QUJD"}}),
                [&](const AgentResponse& answer) { answers += answer.errorMessage().value_or("ok"); });
    return answers;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "cannot create private temp: Could not create a temporary file in " + (dir / "locked").string() +
                         ": Permission denied");
  EXPECT_EQ(readFile(path), "original");
}
