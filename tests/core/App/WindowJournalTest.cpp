#include "App/WindowJournal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "Editing/EditController.h"
#include "UI/DisplayText.h"
#include "Storage/LocalFileProvider.h"
#include "platform/PhysicalMemory.h"
#include "support/JournalSessionProgram.h"
#include "support/PlantedCgroup.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// A file whose reads past its first mebibyte wait until the test releases them, so its line
// index stays unfinished for as long as the test needs.
class HeldFileProvider final : public ContentProvider {
 public:
  explicit HeldFileProvider(const fs::path& file) : file_(std::make_shared<LocalFileProvider>(file)) {}
  uint64_t byteCount() const override { return file_->byteCount(); }
  Bytes bytes(UByteRange in) override {
    waitFor(in.lower);
    return file_->bytes(in);
  }
  size_t read(uint64_t offset, std::span<uint8_t> into) override {
    waitFor(offset);
    return file_->read(offset, into);
  }
  std::string storageDescription() override { return "Held"; }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void waitFor(uint64_t offset) {
    if (offset < (uint64_t(1) << 20)) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
  }

  std::shared_ptr<LocalFileProvider> file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// The window controller as the journal wiring sees it. It makes its edit controller once the
// document is indexed, as the editor does, and replaces the document through it.
class FakeWindow final : public JournalWindowHost {
 public:
  void open(const fs::path& file) {
    auto local = std::make_shared<LocalFileProvider>(file);
    install(file, local, openIndexed(local));
    makeEditController();
  }
  // The document while its index is still running; the edit controller comes when it finishes,
  // and then the window says so through whenEditable.
  void openWhileIndexing(const fs::path& file, std::shared_ptr<ContentProvider> provider) {
    install(file, provider,
            std::make_shared<PieceTableBuffer>(provider, int64_t(1) << 20, std::make_shared<MainQueueScheduler>()));
    documentBuffer->setOnIndexProgress([this](const LineIndex::Progress& report) {
      if (!report.finished) return;
      makeEditController();
      if (whenEditable) whenEditable();
    });
  }

  std::optional<fs::path> fileURL() const override { return url; }
  std::shared_ptr<ContentProvider> provider() const override { return documentProvider; }
  std::shared_ptr<PieceTableBuffer> buffer() const override { return documentBuffer; }
  std::optional<FileIdentity> baselineIdentity() const override { return identity; }
  bool hasEditController() const override { return editController && controller; }
  bool isDirty() const override { return dirty; }
  int64_t revision() const override { return changes; }
  void setEdited(bool value) override { edited = value; }
  std::shared_ptr<Cancellable> replaceWholeDocument(Bytes bytes, const std::string& actionName,
                                                    ReplacedWhole done) override {
    replacements.emplace_back(toString(bytes), actionName);
    // As building the document runs out of memory: it stays as it was.
    if (outOfMemory) {
      MainQueue::async([done] { done(false, std::make_exception_ptr(std::bad_alloc())); });
      return std::make_shared<CancellationToken>();
    }
    if (refuseReplacement) {
      MainQueue::async([done] { done(false, nullptr); });
      return std::make_shared<CancellationToken>();
    }
    return replaceWholeOffThread(*controller, bytes, actionName, [this, done](bool changed, const std::exception_ptr& failure) {
      if (changed) {
        dirty = true;
        ++changes;
      }
      done(changed, failure);
    });
  }
  WindowPrompter& prompter() override { return prompts; }
  bool showUnprotectedNotice(const std::string& message) override {
    if (bannerTaken) return false;
    notices.push_back(message);
    notice = message;
    return true;
  }
  void hideUnprotectedNotice(const std::string& message) override {
    if (notice == message) notice.reset();
  }
  void showJournalProgress(const std::string& message, std::function<void()> cancel) override {
    progress.push_back(message);
    cancelProgress = std::move(cancel);
  }
  void hideJournalProgress() override { cancelProgress = nullptr; }

  std::optional<fs::path> url;
  std::shared_ptr<ContentProvider> documentProvider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  std::shared_ptr<EditController> controller;
  std::optional<FileIdentity> identity;
  bool editController = true;
  bool refuseReplacement = false;
  bool outOfMemory = false;
  bool dirty = false;
  bool edited = false;
  int64_t changes = 0;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::function<void()> whenEditable;
  ScriptedPrompter prompts;
  // The notices that the edits are not protected, as shown, and the one showing now.
  std::vector<std::string> notices;
  std::optional<std::string> notice;
  bool bannerTaken = false;
  std::vector<std::string> progress;
  std::function<void()> cancelProgress;

