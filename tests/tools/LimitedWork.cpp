// Work on a document in a process of its own under a data limit (RLIMIT_DATA), as `ulimit -d` or a
// container sets one, that leaves the process the room given beyond what it holds once the document
// is open. Each line of standard output says one thing:
//   index <file>  the file opened as a document, its lines indexed
//                 -> "finished" or "failed <message>", then "lines <n>", then "reads as the file" or
//                    "differs at byte <n>" for what the document reads next to what the file holds
//   parse <file>  the file's JSON parsed for highlighting, the windowed lexer as its fallback
//                 -> "parsed" or "refused <reason>", then "coloured" or "not coloured"
// Ends with status 0 once the work is told, 1 when it did not end within its bound.
// Usage: quarn_limited_work <room in MiB> index|parse <file>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Language/JSONWindowedLexer.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/HighlighterHarness.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

// The data the process has mapped (VmData), in bytes.
int64_t dataMapped() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0) return int64_t(std::stoll(line.substr(7))) * 1024;
  }
  return 0;
}

// Sets the soft limit the room beyond what is mapped now, under whatever hard limit is set.
bool limitData(int64_t room) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return false;
  const int64_t wanted = dataMapped() + room;
  if (limit.rlim_max != RLIM_INFINITY && int64_t(limit.rlim_max) < wanted) return false;
  limit.rlim_cur = rlim_t(wanted);
  return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

// Where the document's bytes first differ from the file's, read beside each other a piece at a
// time; -1 when they agree to the end.
int64_t firstDifference(const PieceTableBuffer& document, const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> expected(size_t(1) << 16);
  int64_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, expected.data(), expected.size(), at);
    if (got <= 0) break;
    const Bytes read = document.bytes({at, at + got});
    if (read.size() != size_t(got) || std::memcmp(read.data(), expected.data(), size_t(got)) != 0) {
      ::close(fd);
      return at;
    }
    at += got;
  }
  ::close(fd);
  return at == document.byteCount() ? -1 : at;
}

int indexLines(const std::string& file, int64_t room) {
  auto provider = std::make_shared<LocalFileProvider>(file);
  if (!limitData(room)) {
    std::cout << "no limit could be set" << std::endl;
    return 1;
  }
  PieceTableBuffer document(provider, int64_t(4) << 20, std::make_shared<MainQueueScheduler>());
  const std::shared_ptr<LineIndex>& lines = document.index();
  if (!MainQueue::runUntil([&] { return lines->isFinished() || lines->isFailed(); }, std::chrono::minutes(5))) {
    std::cout << "the index neither finished nor failed within 5 minutes" << std::endl;
    return 1;
  }
  if (lines->isFailed()) {
    std::cout << "failed " << lines->failureMessage().value_or("") << std::endl;
  } else {
    std::cout << "finished" << std::endl;
  }
  std::cout << "lines " << document.lineCount() << std::endl;
  const int64_t differs = firstDifference(document, file);
  if (differs < 0) {
    std::cout << "reads as the file" << std::endl;
  } else {
    std::cout << "differs at byte " << differs << std::endl;
  }
  return 0;
}

int parseJSON(const std::string& file, int64_t room) {
  test::HighlighterHarness h(test::readFile(file), GrammarPacks::json());
  if (!h.highlighter) return 1;
  h.highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
  if (!limitData(room)) {
    std::cout << "no limit could be set" << std::endl;
    return 1;
  }
  if (!h.settle()) {
    std::cout << "the parse did not end within its bound" << std::endl;
    return 1;
  }
  if (const std::optional<std::string> refusal = h.highlighter->refusal()) {
    std::cout << "refused " << *refusal << std::endl;
  } else {
    std::cout << "parsed" << std::endl;
  }
  std::cout << (h.highlighter->spans({0, 64}).empty() ? "not coloured" : "coloured") << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: quarn_limited_work <room in MiB> index|parse <file>\n";
    return 2;
  }
  const int64_t room = int64_t(std::stoll(argv[1])) << 20;
  const std::string kind = argv[2];
  if (kind == "index") return indexLines(argv[3], room);
  if (kind == "parse") return parseJSON(argv[3], room);
  std::cerr << "usage: quarn_limited_work <room in MiB> index|parse <file>\n";
  return 2;
}
