// A document and its file on disk without a window: real files, the real watcher and real document
// sessions, behind a host that records what the flow asks of its window.
#include "App/DiskChangeFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "App/DocumentSession.h"
#include "External/ExternalChangeHandling.h"
#include "Model/CallbackScheduler.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
using Change = FileWatcher::Change;
namespace fs = std::filesystem;

namespace {

const DiskChangeStatus::Date kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1699963500));

struct Banner {
  std::string message;
  std::optional<DiskBannerButton> primary, secondary;

  // The shown buttons' titles, primary first.
  std::vector<std::string> buttons() const {
    std::vector<std::string> titles;
    for (const auto* button : {&primary, &secondary})
      if (*button) titles.push_back((*button)->title);
    return titles;
  }
};

// The window as the flow sees it. Installing a document is what the window does: a new session
// document, not dirty and without an edit controller yet, the flow told and the file watched anew.
struct WindowHost final : DiskChangeHost {
  const DocumentSession& session() const override { return document; }
  std::optional<int64_t> editRevision() const override { return revision; }
  bool isDirty() const override { return dirty; }
  // While input waits, what comes after it is held here until the test lets it go.
  void afterWaitingInput(std::function<void()> action) override {
    if (inputWaits) return afterInput.push_back(std::move(action));
    action();
  }
  bool isLockedByUser() const override { return locked; }
  bool originalBytesUnavailable() const override {
    auto* availability = dynamic_cast<OriginalByteAvailability*>(document.provider.get());
    return availability && availability->originalBytesUnavailable();
  }
  bool isSaveInProgress() const override { return saving; }
  DefaultsStore* settings() const override { return defaults.get(); }
  DiskChangeStatus::Date now() const override { return kNow; }
  void suspendJournal() override { calls.push_back("suspendJournal"); }
  void removeJournal() override { calls.push_back("removeJournal"); }

  bool loadFile(const fs::path& url) override {
    calls.push_back("loadFile");
    install(DocumentSession::makeProvider(url), url);
    return true;
  }
  void installGrownDocument(const std::shared_ptr<ContentProvider>& provider, const fs::path& url,
                            std::shared_ptr<PieceTableBuffer> buffer) override {
    calls.push_back("installGrownDocument");
    install(provider, url, std::move(buffer));
  }
  void openDecompressed(const fs::path& archiveURL, std::function<void(bool)> completion) override {
    calls.push_back("openDecompressed " + archiveURL.filename().string());
    inflated = std::move(completion);
  }

  ReloadKeeps keepPlace() const override {
    ReloadKeeps keeps = place;
    keeps.topLine = top;
    keeps.restoreFocus = [restores = focusRestores] { ++*restores; };
    return keeps;
  }
  int64_t editorTopLine() const override { return top; }
  // The editor goes no further than the lines it knows.
  void showEditorLine(int64_t line) override {
    shownLines.push_back(line);
    top = std::min(line, editorLines - 1);
  }
  bool followLogEnd() override {
    if (!hasLogLens) return false;
    calls.push_back("followLogEnd");
    return true;
  }
  void showLens(DocumentViewMode mode) override { lens = mode; }
  void showLensPlace(const ReloadKeeps& keeps) override {
    topRow = keeps.topRow;
    readingOffset = keeps.readingOffset;
  }
  void restoreFilter(const std::string& text) override { filter = text; }