 private:
  void install(const fs::path& file, std::shared_ptr<ContentProvider> provider,
               std::shared_ptr<PieceTableBuffer> buffer) {
    url = file;
    documentProvider = std::move(provider);
    documentBuffer = std::move(buffer);
    controller = nullptr;
    identity = FileIdentityReader::identity(file);
    dirty = false;
    ++changes;
  }
  void makeEditController() {
    controller = EditController::create(documentBuffer, std::make_shared<StaticEditingPreferences>());
  }
};

// Until the journal read or the document rebuilt on the pool has arrived, and the journal's own
// work (a read given up) has ended.
void settle(WindowJournal& wiring) {
  ASSERT_TRUE(MainQueue::runUntil([&] { return !wiring.isWorking() && !wiring.journal()->isWorking(); },
                                  std::chrono::seconds(60)));
}

WindowJournal::Offer offer(WindowJournal& wiring, const fs::path& url) {
  wiring.offerJournalRestore(url);
  settle(wiring);
  return wiring.lastOffer();
}

// Answers the restore question, and waits for the document rebuilt on the pool.
void answer(FakeWindow& window, WindowJournal& wiring, size_t button) {
  window.prompts.answer(button);
  settle(wiring);
}

class WindowJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(file_, "alpha beta gamma\n");
    window_->open(file_);
  }

  // Leaves a journal beside the file, as a session that edited "beta" into "BETA!" and crashed.
  DeltaJournal leaveJournal() {
    DeltaJournal recorded;
    recorded.originalPath = file_.string();
    recorded.originalSize = 17;
    recorded.identity = FileIdentityReader::identity(file_);
    recorded.plan = {SaveSegment::original({0, 6}), SaveSegment::added(toBytes("BETA!")),
                     SaveSegment::original({10, 17})};
    DeltaJournalStore::write(recorded, journalFile());
    return recorded;
  }

  fs::path journalFile() const { return DeltaJournalStore::journalURL(file_); }
  ScriptedPrompter& prompts() { return window_->prompts; }

  // Typed at the start of the document, and the journal write that falls due, made to its end.
  void typeAndWrite(const std::string& text, WindowJournal& wiring) {
    window_->documentBuffer->insert(text, 0);
    window_->dirty = true;
    ++window_->changes;
    wiring.documentDidChange();
    wiring.journal()->flush();
  }

  TempDir dir_;
  fs::path file_ = dir_ / "notes.txt";
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  WindowJournal wiring_{window_};
};

}  // namespace

TEST_F(WindowJournalTest, ChangesMarkTheWindowAndScheduleOrRemoveTheJournal) {
  auto journal = wiring_.journal();
  EXPECT_EQ(wiring_.journal(), journal);
  EXPECT_EQ(journal->writeDelay, std::chrono::milliseconds(1500));
  EXPECT_TRUE(journal->baselineValid);

  window_->dirty = true;
  wiring_.documentDidChange();
  EXPECT_TRUE(window_->edited);
  EXPECT_TRUE(journal->hasPendingWrite());

  // Undone back to the saved state: the old journal goes (as any that names another version of
  // the file; this one names another size).
  const std::string older = R"({"originalPath":"/elsewhere/notes.txt","originalSize":1,"plan":[]})";
  writeFile(journalFile(), older);
  window_->dirty = false;
  wiring_.documentDidChange();
  EXPECT_FALSE(window_->edited);
  EXPECT_FALSE(journal->hasPendingWrite());
  journal->flush();
  EXPECT_FALSE(fs::exists(journalFile()));

  // Without an edit controller the document counts as clean.
  writeFile(journalFile(), older);
  window_->dirty = true;
  window_->editController = false;
  wiring_.documentDidChange();
  EXPECT_FALSE(window_->edited);
  journal->flush();
  EXPECT_FALSE(fs::exists(journalFile()));

  journal->suspendForExternalChange();
  wiring_.documentInstalled();
  EXPECT_TRUE(journal->baselineValid);
}

TEST_F(WindowJournalTest, TheSubjectHoldsTheWindowWeakly) {
  window_->dirty = true;
  auto journal = wiring_.journal();
  window_.reset();
  journal->scheduleWrite();
  journal->writeNow();
  EXPECT_FALSE(journal->hasPendingWrite());
  EXPECT_FALSE(fs::exists(journalFile()));
}

TEST_F(WindowJournalTest, RestoreAppliesTheJournalAsOneUndoableEditAndKeepsTheJournal) {
  leaveJournal();
  const WindowJournal::Offer offered = offer(wiring_, file_);
  EXPECT_TRUE(offered.offered) << offered.reason;
  ASSERT_EQ(prompts().alerts.size(), 1u);
  AlertRequest expected;
  expected.messageText = "Restore unsaved changes?";
  expected.informativeText = "Quarn found unsaved edits to \u201Cnotes.txt\u201D from a previous session.";
  expected.buttons = {"Restore", "Discard"};
  EXPECT_EQ(prompts().alerts[0], expected);

  answer(*window_, wiring_, 0);
  ASSERT_EQ(window_->replacements.size(), 1u);
  EXPECT_EQ(window_->replacements[0],
            std::make_pair(std::string("alpha BETA! gamma\n"), std::string("Restore Unsaved Changes")));
  EXPECT_EQ(prompts().readQuestions, (std::vector<std::pair<int64_t, std::string>>{{18, "Restore"}}));
  EXPECT_TRUE(fs::exists(journalFile()));
}

TEST_F(WindowJournalTest, DiscardDeletesTheJournal) {
  leaveJournal();
  EXPECT_TRUE(offer(wiring_, file_).offered);
  answer(*window_, wiring_, 1);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_FALSE(fs::exists(journalFile()));
}

