// A restore from the journal beside a file, in a process of its own whose data is limited
// (RLIMIT_DATA) just before the user answers "Restore": to what the restore is bounded by, for a
// document of the given size and line feeds, plus the given slack (which may be less than zero).
// The limit is set there, so that it counts from what the process holds with the journal read.
// Prints one line:
//   restored <bytes>    the document holds the journal's bytes
//   refused <text>      "Couldn’t restore unsaved changes" said, with its informative text
//   <anything else>     what went wrong (no offer, no limit, nothing said)
// With "measure" for the slack, no limit is set: the restore's most data beyond what was held as
// it began, and the most resident memory, sampled every millisecond, follow "restored".
// Usage: quarn_restore_under_limit <file> <plan size> <line feeds> <slack bytes>|measure
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <iostream>
#include <string>

#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "Storage/LocalFileProvider.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"

using namespace quarn;

namespace {

class RestoringWindow final : public JournalWindowHost {
 public:
  std::optional<std::filesystem::path> fileURL() const override { return url; }
  std::shared_ptr<ContentProvider> provider() const override { return documentProvider; }
  std::shared_ptr<PieceTableBuffer> buffer() const override { return documentBuffer; }
  std::optional<FileIdentity> baselineIdentity() const override { return identity; }
  bool hasEditController() const override { return controller != nullptr; }
  bool isDirty() const override { return controller && controller->undo->isDirty(); }
  int64_t revision() const override { return controller ? controller->undo->revision() : 0; }
  void setEdited(bool) override {}
  std::shared_ptr<Cancellable> replaceWholeDocument(Bytes bytes, const std::string& actionName,
                                                    ReplacedWhole done) override {
    return replaceWholeOffThread(*controller, std::move(bytes), actionName, std::move(done));
  }
  WindowPrompter& prompter() override { return prompts; }
  bool showUnprotectedNotice(const std::string&) override { return true; }
  void hideUnprotectedNotice(const std::string&) override {}
  void showJournalProgress(const std::string&, std::function<void()>) override {}
  void hideJournalProgress() override {}

  std::filesystem::path url;
  std::shared_ptr<ContentProvider> documentProvider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  std::shared_ptr<EditController> controller;
  std::optional<FileIdentity> identity;
  test::ScriptedPrompter prompts;
};

int64_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return 0;
}

int64_t dataMapped() { return statusBytes("VmData:"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: quarn_restore_under_limit <file> <plan size> <line feeds> <slack bytes>\n";
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const int64_t planSize = std::stoll(argv[2]);
  const int64_t lineFeeds = std::stoll(argv[3]);
  const bool measure = std::string(argv[4]) == "measure";
  const int64_t slack = measure ? 0 : std::stoll(argv[4]);
  auto window = std::make_shared<RestoringWindow>();
  auto provider = std::make_shared<LocalFileProvider>(file);
  window->url = file;
  window->documentProvider = provider;
  window->documentBuffer = test::openIndexed(provider);
  window->identity = provider->openedFileIdentity();
  if (!window->documentBuffer) {
    std::cout << "the file did not open" << std::endl;
    return 0;
  }
  window->controller = EditController::create(window->documentBuffer, std::make_shared<StaticEditingPreferences>());
  WindowJournal wiring(window);
  auto settled = [&] {
    return MainQueue::runUntil([&] { return !wiring.isWorking() && !wiring.journal()->isWorking(); },
                               std::chrono::minutes(10));
  };
  wiring.offerJournalRestore(file);
  if (!settled() || !wiring.lastOffer().offered) {
    std::cout << "not offered: " << wiring.lastOffer().reason << std::endl;
    return 0;
  }

  if (measure) {
    std::atomic<bool> restoring{true};
    std::atomic<int64_t> most{0};
    std::atomic<int64_t> mostResident{0};
    std::thread sampler([&] {
      while (restoring) {
        most = std::max<int64_t>(most, dataMapped());
        mostResident = std::max<int64_t>(mostResident, statusBytes("VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // With the sampler's own stack.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t before = dataMapped();
    const int64_t residentBefore = statusBytes("VmRSS:");
    window->prompts.answer(0);
    const bool ended = settled();
    restoring = false;
    sampler.join();
    std::cout << (ended && window->documentBuffer->byteCount() == planSize ? "restored " : "not restored ")
              << "data " << (most - before) << " resident " << (mostResident - residentBefore) << " footprint "
              << WindowJournal::restoreFootprint(planSize, lineFeeds) << " copies and line feeds "
              << 2 * planSize + WindowJournal::kBytesPerLineFeed * lineFeeds << std::endl;
    return 0;
  }
  // What the restore may hold from here on, and what the machine's own memory does not bound.
  const int64_t limit = dataMapped() + WindowJournal::restoreFootprint(planSize, lineFeeds) + slack;
  rlimit set{};
  if (::getrlimit(RLIMIT_DATA, &set) != 0 || (set.rlim_max != RLIM_INFINITY && rlim_t(limit) > set.rlim_max)) {
    std::cout << "no limit to set" << std::endl;
    return 0;
  }
  set.rlim_cur = rlim_t(limit);
  if (::setrlimit(RLIMIT_DATA, &set) != 0) {
    std::cout << "no limit to set" << std::endl;
    return 0;
  }
  window->prompts.answer(0);
  if (!settled()) {
    std::cout << "the restore did not end" << std::endl;
    return 0;
  }
  const auto& alerts = window->prompts.alerts;
  if (alerts.size() > 1) {
    std::cout << "refused " << alerts.back().informativeText << std::endl;
  } else if (window->documentBuffer->byteCount() == planSize) {
    std::cout << "restored " << window->documentBuffer->byteCount() << std::endl;
  } else {
    std::cout << "nothing said, the document holds " << window->documentBuffer->byteCount() << " bytes" << std::endl;
  }
  return 0;
}