  bool isBannerShowing() const override { return banner.has_value(); }
  void showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                  std::optional<DiskBannerButton> secondary) override {
    banner = Banner{message, std::move(primary), std::move(secondary)};
  }
  void hideBanner() override { banner.reset(); }
  void refreshHeaderState() override { ++headerRefreshes; }
  WindowPrompter& prompter() override { return questions; }
  bool canFormat() const override { return formats; }
  void formatDocument() override { calls.push_back("formatDocument"); }

  void install(const std::shared_ptr<ContentProvider>& provider, const std::optional<fs::path>& url,
               std::shared_ptr<PieceTableBuffer> buffer = nullptr) {
    if (!buffer) buffer = std::make_shared<PieceTableBuffer>(provider, 4 << 20, std::make_shared<MainQueueScheduler>());
    document.open({provider, buffer}, url);
    dirty = false;
    revision.reset();
    if (flow) {
      flow->documentInstalled();
      flow->startWatching(url);
    }
  }
  void open(const fs::path& url) {
    install(DocumentSession::makeProvider(url), url);
    ASSERT_TRUE(MainQueue::runUntil([&] { return document.documentBuffer->isFullyIndexed(); }, 30s));
  }
  // Clicks the banner's button of that title.
  void click(const std::string& title) {
    ASSERT_TRUE(banner) << title;
    for (auto* button : {&banner->primary, &banner->secondary}) {
      if (*button && (*button)->title == title) return (*button)->action();
    }
    FAIL() << "no button " << title;
  }
  std::string text() const { return contentOf(*document.documentBuffer); }

  DiskChangeFlow* flow = nullptr;
  DocumentSession document;
  std::optional<int64_t> revision;
  bool dirty = false;
  bool inputWaits = false;
  std::vector<std::function<void()>> afterInput;
  bool locked = false;
  bool saving = false;
  bool formats = false;
  std::shared_ptr<DefaultsStore> defaults;
  std::vector<std::string> calls;
  std::function<void(bool)> inflated;
  ReloadKeeps place;
  int64_t top = 0;
  int64_t editorLines = 1'000'000;
  std::vector<int64_t> shownLines;
  bool hasLogLens = true;
  std::optional<DocumentViewMode> lens;
  double topRow = -1;
  std::optional<int64_t> readingOffset;
  std::optional<std::string> filter;
  std::shared_ptr<int> focusRestores = std::make_shared<int>(0);
  std::optional<Banner> banner;
  int headerRefreshes = 0;
  ScriptedPrompter questions;
};

struct DiskFixture {
  DiskFixture() { host.flow = &flow; }

  void shell(const std::string& command) { ASSERT_EQ(runShell("cd '" + dir.path().string() + "' && " + command), 0); }
  // Another program writes a new file and renames it over the old one, as most editors save.
  void replace(const std::string& name, const std::string& text) {
    shell("printf '" + text + "' > " + name + ".new && mv " + name + ".new " + name);
  }

  TempDir dir;
  WindowHost host;
  DiskChangeFlow flow{host};
};

}  // namespace

TEST(DiskChangeFlowTest, ACleanDocumentFollowsItsFileAndAnAppendIndexesOnlyTheAddedBytes) {
  DiskFixture f;
  writeFile(f.dir / "app.log", "one\ntwo\n");
  f.host.open(f.dir / "app.log");
  ASSERT_TRUE(f.flow.isWatching());
  auto before = f.host.document.documentBuffer;

  f.shell("printf 'three\\n' >> app.log");
  ASSERT_TRUE(MainQueue::runUntil([&] { return f.host.document.documentBuffer != before; }, 30s));
  EXPECT_EQ(f.host.text(), "one\ntwo\nthree\n");
  // Changed in place, the file no longer holds the bytes the journal is written against.
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"suspendJournal", "installGrownDocument"}));
  EXPECT_EQ(f.host.document.documentBuffer->index()->scanStart(), before->byteCount());
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::reloaded(kNow));
  EXPECT_FALSE(f.host.banner);
  EXPECT_TRUE(f.host.questions.modalAlerts.empty());

  // Another file renamed over it is read whole.
  ASSERT_TRUE(MainQueue::runUntil([&] { return f.host.document.documentBuffer->isFullyIndexed(); }, 30s));
  before = f.host.document.documentBuffer;
  f.host.calls.clear();
  f.replace("app.log", "other\\n");
  ASSERT_TRUE(MainQueue::runUntil([&] { return f.host.document.documentBuffer != before; }, 30s));
  EXPECT_EQ(f.host.text(), "other\n");
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"loadFile"});

  f.flow.startWatching(std::nullopt);
  EXPECT_FALSE(f.flow.isWatching());
}

