// Work that allocates in proportion to a document, in a process under a data limit (as `ulimit -d`
// or a container sets one): an allocation that fails ends that work with a message, and the program
// and its document go on as they were.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the work in a process of its own left `roomMiB` beyond what it holds once the document is open.
Outcome runLimited(int roomMiB, const std::string& work, const fs::path& file, const fs::path& dir) {
  const fs::path output = dir / "output";
  Outcome outcome;
  outcome.status = runShell(std::string("'") + QUARN_LIMITED_WORK + "' " + std::to_string(roomMiB) + " " + work +
                            " '" + file.string() + "' > '" + output.string() + "' 2>&1");
  outcome.output = readFile(output);
  return outcome;
}

std::string repeated(std::string_view piece, int64_t times) {
  std::string out;
  out.reserve(piece.size() * size_t(times));
  for (int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// 64 million lines need 128 MiB of line starts and more while they are found; 48 MiB are left. The
// index stops with the lines it has and says why, and the document reads as the file.
TEST(WorkUnderALimitTest, AnIndexThatCannotGetItsMemoryStopsWithAMessageAndTheDocumentReadsOn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process at the limit instead of failing the allocation";
#endif
  TempDir dir;
  const fs::path file = dir / "lines.txt";
  writeFile(file, std::string(size_t(64) << 20, '\n'));
  const Outcome outcome = runLimited(48, "index", file, dir.path());
  if (outcome.output.starts_with("no limit could be set")) GTEST_SKIP() << outcome.output;
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  static const std::regex told(
      "failed Indexing stopped after line [0-9]+: there was not enough memory for more\\. Close other large "
      "documents and reopen this one, or read its bytes in the Hex lens\\.\nlines [0-9]+\nreads as the file\n");
  EXPECT_TRUE(std::regex_match(outcome.output, told)) << outcome.output;
}

// A JSON document of 4 MiB whose tree needs far more than the 64 MiB left: the parse stops and gives
// up its tree, and the document keeps the colours of its fallback.
TEST(WorkUnderALimitTest, AParseThatCannotGetItsMemoryGivesUpItsTreeAndTheProgramGoesOn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process at the limit instead of failing the allocation";
#endif
  TempDir dir;
  const fs::path file = dir / "data.json";
  writeFile(file, "[" + repeated("{\"a\": [1, 2, 3], \"b\": \"x\"},\n", 150'000) + "{}]\n");
  const Outcome outcome = runLimited(64, "parse", file, dir.path());
  if (outcome.output.starts_with("no limit could be set")) GTEST_SKIP() << outcome.output;
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output, "refused Parsing could not get the memory it needs: no syntax tree\ncoloured\n");
}