TEST_F(WindowJournalTest, UntrustedStaleOrCorruptJournalsAreNeitherOfferedNorDeleted) {
  std::optional<JournalLock> otherSession;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      // First, before this window's session has taken the journal itself.
      {"held by another session",
       [&] {
         leaveJournal();
         otherSession.emplace(journalFile());
         ASSERT_TRUE(otherSession->take() && otherSession->holdsFile());
       },
       "another window or program holds its recovery journal"},
      {"no journal", [] {}, "cannot read notes.txt.quarn-journal (No such file or directory)"},
      {"corrupt", [this] { writeFile(journalFile(), R"({"originalPath":"x","plan":[]})"); },
       "Missing key \"originalSize\""},
      {"written against another version",
       [this] {
         DeltaJournal recorded = leaveJournal();
         recorded.identity->inode += 1;
         DeltaJournalStore::write(recorded, journalFile());
       },
       "the journal belongs to another version"},
      {"writable by others",
       [this] {
         leaveJournal();
         ::chmod(journalFile().c_str(), 0666);
       },
       "notes.txt.quarn-journal is writable by other users"},
      {"planted as a link",
       [this] {
         DeltaJournalStore::write(leaveJournal(), dir_ / "elsewhere");
         fs::remove(journalFile());
         fs::create_symlink(dir_ / "elsewhere", journalFile());
       },
       "notes.txt.quarn-journal is a symbolic link"},
      {"window shows another file",
       [this] {
         leaveJournal();
         window_->url = dir_ / "other.txt";
       },
       "the window does not show this file"},
  };
  for (const Case& c : cases) {
    fs::remove(journalFile());
    window_->open(file_);
    window_->editController = true;
    c.arrange();
    const bool existed = fs::exists(fs::symlink_status(journalFile()));
    const WindowJournal::Offer offered = offer(wiring_, file_);
    EXPECT_FALSE(offered.offered) << c.what;
    EXPECT_EQ(offered.reason, c.reason) << c.what;
    EXPECT_EQ(fs::exists(fs::symlink_status(journalFile())), existed) << c.what;
    otherSession.reset();
  }
  EXPECT_TRUE(prompts().alerts.empty());
  EXPECT_TRUE(window_->replacements.empty());

  if (!runningAsRoot()) {
    std::printf("skipped the foreign owner case: creating a file of another user needs root rights\n");
    return;
  }
  window_->open(file_);
  window_->editController = true;
  leaveJournal();
  ASSERT_EQ(::chown(journalFile().c_str(), 65534, 65534), 0);
  EXPECT_EQ(offer(wiring_, file_).reason, "notes.txt.quarn-journal belongs to another user");
}

TEST_F(WindowJournalTest, AnswersForAChangedWindowAreIgnored) {
  struct Case {
    const char* what;
    std::function<void(FakeWindow&)> change;
  } cases[] = {
      {"edited while asking", [](FakeWindow& window) { window.changes += 1; }},
      {"another document installed", [this](FakeWindow& window) { window.open(file_); }},
  };
  for (const Case& c : cases) {
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    WindowJournal wiring(window);
    leaveJournal();
    ASSERT_TRUE(offer(wiring, file_).offered) << c.what;
    c.change(*window);
    window->prompts.answer(0);
    window->prompts.answer(1);
    EXPECT_TRUE(window->replacements.empty()) << c.what;
    EXPECT_TRUE(fs::exists(journalFile())) << c.what;
  }

  // The window closed, or the wiring went away, before the answer.
  for (bool closeWindow : {true, false}) {
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    auto wiring = std::make_unique<WindowJournal>(window);
    ASSERT_TRUE(offer(*wiring, file_).offered);
    auto restore = window->prompts.completions.back();
    auto discard = restore;
    if (closeWindow) {
      window.reset();
    } else {
      wiring.reset();
    }
    restore(0);
    discard(1);
    EXPECT_TRUE(!window || window->replacements.empty());
    EXPECT_TRUE(fs::exists(journalFile()));
  }
}

// A window closed while its journal question is open, and the file opened again at once: the
// journal's lock goes with the window, not a moment later when the pool lets go of its read.
TEST_F(WindowJournalTest, AFileOpenedAgainAtOnceIsOfferedItsJournal) {
  leaveJournal();
  // Every core kept busy, as on a loaded machine, so the pool's threads get preempted.
  std::atomic<bool> done = false;
  std::vector<std::jthread> load;
  for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&done] {
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    WindowJournal wiring(window);
    const WindowJournal::Offer offered = offer(wiring, file_);
    EXPECT_TRUE(offered.offered) << "round " << round << ": " << offered.reason;
    if (!offered.offered) break;
  }
  done = true;
}

TEST_F(WindowJournalTest, DecliningTheLargeReadOrNothingToRestoreChangesNothing) {
  leaveJournal();
  prompts().allowWholeDocumentRead = false;
  ASSERT_TRUE(offer(wiring_, file_).offered);
  answer(*window_, wiring_, 0);
  EXPECT_EQ(prompts().readQuestions.size(), 1u);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_TRUE(fs::exists(journalFile()));

  // The document already shows what the journal describes.
  prompts().allowWholeDocumentRead = true;
  window_->documentBuffer->deleteRange({6, 10});
  window_->documentBuffer->insert("BETA!", 6);
  ASSERT_TRUE(offer(wiring_, file_).offered);
  answer(*window_, wiring_, 0);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_EQ(prompts().alerts.size(), 2u) << "no failure alert";
}

TEST_F(WindowJournalTest, AFailedRestoreIsShownAndKeepsTheJournal) {
  leaveJournal();
  ASSERT_TRUE(offer(wiring_, file_).offered);
  // The original bytes can no longer be read when the user answers.
  window_->documentProvider =
      std::make_shared<ScriptedProvider>(toBytes("alpha beta gamma\n"), [](UByteRange, Bytes) { return Bytes{}; });
  answer(*window_, wiring_, 0);
  ASSERT_EQ(prompts().alerts.size(), 2u);
  AlertRequest expected;
  expected.style = AlertRequest::Style::warning;
  expected.messageText = "Couldn\u2019t restore unsaved changes";
  expected.informativeText =
      "Could not read the complete recovery baseline (byte 0). The recovery journal has been kept.";
  EXPECT_EQ(prompts().alerts[1], expected);
  EXPECT_EQ(prompts().completions[1], nullptr);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_TRUE(fs::exists(journalFile()));
}

