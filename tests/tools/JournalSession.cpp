// One document session over a file, in a process of its own, as a running program keeps one: the
// file opened and indexed, and the window's journal wiring, driven by lines on standard input.
// Each command answers one line on standard output:
//   edit <text>  the text typed at the start of the document        -> "ok"
//   write        the journal write that falls due, made to its end  -> "ok" | "unprotected <notice>"
//                (the notice the window shows that the edits are not protected)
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

#include "App/WindowJournal.h"
#include "Storage/LocalFileProvider.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"

using namespace quarn;

namespace {

// The window as the journal wiring sees it: a document that takes edits, and the notice it shows.
class SessionWindow final : public JournalWindowHost {
 public:
  std::optional<std::filesystem::path> fileURL() const override { return url; }
  std::shared_ptr<ContentProvider> provider() const override { return documentProvider; }
  std::shared_ptr<PieceTableBuffer> buffer() const override { return documentBuffer; }
  std::optional<FileIdentity> baselineIdentity() const override { return identity; }
  bool hasEditController() const override { return true; }
  bool isDirty() const override { return dirty; }
  int64_t revision() const override { return edits; }
  void setEdited(bool) override {}
  std::shared_ptr<Cancellable> replaceWholeDocument(Bytes, const std::string&, ReplacedWhole done) override {
    done(false, nullptr);
    return std::make_shared<CancellationToken>();
  }
  WindowPrompter& prompter() override { return prompts; }
  bool showUnprotectedNotice(const std::string& message) override {
    notice = message;
    return true;
  }
  void hideUnprotectedNotice(const std::string&) override { notice.reset(); }
  void showJournalProgress(const std::string&, std::function<void()>) override {}
  void hideJournalProgress() override {}

  std::filesystem::path url;
  std::shared_ptr<ContentProvider> documentProvider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  std::optional<FileIdentity> identity;
  bool dirty = false;
  int64_t edits = 0;
  std::optional<std::string> notice;
  test::ScriptedPrompter prompts;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quarn_journal_session <runtime folder> <file>\n";
    return 2;
  }
  ::setenv("XDG_RUNTIME_DIR", argv[1], 1);
  const std::filesystem::path file = argv[2];
  auto window = std::make_shared<SessionWindow>();
  auto provider = std::make_shared<LocalFileProvider>(file);
  window->url = file;
  window->documentProvider = provider;
  window->documentBuffer = test::openIndexed(provider);
  window->identity = provider->openedFileIdentity();
  if (!window->documentBuffer) return 1;
  WindowJournal wiring(window);
  std::shared_ptr<JournalCoordinator> journal = wiring.journal();
  journal->ownsJournal();
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    const std::string command = line.substr(0, line.find(' '));
    if (command == "edit") {
      window->documentBuffer->insert(line.substr(5), 0);
      window->dirty = true;
      ++window->edits;
    } else if (command == "write") {
      // Writes happen when the test says they fall due.
      journal->writeNow();
      journal->flush();
      if (window->notice) {
        std::cout << "unprotected " << *window->notice << std::endl;
        continue;
      }
    } else if (command == "remove") {
      journal->remove();
      journal->flush();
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