TEST(DiskChangeFlowTest, TheStoredSettingDecidesWhetherACleanDocumentFollowsOrAsks) {
  struct Case {
    const char* what;
    std::optional<nlohmann::json> stored;
    bool follows;
  };
  const Case cases[] = {
      {"no settings store", std::nullopt, true},
      {"on", true, true},
      {"off", false, false},
      {"not a Boolean counts as absent", "no", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFixture f;
    if (c.stored) {
      f.host.defaults = std::make_shared<JSONFileDefaultsStore>(f.dir / "defaults.json");
      f.host.defaults->set(DiskChangeFlow::kAutoReloadKey, *c.stored);
    }
    writeFile(f.dir / "notes.txt", "draft\n");
    f.host.open(f.dir / "notes.txt");
    f.replace("notes.txt", "theirs\\n");
    f.flow.handleExternalChange(Change::replaced);
    EXPECT_EQ(f.host.text(), c.follows ? "theirs\n" : "draft\n");
    EXPECT_EQ(f.host.banner.has_value(), !c.follows);
    EXPECT_EQ(f.flow.status(), c.follows ? DiskChangeStatus::reloaded(kNow) : DiskChangeStatus::changed());
  }
}

TEST(DiskChangeFlowTest, AChangedFileUnderUnsavedEditsIsAskedAboutAndOnlyAConfirmedReloadDropsThem) {
  DiskFixture f;
  writeFile(f.dir / "edit.txt", "base\n");
  f.host.open(f.dir / "edit.txt");
  f.host.dirty = true;
  f.host.revision = 3;
  auto before = f.host.document.documentBuffer;

  f.replace("edit.txt", "base\\ntheirs\\n");
  f.flow.handleExternalChange(Change::replaced);
  ASSERT_TRUE(f.host.banner);
  EXPECT_EQ(f.host.banner->message, ExternalChangeText::changed);
  EXPECT_EQ(f.host.banner->buttons(), (std::vector<std::string>{"Reload", "Keep My Changes"}));
  EXPECT_TRUE(f.flow.hasExternalConflict());
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::changed());
  EXPECT_EQ(f.host.headerRefreshes, 1);
  EXPECT_TRUE(f.host.questions.modalAlerts.empty());

  // Keeping the changes hides the banner; the conflict and the status stay.
  f.host.click("Keep My Changes");
  EXPECT_FALSE(f.host.banner);
  EXPECT_TRUE(f.flow.hasExternalConflict());
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::changed());

  // Reload asks; Cancel changes nothing.
  f.flow.handleExternalChange(Change::replaced);
  f.host.questions.modalAnswers.push_back(1);
  f.host.click("Reload");
  ASSERT_EQ(f.host.questions.modalAlerts.size(), 1u);
  const AlertRequest& question = f.host.questions.modalAlerts[0];
  EXPECT_EQ(question.messageText, "Reload “edit.txt” and discard unsaved changes?");
  EXPECT_EQ(question.informativeText, "Your current edits will be replaced by the file’s contents on disk.");
  EXPECT_EQ(question.buttons, (std::vector<std::string>{"Reload", "Cancel"}));
  EXPECT_EQ(f.host.document.documentBuffer, before);
  EXPECT_TRUE(f.host.calls.empty());

  // "Revert" names the question; confirmed, the file's text replaces the edits and their journal.
  f.host.questions.modalAnswers.push_back(0);
  f.flow.reloadFromDisk("Revert");
  EXPECT_EQ(f.host.questions.modalAlerts.back().buttons, (std::vector<std::string>{"Revert", "Cancel"}));
  EXPECT_EQ(f.host.text(), "base\ntheirs\n");
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"loadFile", "removeJournal"}));
  EXPECT_FALSE(f.flow.hasExternalConflict());
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::reloaded(kNow));
}