// A restore holds two copies of the document it rebuilds at its height, the index of their line
// feeds and what the program grows by meanwhile, and the journal until the document takes them.
// One that could not fit in the memory the program may use (the machine's, or less under the limit
// of its cgroup) is refused before the file is read, and the journal kept: when the journal and
// the copies alone could not fit, before the journal is decoded; when its line feeds tip it, at
// Restore, once they are counted. One that may fit is asked about and restored.
TEST_F(WindowJournalTest, ARestoreThatCannotFitInMemoryIsRefusedBeforeTheFileIsRead) {
  constexpr int64_t kLarge = int64_t(1) << 40;
  // 64 KiB of line feeds, restored three times over: the index of their line feeds weighs more than
  // the journal.
  const std::string text(size_t(64) << 10, '\n');
  writeFile(file_, text);
  const int64_t size = int64_t(text.size());
  const int64_t planSize = 3 * size;
  const int64_t atRestore = WindowJournal::restoreFootprint(planSize, planSize);
  const int64_t beforeDecoding = int64_t(3 * JournalSummary::kHeldPerEntry) + WindowJournal::restoreFootprint(planSize, 0);
  ASSERT_LT(beforeDecoding, atRestore);
  auto refusal = [&](int64_t needed, int64_t bound, const char* by) {
    return "The restored document would be " + DisplayText::fileSize(planSize) + ", and restoring it takes " +
           DisplayText::fileSize(needed) + " of memory: more than " + by + " (" + DisplayText::fileSize(bound) +
           "). The recovery journal has been kept.";
  };
  struct Case {
    const char* what;
    int64_t machine;
    std::optional<int64_t> cgroupLimit;
    bool offered;
    std::string refusal;
  } cases[] = {
      {"all of it fits the memory exactly", atRestore, std::nullopt, true, ""},
      {"the line feeds' index a byte too many", atRestore - 1, std::nullopt, true,
       refusal(atRestore, atRestore - 1, "this computer has")},
      {"the journal and the copies a byte too many", beforeDecoding - 1, std::nullopt, false,
       refusal(beforeDecoding, beforeDecoding - 1, "this computer has")},
      {"all of it fits the cgroup's room exactly", kLarge, atRestore, true, ""},
      {"a byte past the cgroup's room", kLarge, atRestore - 1, true,
       refusal(atRestore, atRestore - 1, "this program may use")},
  };
  for (const Case& c : cases) {
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    WindowJournal wiring(window);
    DeltaJournal recorded;
    recorded.originalPath = file_.string();
    recorded.originalSize = size;
    recorded.plan = {SaveSegment::original({0, size}), SaveSegment::original({0, size}),
                     SaveSegment::original({0, size})};
    DeltaJournalStore::write(recorded, journalFile());
    const std::string journal = readFile(journalFile());
    auto file = std::make_shared<ScriptedProvider>(toBytes(text));
    {
      struct Machine {
        explicit Machine(int64_t bytes) { setPhysicalMemoryBytesForTesting(bytes); }
        ~Machine() { setPhysicalMemoryBytesForTesting(0); }
      } machine(c.machine);
      TempDir cgroup;
      ScopedEnvironment environment;
      // The machine's own cgroup is not read; a planted one with the case's limit is.
      if (c.cgroupLimit) plantCgroupLimit(cgroup.path(), *c.cgroupLimit);
      environment.set("QUARN_TEST_CGROUP_ROOT", cgroup.path().string());
      EXPECT_EQ(offer(wiring, file_).offered, c.offered) << c.what;
      if (c.offered) {
        window->documentProvider = file;
        answer(*window, wiring, 0);
      }
    }
    if (c.refusal.empty()) {
      EXPECT_EQ(window->prompts.readQuestions, (std::vector<std::pair<int64_t, std::string>>{{planSize, "Restore"}}))
          << c.what;
      ASSERT_EQ(window->replacements.size(), 1u) << c.what;
      EXPECT_EQ(window->replacements[0].first, text + text + text);
      continue;
    }
    ASSERT_EQ(window->prompts.alerts.size(), c.offered ? 2u : 1u) << c.what;
    EXPECT_EQ(window->prompts.alerts.back().messageText, "Couldn\u2019t restore unsaved changes");
    EXPECT_EQ(window->prompts.alerts.back().informativeText, c.refusal) << c.what;
    EXPECT_TRUE(window->prompts.readQuestions.empty()) << c.what;
    EXPECT_EQ(file->reads(), 0) << c.what;
    EXPECT_TRUE(window->replacements.empty()) << c.what;
    EXPECT_EQ(readFile(journalFile()), journal) << c.what;
  }
}

