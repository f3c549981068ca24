#include "App/WindowJournal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Storage/LocalFileProvider.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// The window controller as the journal wiring sees it.
class FakeWindow final : public JournalWindowHost {
 public:
  void open(const fs::path& file) {
    url = file;
    auto local = std::make_shared<LocalFileProvider>(file);
    documentProvider = local;
    documentBuffer = openIndexed(local);
    identity = local->openedFileIdentity();
    dirty = false;
    ++changes;
  }

  std::optional<fs::path> fileURL() const override { return url; }
  std::shared_ptr<ContentProvider> provider() const override { return documentProvider; }
  std::shared_ptr<PieceTableBuffer> buffer() const override { return documentBuffer; }
  std::optional<FileIdentity> baselineIdentity() const override { return identity; }
  bool hasEditController() const override { return editController; }
  bool isDirty() const override { return dirty; }
  int64_t revision() const override { return changes; }
  void setEdited(bool value) override { edited = value; }
  void replaceWholeDocument(Bytes bytes, const std::string& actionName) override {
    replacements.emplace_back(toString(bytes), actionName);
    documentBuffer->deleteRange({0, documentBuffer->byteCount()});
    documentBuffer->insertBytes(bytes, 0);
    dirty = true;
    ++changes;
  }
  WindowPrompter& prompter() override { return prompts; }

  std::optional<fs::path> url;
  std::shared_ptr<ContentProvider> documentProvider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  std::optional<FileIdentity> identity;
  bool editController = true;
  bool dirty = false;
  bool edited = false;
  int64_t changes = 0;
  std::vector<std::pair<std::string, std::string>> replacements;
  ScriptedPrompter prompts;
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
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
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
      {"no edit controller",
       [this] {
         leaveJournal();
         window_->editController = false;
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
      {"edit controller gone", [](FakeWindow& window) { window.editController = false; }},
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
