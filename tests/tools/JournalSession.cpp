// One document session over a file, in a process of its own, as a running program keeps one: the
// file opened and indexed, and the window's journal coordinator, driven by lines on standard input.
// Each command answers one line on standard output:
//   edit <text>  the text typed at the start of the document        -> "ok"
//   write        the journal write that falls due                    -> "ok"
//   offer        what opening the file would offer to restore: the added bytes of the journal this
//                session may take, or why nothing                     -> "offer <bytes>" | "none"
//   remove       the journal dropped (Don't Save)                     -> "ok"
//   crash        ends the process at once, releasing nothing itself
// "ready" comes first, once the document is indexed and installed.
// Usage: quarn_journal_session <runtime folder> <file>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Persistence/JournalCoordinator.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"

using namespace quarn;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quarn_journal_session <runtime folder> <file>\n";
    return 2;
  }
  ::setenv("XDG_RUNTIME_DIR", argv[1], 1);
  const std::filesystem::path file = argv[2];
  JournalSubject subject;
  auto provider = std::make_shared<LocalFileProvider>(file);
  subject.fileURL = file;
  subject.provider = provider;
  subject.buffer = test::openIndexed(provider);
  subject.baselineIdentity = provider->openedFileIdentity();
  if (!subject.buffer) return 1;
  // Writes happen when the test says they fall due.
  auto journal = JournalCoordinator::make(
      std::chrono::hours(1), [&subject] { return subject; },
      [](std::chrono::nanoseconds, Task) { return std::make_shared<DelayedTask>(); });
  journal->ownsJournal();
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    const std::string command = line.substr(0, line.find(' '));
    if (command == "edit") {
      subject.buffer->insert(line.substr(5), 0);
      subject.isDirty = true;
    } else if (command == "write") {
      journal->writeNow();
    } else if (command == "remove") {
      journal->remove();
    } else if (command == "offer") {
      std::string answer = "none";
      try {
        if (journal->ownsJournal()) {
          for (const SaveSegment& segment : DeltaJournalStore::read(DeltaJournalStore::journalURL(file)).plan) {
            if (segment.kind == SaveSegment::Kind::added)
              answer = "offer " + std::string(segment.bytes.begin(), segment.bytes.end());
          }
        }
      } catch (const std::exception&) {
      }
      std::cout << answer << std::endl;
      continue;
    } else if (command == "crash") {
      ::_exit(0);
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