// What the bound allows fits: a restore whose footprint the data limit (RLIMIT_DATA) leaves room for,
// from the moment the user answers Restore, is restored in a process under that limit; with less
// room it is refused with the reason, never ended by the limit.
TEST_F(WindowJournalTest, ARestoreTheBoundAllowsIsRestoredUnderARealDataLimit) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process at the limit instead of failing the allocation";
#endif
  // 24 MiB of short lines, restored three times over behind a line of its own.
  std::string text;
  for (int64_t i = 0; text.size() < (size_t(24) << 20); ++i) text += "line " + std::to_string(i) + "\n";
  writeFile(file_, text);
  const int64_t size = int64_t(text.size());
  const int64_t lines = int64_t(std::count(text.begin(), text.end(), '\n'));
  DeltaJournal recorded;
  recorded.originalPath = file_.string();
  recorded.originalSize = size;
  recorded.identity = FileIdentityReader::identity(file_);
  recorded.plan = {SaveSegment::added(toBytes("RESTORED\n")), SaveSegment::original({0, size}),
                   SaveSegment::original({0, size}), SaveSegment::original({0, size})};
  DeltaJournalStore::write(recorded, journalFile());
  const int64_t planSize = 9 + 3 * size;
  const int64_t lineFeeds = 1 + 3 * lines;
  TempDir noCgroup;
  auto restoreWith = [&](int64_t slack) {
    const std::string command = "QUARN_TEST_CGROUP_ROOT='" + noCgroup.path().string() + "' '" +
                                QUARN_RESTORE_UNDER_LIMIT + "' '" + file_.string() + "' " + std::to_string(planSize) +
                                " " + std::to_string(lineFeeds) + " " + std::to_string(slack) + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
      const int status = ::pclose(pipe);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += " (ended with status " + std::to_string(status) + ")";
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  };
  const std::string roomy = restoreWith(int64_t(16) << 20);
  if (roomy == "no limit to set") GTEST_SKIP() << "the data limit cannot be set here";
  EXPECT_EQ(roomy, "restored " + std::to_string(planSize));
  const std::string tight = restoreWith(-(int64_t(16) << 20));
  EXPECT_EQ(tight.rfind("refused The restored document would be " + DisplayText::fileSize(planSize), 0), 0u) << tight;
  EXPECT_EQ(readFile(journalFile()), recorded.encoded());
}

TEST_F(WindowJournalTest, ARestoreAnsweredWhileIndexingLandsOnceTheDocumentAcceptsEdits) {
  std::string text;
  for (int i = 0; text.size() < (size_t(8) << 20); ++i) text += "event " + std::to_string(i) + " ok\n";
  const int64_t size = int64_t(text.size());
  writeFile(file_, text);
  auto held = std::make_shared<HeldFileProvider>(file_);
  struct Releasing {
    std::shared_ptr<HeldFileProvider> provider;
    ~Releasing() { provider->release(); }
  } releasing{held};
  auto window = std::make_shared<FakeWindow>();
  window->openWhileIndexing(file_, held);
  WindowJournal wiring(window);
  window->whenEditable = [&wiring] { wiring.documentBecameEditable(); };

  // The crashed session had rewritten the end of the last line.
  DeltaJournal recorded;
  recorded.originalPath = file_.string();
  recorded.originalSize = size;
  recorded.identity = FileIdentityReader::identity(file_);
  recorded.plan = {SaveSegment::original({0, size - 3}), SaveSegment::added(toBytes("RESTORED\n"))};
  DeltaJournalStore::write(recorded, journalFile());

  ASSERT_TRUE(offer(wiring, file_).offered);
  window->prompts.answer(0);
  EXPECT_FALSE(window->documentBuffer->isFullyIndexed());
  EXPECT_TRUE(window->replacements.empty());
  // What the window may do meanwhile, up to closing, leaves the journal alone.
  wiring.documentDidChange();
  wiring.removeJournal();
  EXPECT_TRUE(fs::exists(journalFile()));

  held->release();
  ASSERT_TRUE(waitForIndex(*window->documentBuffer));
  settle(wiring);
  EXPECT_EQ(contentOf(*window->documentBuffer), text.substr(0, size_t(size - 3)) + "RESTORED\n");
  EXPECT_EQ(window->controller->undo->undoManager->undoActionName(), "Restore Unsaved Changes");
  EXPECT_EQ(window->prompts.alerts.size(), 1u) << "no failure";
  EXPECT_FALSE(wiring.holdsJournal());
}

TEST_F(WindowJournalTest, AJournalIsKeptUntilItsRestoreIsSettled) {
  struct Case {
    const char* what;
    std::function<void(FakeWindow&, WindowJournal&)> then;
    bool kept;
    std::string failure = {};
  } cases[] = {
      {"not answered", [](FakeWindow&, WindowJournal&) {}, true},
      {"the large read declined",
       [](FakeWindow& window, WindowJournal& wiring) {
         window.prompts.allowWholeDocumentRead = false;
         answer(window, wiring, 0);
       },
       true},
      {"the document did not take the text",
       [](FakeWindow& window, WindowJournal& wiring) {
         window.refuseReplacement = true;
         answer(window, wiring, 0);
       },
       true, "The document did not take the restored text. The recovery journal has been kept."},
      {"answered after an edit",
       [](FakeWindow& window, WindowJournal& wiring) {
         window.changes += 1;
         answer(window, wiring, 0);
       },
       true},
      {"restored", [](FakeWindow& window, WindowJournal& wiring) { answer(window, wiring, 0); }, false},
      {"discarded", [](FakeWindow& window, WindowJournal& wiring) { answer(window, wiring, 1); }, false},
      {"the file saved anew",
       [this](FakeWindow& window, WindowJournal& wiring) {
         writeFile(file_, "saved anew\n");
         window.open(file_);
         wiring.documentInstalled();
       },
       false},
  };
  for (const Case& c : cases) {
    writeFile(file_, "alpha beta gamma\n");
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    WindowJournal wiring(window);
    leaveJournal();
    ASSERT_TRUE(offer(wiring, file_).offered) << c.what;
    c.then(*window, wiring);
    // Whatever the window does next, up to closing, keeps a journal that is still held.
    window->dirty = false;
    wiring.documentDidChange();
    wiring.removeJournal();
    // A journal this session did not write is looked at on the pool before it goes.
    wiring.journal()->flush();
    EXPECT_EQ(fs::exists(journalFile()), c.kept) << c.what;
    EXPECT_EQ(wiring.holdsJournal(), c.kept) << c.what;
    const std::string shown = window->prompts.alerts.size() > 1 ? window->prompts.alerts.back().informativeText : "";
    EXPECT_EQ(shown, c.failure) << c.what;
    fs::remove(journalFile());
  }
}