// Input that waits for the document (keys typed while a save's file is counted) is unsaved work:
// a change on disk, and the banner's Reload, decide once it is in. The clean document the keys
// made dirty shows the banner instead of following the file, and Reload asks before it drops them.
TEST(DiskChangeFlowTest, AChangeOnDiskAndTheBannersReloadDecideOnceTheInputThatWaitsIsIn) {
  DiskFixture f;
  writeFile(f.dir / "keys.txt", "base\n");
  f.host.open(f.dir / "keys.txt");
  auto before = f.host.document.documentBuffer;
  f.host.inputWaits = true;

  f.replace("keys.txt", "theirs\n");
  ASSERT_TRUE(MainQueue::runUntil([&] { return !f.host.afterInput.empty(); }, 30s));
  EXPECT_EQ(f.host.document.documentBuffer, before);
  EXPECT_FALSE(f.host.banner);
  // The keys go in; then the change is decided.
  f.host.inputWaits = false;
  f.host.dirty = true;
  f.host.revision = 1;
  for (auto& action : std::exchange(f.host.afterInput, {})) action();
  EXPECT_EQ(f.host.document.documentBuffer, before);
  ASSERT_TRUE(f.host.banner);
  EXPECT_EQ(f.host.banner->buttons(), (std::vector<std::string>{"Reload", "Keep My Changes"}));

  // Reload chosen while more keys wait: asked once they are in, Cancel keeps them.
  f.host.inputWaits = true;
  f.host.click("Reload");
  EXPECT_TRUE(f.host.questions.modalAlerts.empty());
  f.host.inputWaits = false;
  f.host.revision = 2;
  f.host.questions.modalAnswers.push_back(1);
  for (auto& action : std::exchange(f.host.afterInput, {})) action();
  ASSERT_EQ(f.host.questions.modalAlerts.size(), 1u);
  EXPECT_EQ(f.host.questions.modalAlerts[0].messageText, "Reload “keys.txt” and discard unsaved changes?");
  EXPECT_EQ(f.host.document.documentBuffer, before);
}

// Only unsaved edits can be in conflict with the file: a change under a clean document that does
// not follow it marks none, and edits undone back to the save end the one marked.
TEST(DiskChangeFlowTest, OnlyUnsavedEditsAreInConflictWithTheFile) {
  DiskFixture f;
  f.host.defaults = std::make_shared<JSONFileDefaultsStore>(f.dir / "defaults.json");
  f.host.defaults->set(DiskChangeFlow::kAutoReloadKey, false);
  writeFile(f.dir / "edit.txt", "base\n");
  f.host.open(f.dir / "edit.txt");
  f.flow.handleExternalChange(Change::replaced);
  ASSERT_TRUE(f.host.banner);
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::changed());
  EXPECT_FALSE(f.flow.hasExternalConflict());

  f.host.dirty = true;
  f.flow.handleExternalChange(Change::replaced);
  EXPECT_TRUE(f.flow.hasExternalConflict());
  // Another edit keeps it; the last one undone ends it.
  f.flow.documentEdited();
  EXPECT_TRUE(f.flow.hasExternalConflict());
  f.host.dirty = false;
  f.flow.documentEdited();
  EXPECT_FALSE(f.flow.hasExternalConflict());
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::changed());
}

TEST(DiskChangeFlowTest, ADeletedFileIsNeverReloadedAndTheBannerOnlyDismisses) {
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "dirty" : "clean");
    DiskFixture f;
    writeFile(f.dir / "gone.txt", "kept\n");
    f.host.open(f.dir / "gone.txt");
    f.host.dirty = dirty;
    auto before = f.host.document.documentBuffer;

    f.shell("rm gone.txt");
    ASSERT_TRUE(MainQueue::runUntil([&] { return f.host.banner.has_value(); }, 30s));
    EXPECT_EQ(f.host.banner->message, ExternalChangeText::deleted);
    EXPECT_EQ(f.host.banner->buttons(), std::vector<std::string>{"Dismiss"});
    EXPECT_EQ(f.flow.status(), DiskChangeStatus::deleted());
    // Only unsaved edits can be in conflict with the file.
    EXPECT_EQ(f.flow.hasExternalConflict(), dirty);
    EXPECT_EQ(f.host.document.documentBuffer, before);
    EXPECT_TRUE(f.host.questions.modalAlerts.empty());
    f.host.click("Dismiss");
    EXPECT_FALSE(f.host.banner);
    EXPECT_EQ(f.flow.status(), DiskChangeStatus::deleted());
  }
}

