#include "App/WindowJournal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Editing/EditController.h"
#include "Storage/LocalFileProvider.h"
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
  bool replaceWholeDocument(const ByteContent& bytes, const std::string& actionName) override {
    replacements.emplace_back(toString(bytes.bytes()), actionName);
    if (refuseReplacement) return false;
    const int64_t before = controller->undo->revision();
    controller->replaceBytes({0, documentBuffer->byteCount()}, bytes, actionName);
    if (controller->undo->revision() == before) return false;
    dirty = true;
    ++changes;
    return true;
  }
  WindowPrompter& prompter() override { return prompts; }

  std::optional<fs::path> url;
  std::shared_ptr<ContentProvider> documentProvider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  std::shared_ptr<EditController> controller;
  std::optional<FileIdentity> identity;
  bool editController = true;
  bool refuseReplacement = false;
  bool dirty = false;
  bool edited = false;
  int64_t changes = 0;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::function<void()> whenEditable;
  ScriptedPrompter prompts;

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

  // Undone back to the saved state: the old journal goes.
  writeFile(journalFile(), "journal of the dirty state");
  window_->dirty = false;
  wiring_.documentDidChange();
  EXPECT_FALSE(window_->edited);
  EXPECT_FALSE(journal->hasPendingWrite());
  EXPECT_FALSE(fs::exists(journalFile()));

  // Without an edit controller the document counts as clean.
  writeFile(journalFile(), "journal");
  window_->dirty = true;
  window_->editController = false;
  wiring_.documentDidChange();
  EXPECT_FALSE(window_->edited);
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
  WindowJournal::Offer offer = wiring_.offerJournalRestore(file_);
  EXPECT_TRUE(offer.offered) << offer.reason;
  ASSERT_EQ(prompts().alerts.size(), 1u);
  AlertRequest expected;
  expected.messageText = "Restore unsaved changes?";
  expected.informativeText = "Quarn found unsaved edits to \u201Cnotes.txt\u201D from a previous session.";
  expected.buttons = {"Restore", "Discard"};
  EXPECT_EQ(prompts().alerts[0], expected);

  prompts().answer(0);
  ASSERT_EQ(window_->replacements.size(), 1u);
  EXPECT_EQ(window_->replacements[0],
            std::make_pair(std::string("alpha BETA! gamma\n"), std::string("Restore Unsaved Changes")));
  EXPECT_EQ(prompts().readQuestions, (std::vector<std::pair<int64_t, std::string>>{{18, "Restore"}}));
  EXPECT_TRUE(fs::exists(journalFile()));
}

TEST_F(WindowJournalTest, DiscardDeletesTheJournal) {
  leaveJournal();
  EXPECT_TRUE(wiring_.offerJournalRestore(file_).offered);
  prompts().answer(1);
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
       "another session holds the journal"},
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
    WindowJournal::Offer offer = wiring_.offerJournalRestore(file_);
    EXPECT_FALSE(offer.offered) << c.what;
    EXPECT_EQ(offer.reason, c.reason) << c.what;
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
  EXPECT_EQ(wiring_.offerJournalRestore(file_).reason, "notes.txt.quarn-journal belongs to another user");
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
    ASSERT_TRUE(wiring.offerJournalRestore(file_).offered) << c.what;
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
    ASSERT_TRUE(wiring->offerJournalRestore(file_).offered);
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

TEST_F(WindowJournalTest, DecliningTheLargeReadOrNothingToRestoreChangesNothing) {
  leaveJournal();
  prompts().allowWholeDocumentRead = false;
  ASSERT_TRUE(wiring_.offerJournalRestore(file_).offered);
  prompts().answer(0);
  EXPECT_EQ(prompts().readQuestions.size(), 1u);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_TRUE(fs::exists(journalFile()));

  // The document already shows what the journal describes.
  prompts().allowWholeDocumentRead = true;
  window_->documentBuffer->deleteRange({6, 10});
  window_->documentBuffer->insert("BETA!", 6);
  ASSERT_TRUE(wiring_.offerJournalRestore(file_).offered);
  prompts().answer(0);
  EXPECT_TRUE(window_->replacements.empty());
  EXPECT_EQ(prompts().alerts.size(), 2u) << "no failure alert";
}

TEST_F(WindowJournalTest, AFailedRestoreIsShownAndKeepsTheJournal) {
  leaveJournal();
  ASSERT_TRUE(wiring_.offerJournalRestore(file_).offered);
  // The original bytes can no longer be read when the user answers.
  window_->documentProvider =
      std::make_shared<ScriptedProvider>(toBytes("alpha beta gamma\n"), [](UByteRange, Bytes) { return Bytes{}; });
  prompts().answer(0);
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

  ASSERT_TRUE(wiring.offerJournalRestore(file_).offered);
  window->prompts.answer(0);
  EXPECT_FALSE(window->documentBuffer->isFullyIndexed());
  EXPECT_TRUE(window->replacements.empty());
  // What the window may do meanwhile, up to closing, leaves the journal alone.
  wiring.documentDidChange();
  wiring.removeJournal();
  EXPECT_TRUE(fs::exists(journalFile()));

  held->release();
  ASSERT_TRUE(waitForIndex(*window->documentBuffer));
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
       [](FakeWindow& window, WindowJournal&) {
         window.prompts.allowWholeDocumentRead = false;
         window.prompts.answer(0);
       },
       true},
      {"the document did not take the text",
       [](FakeWindow& window, WindowJournal&) {
         window.refuseReplacement = true;
         window.prompts.answer(0);
       },
       true, "The document did not take the restored text. The recovery journal has been kept."},
      {"answered after an edit",
       [](FakeWindow& window, WindowJournal&) {
         window.changes += 1;
         window.prompts.answer(0);
       },
       true},
      {"restored", [](FakeWindow& window, WindowJournal&) { window.prompts.answer(0); }, false},
      {"discarded", [](FakeWindow& window, WindowJournal&) { window.prompts.answer(1); }, false},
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
    ASSERT_TRUE(wiring.offerJournalRestore(file_).offered) << c.what;
    c.then(*window, wiring);
    // Whatever the window does next, up to closing, keeps a journal that is still held.
    window->dirty = false;
    wiring.documentDidChange();
    wiring.removeJournal();
    EXPECT_EQ(fs::exists(journalFile()), c.kept) << c.what;
    EXPECT_EQ(wiring.holdsJournal(), c.kept) << c.what;
    const std::string shown = window->prompts.alerts.size() > 1 ? window->prompts.alerts.back().informativeText : "";
    EXPECT_EQ(shown, c.failure) << c.what;
    fs::remove(journalFile());
  }
}