// Every way the edits can be left without a journal is said once in the window, in its words; once
// they are journaled again, or nothing is left unsaved, the words go.
TEST_F(WindowJournalTest, TheWindowSaysOnceThatItsEditsAreNotProtected) {
  const std::string prefix = "Unsaved edits here are not protected against a crash: ";
  fs::create_directory(dir_ / "run");
  JournalSessionProgram other(QUARN_JOURNAL_SESSION, dir_ / "run", file_);
  ASSERT_TRUE(other.ready());
  other.ask("edit theirs ");
  ASSERT_EQ(other.ask("write"), "ok");

  // Another program holds the journal: said at the first pause, not again at the next ones, even
  // once dismissed.
  typeAndWrite("mine ", wiring_);
  const std::string held = prefix + "another window or program holds its recovery journal.";
  EXPECT_EQ(window_->notices, std::vector<std::string>{held});
  EXPECT_EQ(window_->notice, held);
  window_->notice.reset();
  typeAndWrite("more ", wiring_);
  EXPECT_EQ(window_->notices.size(), 1u);

  // The other program lets go of its journal: this window's edits are journaled, and the words go.
  other.ask("remove");
  window_->notice = held;
  typeAndWrite("again ", wiring_);
  EXPECT_EQ(window_->notice, std::nullopt);
  EXPECT_TRUE(fs::exists(journalFile()));

  // Lost again while the window shows another notice: said at the next pause when it can be.
  JournalLock otherWindow(journalFile());
  wiring_.journal()->remove();
  wiring_.journal()->flush();
  writeFile(journalFile(), "theirs");
  ::chmod(journalFile().c_str(), 0600);
  ASSERT_TRUE(otherWindow.take() && otherWindow.holdsFile());
  window_->bannerTaken = true;
  typeAndWrite("x", wiring_);
  EXPECT_EQ(window_->notices.size(), 1u);
  window_->bannerTaken = false;
  typeAndWrite("y", wiring_);
  EXPECT_EQ(window_->notices, (std::vector<std::string>{held, held}));

  // Saved (clean): nothing is left unprotected.
  window_->dirty = false;
  wiring_.documentDidChange();
  EXPECT_EQ(window_->notice, std::nullopt);
}

TEST_F(WindowJournalTest, EachReasonTheEditsHaveNoJournalIsSaid) {
  const std::string prefix = "Unsaved edits here are not protected against a crash: ";
  struct Case {
    const char* what;
    DeltaJournalStore::Limits limits;
    std::function<void()> arrange;
    std::string said;
  } cases[] = {
      {"its name taken by a folder", {}, [this] { fs::create_directory(journalFile()); },
       prefix + "notes.txt.quarn-journal is not a regular file."},
      {"its name taken by a link", {}, [this] { fs::create_symlink(dir_ / "elsewhere", journalFile()); },
       prefix + "notes.txt.quarn-journal is a symbolic link."},
      {"more entries than can be restored", {DeltaJournalStore::kMaxJournalSize, 1}, [] {},
       prefix + "its recovery journal would hold more than 1 change, more than can be restored."},
      {"more bytes than can be restored", {300, DeltaJournalStore::kMaxJournalEntries}, [] {},
       prefix + "its recovery journal would be larger than 300 bytes, more than can be restored."},
  };
  for (const Case& c : cases) {
    fs::remove_all(journalFile());
    window_->open(file_);
    window_->notices.clear();
    WindowJournal wiring(window_, c.limits);
    c.arrange();
    typeAndWrite(std::string(400, 'z'), wiring);
    EXPECT_EQ(window_->notices, std::vector<std::string>{c.said}) << c.what;
    EXPECT_FALSE(fs::is_regular_file(journalFile())) << c.what;
  }

  if (!runningAsRoot()) {
    std::printf("skipped the case of another user's file: making one needs root rights\n");
    return;
  }
  fs::remove_all(journalFile());
  window_->open(file_);
  window_->notices.clear();
  WindowJournal wiring(window_);
  writeFile(journalFile(), "a stranger's");
  ASSERT_EQ(::chown(journalFile().c_str(), 65534, 65534), 0);
  typeAndWrite("z", wiring);
  EXPECT_EQ(window_->notices, std::vector<std::string>{prefix + "notes.txt.quarn-journal belongs to another user."});
  EXPECT_EQ(readFile(journalFile()), "a stranger's");
}

// A folder its user cannot write, in a program of its own run as that user (the tests run as root,
// whom no folder refuses).
TEST_F(WindowJournalTest, AFolderThatCannotBeWrittenIsSaid) {
  fs::create_directory(dir_ / "run");
  if (runningAsRoot()) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((dir_ / "run").c_str(), 0777), 0);
  } else {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  }
  struct Writable {
    fs::path folder;
    ~Writable() { ::chmod(folder.c_str(), 0700); }
  } writable{dir_.path()};
  JournalSessionProgram session(QUARN_JOURNAL_SESSION, dir_ / "run", file_, runningAsRoot());
  ASSERT_TRUE(session.ready());
  session.ask("edit x");
  const std::string answer = session.ask("write");
  EXPECT_EQ(answer.rfind("unprotected Unsaved edits here are not protected against a crash: its recovery journal "
                         "cannot be written (",
                         0),
            0u)
      << answer;
  EXPECT_NE(answer.find("Permission denied"), std::string::npos) << answer;
  EXPECT_FALSE(fs::exists(journalFile()));
}