TEST(DiskChangeFlowTest, AReloadChangesNothingWhenItMayNotOrTheDocumentMovedOnWhileAsking) {
  struct Case {
    const char* what;
    std::function<void(DiskFixture&)> arrange;
    size_t questions;
  };
  const Case cases[] = {
      {"locked by the user", [](DiskFixture& f) { f.host.locked = true; }, 0},
      {"a save is being written", [](DiskFixture& f) { f.host.saving = true; }, 0},
      {"the question refused", [](DiskFixture& f) { f.host.questions.modalAnswers = {1}; }, 1},
      {"typed into while asking",
       [](DiskFixture& f) { f.host.questions.whileAsking = [&f] { f.host.revision = 8; }; }, 1},
      {"locked while asking", [](DiskFixture& f) { f.host.questions.whileAsking = [&f] { f.host.locked = true; }; },
       1},
      {"another document opened while asking",
       [](DiskFixture& f) {
         f.host.questions.whileAsking = [&f] {
           f.host.install(DocumentSession::makeProvider(f.dir / "other.txt"), f.dir / "other.txt");
           f.host.dirty = true;
           f.host.revision = 7;
         };
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFixture f;
    writeFile(f.dir / "doc.txt", "mine\n");
    writeFile(f.dir / "other.txt", "other\n");
    f.host.open(f.dir / "doc.txt");
    f.host.dirty = true;
    f.host.revision = 7;
    f.host.questions.modalAnswers = {0};
    c.arrange(f);
    writeFile(f.dir / "doc.txt", "theirs\n");
    f.flow.reloadFromDisk("Reload");
    EXPECT_EQ(f.host.questions.modalAlerts.size(), c.questions);
    EXPECT_EQ(f.host.calls, std::vector<std::string>{});
    EXPECT_NE(f.host.text(), "theirs\n");
    EXPECT_EQ(f.flow.status(), DiskChangeStatus::inSync());
  }

  // Without a file there is nothing to reload.
  DiskFixture untitled;
  untitled.host.install(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt);
  EXPECT_FALSE(untitled.flow.canReload());
}

TEST(DiskChangeFlowTest, AReloadKeepsThePlaceAndShowsTheTopLineOnceTheNewIndexKnowsIt) {
  DiskFixture f;
  writeFile(f.dir / "long.log", tenByteLines(3000));
  f.host.open(f.dir / "long.log");
  f.host.top = 1500;
  f.host.place.filter = "ERROR";
  f.host.place.topRow = 1200.5;
  // The new document's index has not reached the line when it is installed.
  f.host.editorLines = 1;

  writeFile(f.dir / "long.log", "fresh\n" + tenByteLines(3000));
  f.flow.reloadFromDisk("Reload");
  EXPECT_EQ(f.host.shownLines, std::vector<int64_t>{1500});
  EXPECT_EQ(f.host.top, 0);
  EXPECT_EQ(f.host.topRow, 1200.5);
  EXPECT_EQ(f.host.filter, "ERROR");
  EXPECT_EQ(*f.host.focusRestores, 1);
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::reloaded(kNow));

  // The index's last report shows the line, once.
  f.host.editorLines = 3001;
  f.flow.indexDidFinish();
  EXPECT_EQ(f.host.top, 1500);
  f.flow.indexDidFinish();
  EXPECT_EQ(f.host.shownLines, (std::vector<int64_t>{1500, 1500}));

  // A line kept for a document the window no longer shows is dropped.
  f.host.editorLines = 1;
  f.flow.reloadFromDisk("Reload");
  f.host.open(f.dir / "long.log");
  f.host.editorLines = 3001;
  f.flow.indexDidFinish();
  EXPECT_EQ(f.host.shownLines, (std::vector<int64_t>{1500, 1500, 1500}));
}

// The lens the user reads in is shown again with its place. The editor's line waits for the new
// index unless another lens is shown meanwhile: the text switched to is where the switch put it.
TEST(DiskChangeFlowTest, AReloadShowsTheLensReadInAtItsPlace) {
  for (DocumentViewMode lens : {DocumentViewMode::text, DocumentViewMode::bytes, DocumentViewMode::table,
                                DocumentViewMode::encoded, DocumentViewMode::log}) {
    for (bool switched : {false, true}) {
      SCOPED_TRACE(std::to_string(int(lens)) + (switched ? ", another lens shown before the index ends" : ""));
      DiskFixture f;
      writeFile(f.dir / "server.log", tenByteLines(3000));
      f.host.open(f.dir / "server.log");
      f.host.top = 1500;
      f.host.place.lens = lens;
      f.host.place.topRow = 1200.5;
      f.host.place.readingOffset = 12000;
      f.host.editorLines = 1;

      f.replace("server.log", "fresh\\n");
      f.flow.handleExternalChange(Change::replaced);
      EXPECT_EQ(f.host.text(), "fresh\n");
      EXPECT_EQ(f.host.lens, lens);
      EXPECT_EQ(f.host.topRow, 1200.5);
      EXPECT_EQ(f.host.readingOffset, 12000);
      EXPECT_EQ(f.host.shownLines, std::vector<int64_t>{1500});
      if (switched) f.flow.lensChanged();
      f.host.editorLines = 3001;
      f.flow.indexDidFinish();
      EXPECT_EQ(f.host.shownLines, switched ? std::vector<int64_t>{1500} : (std::vector<int64_t>{1500, 1500}));
      EXPECT_EQ(f.flow.status(), DiskChangeStatus::reloaded(kNow));
    }
  }
}

TEST(DiskChangeFlowTest, ALogFollowingItsEndFollowsAgainAndIsInSync) {
  for (bool hasLogLens : {true, false}) {
    SCOPED_TRACE(hasLogLens ? "with the log lens" : "the log lens gone");
    DiskFixture f;
    writeFile(f.dir / "server.log", "a\n");
    f.host.open(f.dir / "server.log");
    f.host.place.following = true;
    f.host.hasLogLens = hasLogLens;
    f.host.top = 40;
    f.host.place.topRow = 12;

    f.replace("server.log", "a\\nb\\n");
    f.flow.handleExternalChange(Change::replaced);
    EXPECT_EQ(f.host.text(), "a\nb\n");
    // Without a lens to follow, the place is kept as for any reload.
    EXPECT_EQ(f.host.shownLines, hasLogLens ? std::vector<int64_t>{} : std::vector<int64_t>{40});
    EXPECT_EQ(f.host.topRow, hasLogLens ? -1 : 12);
    EXPECT_EQ(std::count(f.host.calls.begin(), f.host.calls.end(), "followLogEnd"), hasLogLens ? 1 : 0);
    EXPECT_EQ(f.flow.status(), DiskChangeStatus::inSync());
    EXPECT_FALSE(f.host.banner);
  }
}

TEST(DiskChangeFlowTest, ADecompressedCopyIsInflatedAgainAndFinishesOnlyOnceOpened) {
  DiskFixture f;
  writeFile(f.dir / "server.log", "entry\n");
  gzipFile(f.dir / "server.log", f.dir / "server.log.gz");
  auto archive = std::make_shared<DecompressedArchive>(f.dir / "server.log.gz", f.dir.path());
  writeFile(archive->temporaryURL, "entry\n");
  auto copy = makeArchiveProvider(archive, std::make_shared<LocalFileProvider>(archive->temporaryURL));
  f.host.install(copy, f.dir / "server.log.gz");
  f.host.dirty = true;
  f.host.top = 5;
  f.host.questions.modalAnswers = {0, 0};

  f.flow.reloadFromDisk("Reload");
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"openDecompressed server.log.gz"});
  ASSERT_TRUE(f.host.inflated);
  // A failed or cancelled inflation leaves everything as it was.
  f.host.inflated(false);
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::inSync());
  EXPECT_TRUE(f.host.shownLines.empty());

  f.flow.reloadFromDisk("Reload");
  f.host.inflated(true);
  EXPECT_EQ(f.host.calls.back(), "removeJournal");
  EXPECT_EQ(f.host.shownLines, std::vector<int64_t>{5});
  EXPECT_EQ(f.flow.status(), DiskChangeStatus::reloaded(kNow));

  // A completion after the flow has gone does nothing.
  f.host.dirty = false;
  auto late = std::make_unique<DiskChangeFlow>(f.host);
  late->reloadFromDisk("Reload");
  std::function<void(bool)> completion = f.host.inflated;
  late.reset();
  f.host.shownLines.clear();
  completion(true);
  EXPECT_TRUE(f.host.shownLines.empty());
}