// A journal with more than can be restored, or that is no journal at all, is refused before it is
// read whole, with a message, and kept; the window's own edits are then not journaled over it. Only
// a journal whose header says it was written against the file as it is is worth the message.
// Whatever keeps a journal for the file as it is from being offered (too large, no valid JSON,
// an entry that does not decode) is said, and the journal kept: the edits here do not replace it.
// Of one whose header cannot be read nothing is said, and it is kept all the same; only one for
// another version of the file gives way to the edits here.
TEST_F(WindowJournalTest, AJournalThatCannotBeOfferedIsSaidAndKeptUnlessItIsForAnotherFile) {
  const std::string kept = "Unsaved edits here are not protected against a crash: \u201Cnotes.txt.quarn-journal\u201D ";
  const std::string tooLarge =
      kept + "keeps unsaved edits of an earlier session, more than can be restored; move it elsewhere to protect the "
             "edits here.";
  const std::string unreadable =
      kept + "keeps unsaved edits of an earlier session that cannot be read; move it elsewhere to protect the edits "
             "here.";
  auto unchanged = [](const std::string& text) { return text; };
  auto cutShort = [](const std::string& text) { return text.substr(0, text.size() - 3); };
  auto added = [](const std::string& base64) {
    return [base64](const std::string& text) {
      const size_t at = text.find(R"("added":")") + 9;
      return text.substr(0, at) + base64 + text.substr(text.find('"', at));
    };
  };
  struct Case {
    const char* what;
    DeltaJournalStore::Limits limits;
    bool stale;
    std::function<std::string(const std::string&)> plant;
    std::string message;  // said at the offer
    std::string notice;   // why the edits here have no journal; nothing when theirs replaced it
  } cases[] = {
      {"more entries",
       {DeltaJournalStore::kMaxJournalSize, 2},
       false,
       unchanged,
       "The recovery journal holds more than 2 changes, more than can be restored.",
       tooLarge},
      {"more bytes",
       {100, DeltaJournalStore::kMaxJournalEntries},
       false,
       unchanged,
       "The recovery journal is larger than 100 bytes, more than can be restored.",
       tooLarge},
      {"more entries, for another version of the file", {DeltaJournalStore::kMaxJournalSize, 2}, true, unchanged, "",
       ""},
      {"cut short", {}, false, cutShort, "The recovery journal is not valid JSON.", unreadable},
      {"an added text that never closes",
       {},
       false,
       [](const std::string& text) {
         return text.substr(0, text.find(R"("added":")") + 9) + std::string(1 << 20, 'A');
       },
       "The recovery journal is not valid JSON.",
       unreadable},
      {"a number longer than any journal holds",
       {},
       false,
       [](const std::string& text) {
         return std::regex_replace(text, std::regex(R"("start":0,)"), R"("start":0.00000000000000000000000,)");
       },
       "The recovery journal holds a number longer than 24 characters, longer than any journal holds.",
       unreadable},
      {"an added text that is not Base64", {}, false, added("QQ==QQ=="),
       "The recovery journal cannot be read: Added bytes must be valid base64.", unreadable},
      {"an added text of a million equals signs", {}, false, added(std::string(1'000'000, '=')),
       "The recovery journal cannot be read: Added bytes must be valid base64.", unreadable},
      {"an added text that is not Base64, for another version of the file", {}, true, added("QQ==QQ=="), "", ""},
      {"cut short, for another version of the file", {}, true, cutShort, "", ""},
      {"cut short before its header ends",
       {},
       false,
       [](const std::string& text) { return text.substr(0, 20); },
       "",
       kept + "may keep unsaved edits of an earlier session that cannot be read; move it elsewhere to protect the "
              "edits here."},
  };
  for (const Case& c : cases) {
    auto window = std::make_shared<FakeWindow>();
    window->open(file_);
    WindowJournal wiring(window, c.limits);
    DeltaJournal recorded = leaveJournal();
    if (c.stale) recorded.identity->inode += 1;
    writeFile(journalFile(), c.plant(recorded.encoded()));
    ::chmod(journalFile().c_str(), 0600);
    const std::string journal = readFile(journalFile());
    EXPECT_FALSE(offer(wiring, file_).offered) << c.what;
    if (c.message.empty()) {
      EXPECT_TRUE(window->prompts.alerts.empty()) << c.what;
    } else {
      ASSERT_EQ(window->prompts.alerts.size(), 1u) << c.what;
      EXPECT_EQ(window->prompts.alerts[0].messageText, "Couldn\u2019t restore unsaved changes");
      EXPECT_EQ(window->prompts.alerts[0].informativeText, c.message + " The recovery journal has been kept.")
          << c.what;
    }

    window->documentBuffer->insert("mine ", 0);
    window->dirty = true;
    wiring.documentDidChange();
    wiring.journal()->flush();
    if (c.notice.empty()) {
      EXPECT_NE(readFile(journalFile()), journal) << c.what;
      EXPECT_TRUE(window->notices.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(readFile(journalFile()), journal) << c.what;
    EXPECT_EQ(window->notices, std::vector<std::string>{c.notice}) << c.what;
  }
}

// A journal whose restore ran out of memory as the document took its bytes is said, and kept; the
// document is as it was.
TEST_F(WindowJournalTest, ARestoreThatRunsOutOfMemoryIsSaidAndKeepsTheJournal) {
  const DeltaJournal recorded = leaveJournal();
  ASSERT_TRUE(offer(wiring_, file_).offered);
  window_->outOfMemory = true;
  answer(*window_, wiring_, 0);
  ASSERT_EQ(prompts().alerts.size(), 2u);
  EXPECT_EQ(prompts().alerts[1].messageText, "Couldn\u2019t restore unsaved changes");
  EXPECT_EQ(prompts().alerts[1].informativeText,
            std::string(WindowJournal::kOutOfMemoryMessage) + " The recovery journal has been kept.");
  EXPECT_EQ(contentOf(*window_->documentBuffer), "alpha beta gamma\n");
  EXPECT_TRUE(wiring_.holdsJournal());
  typeAndWrite("mine ", wiring_);
  EXPECT_EQ(DeltaJournalStore::read(journalFile()), recorded);
}

// A journal kept for the user is read once for the edits here, not again at each of their writes,
// until it or the file changes: a planted one under the size bound would otherwise be read through
// after every pause in the typing.
TEST_F(WindowJournalTest, AJournalKeptForTheUserIsNotReadAgainAtEachWriteOfTheEditsHere) {
  auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
      uint64_t value = 0;
      io >> value;
      if (key == "rchar:") return value;
    }
    return uint64_t(0);
  };
  constexpr uint64_t kPlanted = uint64_t(64) << 20;
  window_->open(file_);
  const std::string encoded = leaveJournal().encoded();
  auto plant = [&](char filler) {
    const fs::path planted = dir_ / "planted";
    writeFile(planted, encoded.substr(0, encoded.find(R"("added":")") + 9) + std::string(kPlanted, filler));
    ::chmod(planted.c_str(), 0600);
    fs::rename(planted, journalFile());
  };
  plant('A');
  EXPECT_FALSE(offer(wiring_, file_).offered);
  ASSERT_EQ(window_->prompts.alerts.size(), 1u);
  const std::string journal = readFile(journalFile());
  const std::vector<std::string> said{"Unsaved edits here are not protected against a crash: \u201Cnotes.txt."
                                      "quarn-journal\u201D keeps unsaved edits of an earlier session that cannot be "
                                      "read; move it elsewhere to protect the edits here."};

  uint64_t before = bytesRead();
  typeAndWrite("a", wiring_);
  EXPECT_GE(bytesRead() - before, kPlanted) << "read for the first write";
  EXPECT_EQ(window_->notices, said);
  for (const char* text : {"b", "c"}) {
    before = bytesRead();
    typeAndWrite(text, wiring_);
    EXPECT_LT(bytesRead() - before, uint64_t(1) << 20) << text;
    EXPECT_EQ(readFile(journalFile()), journal) << text;
  }
  EXPECT_EQ(window_->notices, said);

  // Another journal under the name is read again.
  plant('B');
  before = bytesRead();
  typeAndWrite("d", wiring_);
  EXPECT_GE(bytesRead() - before, kPlanted);
  EXPECT_EQ(readFile(journalFile()).back(), 'B');
  EXPECT_EQ(window_->notices, said);
}

// Reading a large journal and rebuilding the document show their progress; Cancel ends the offer
// and keeps the journal.
TEST_F(WindowJournalTest, ALargeJournalShowsItsProgressAndCanBeCancelled) {
  std::string text;
  while (text.size() < (size_t(256) << 10)) text += "a line of the log that was edited everywhere\n";
  writeFile(file_, text);
  window_->open(file_);
  DeltaJournal recorded;
  recorded.originalPath = file_.string();
  recorded.originalSize = int64_t(text.size());
  recorded.identity = FileIdentityReader::identity(file_);
  for (int64_t at = 0; at < int64_t(text.size()); at += 2) recorded.plan.push_back(SaveSegment::original({at, at + 1}));
  DeltaJournalStore::write(recorded, journalFile());
  ASSERT_GE(fs::file_size(journalFile()), WindowJournal::kProgressShownFrom);
  const std::string reading = "Reading the unsaved edits of \u201Cnotes.txt\u201D\u2026 ";

  // Cancelled at the first word of progress: no question, the journal kept.
  wiring_.offerJournalRestore(file_);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window_->cancelProgress != nullptr || !wiring_.isWorking(); },
                                  std::chrono::seconds(60)));
  ASSERT_NE(window_->cancelProgress, nullptr);
  EXPECT_EQ(window_->progress.front().rfind(reading, 0), 0u) << window_->progress.front();
  window_->cancelProgress();
  settle(wiring_);
  EXPECT_FALSE(wiring_.lastOffer().offered);
  EXPECT_TRUE(prompts().alerts.empty());
  EXPECT_TRUE(fs::exists(journalFile()));

  // Asked again: read to its end, and then the question.
  window_->progress.clear();
  EXPECT_TRUE(offer(wiring_, file_).offered);
  EXPECT_EQ(window_->progress.back(), reading + "100%");
  EXPECT_EQ(window_->cancelProgress, nullptr) << "hidden once read";

  // Restored on the pool, with its own progress.
  window_->progress.clear();
  answer(*window_, wiring_, 0);
  ASSERT_EQ(window_->replacements.size(), 1u);
  EXPECT_EQ(window_->replacements[0].first.size(), text.size() / 2);
  ASSERT_FALSE(window_->progress.empty());
  EXPECT_EQ(window_->progress.front(), "Restoring the unsaved edits of \u201Cnotes.txt\u201D\u2026 0%");
  EXPECT_EQ(window_->cancelProgress, nullptr);
}