TEST(DiskChangeFlowTest, TheLongLineNudgeWaitsForOtherBannersAndStaysDismissedForItsDocument) {
  DiskFixture f;
  writeFile(f.dir / "wide.txt", "x\n");
  f.host.open(f.dir / "wide.txt");

  f.flow.giantLineVisibilityChanged(true);
  ASSERT_TRUE(f.host.banner);
  EXPECT_EQ(f.host.banner->message, "This line is too long to wrap.");
  EXPECT_EQ(f.host.banner->buttons(), std::vector<std::string>{"Dismiss"});
  EXPECT_TRUE(f.flow.giantNudge().isShowing);
  f.flow.giantLineVisibilityChanged(false);
  EXPECT_FALSE(f.host.banner);
  EXPECT_FALSE(f.flow.giantNudge().isShowing);

  // Another banner is never replaced, nor hidden when the line leaves the screen.
  f.host.showBanner("Something else.", std::nullopt, std::nullopt);
  f.flow.giantLineVisibilityChanged(true);
  f.flow.giantLineVisibilityChanged(false);
  EXPECT_EQ(f.host.banner->message, "Something else.");
  f.host.hideBanner();

  f.flow.giantLineVisibilityChanged(true);
  f.host.click("Dismiss");
  EXPECT_FALSE(f.host.banner);
  EXPECT_TRUE(f.flow.giantNudge().isDismissed);
  f.flow.giantLineVisibilityChanged(true);
  EXPECT_FALSE(f.host.banner);

  // A document with a formatter is offered it; formatting hides the nudge without dismissing it.
  f.host.open(f.dir / "wide.txt");
  f.host.formats = true;
  f.flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(f.host.banner->message, "This line is too long to wrap. Pretty-Print to reflow it.");
  EXPECT_EQ(f.host.banner->buttons(), (std::vector<std::string>{"Format Document", "Dismiss"}));
  f.host.click("Format Document");
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"formatDocument"});
  EXPECT_FALSE(f.host.banner);
  EXPECT_FALSE(f.flow.giantNudge().isDismissed);
  f.flow.giantLineVisibilityChanged(true);
  EXPECT_TRUE(f.flow.giantNudge().isShowing);
}

TEST(DiskChangeFlowTest, WritingTheFileEndsItsConflictAndHidesOnlyTheBannerAboutIt) {
  for (Change change : {Change::replaced, Change::deleted}) {
    DiskFixture f;
    writeFile(f.dir / "doc.txt", "a\n");
    f.host.open(f.dir / "doc.txt");
    f.host.dirty = true;
    f.flow.handleExternalChange(change);
    ASSERT_TRUE(f.host.banner);
    f.flow.documentWritten();
    EXPECT_FALSE(f.host.banner);
    EXPECT_FALSE(f.flow.hasExternalConflict());
    EXPECT_EQ(f.flow.status(), DiskChangeStatus::inSync());
  }

  // In sync, the banner shown is another flow's.
  DiskFixture f;
  writeFile(f.dir / "doc.txt", "a\n");
  f.host.open(f.dir / "doc.txt");
  f.flow.giantLineVisibilityChanged(true);
  f.flow.documentWritten();
  EXPECT_TRUE(f.host.banner);
}
