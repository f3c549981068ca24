// The window and its crash-recovery journal: what it says when its edits cannot be journaled.
#include <gtest/gtest.h>

#include <QPushButton>

#include "Persistence/DeltaJournal.h"
#include "support/JournalSessionProgram.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

std::string bannerText(const MainWindowController& window) {
  return window.layout().bannerHeight() ? window.layout().banner()->messageLabel()->text().toStdString() : "";
}

}  // namespace

// Another program shows the file and holds its journal: this window's edits cannot be journaled,
// and the window says so in its banner at the first pause in typing, once.
TEST(MainWindowControllerJournalTest, EditsAnotherProgramKeepsFromTheJournalAreSaidToBeUnprotected) {
  AppFixture app;
  const fs::path file = app.dir / "shared.log";
  writeFile(file, "a line of a shared log\n");
  fs::create_directory(app.dir / "run");
  JournalSessionProgram other(QUARN_JOURNAL_SESSION, app.dir / "run", file);
  ASSERT_TRUE(other.ready());
  other.ask("edit theirs ");
  ASSERT_EQ(other.ask("write"), "ok");

  MainWindowController window(app.windowServices());
  scriptedPrompter(window);
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(window.opening().loadFile(file));
  typeInto(window, "mine ");
  const std::string said =
      "Unsaved edits here are not protected against a crash: another window or program holds its recovery journal.";
  // The journal's write falls due 1.5 s after the last key.
  ASSERT_TRUE(pumpUntil([&] { return bannerText(window) == said; }));
  QPushButton* dismiss = window.layout().banner()->secondaryButton();
  ASSERT_FALSE(dismiss->isHidden());
  EXPECT_EQ(dismiss->text().toStdString(), "Dismiss");
  EXPECT_TRUE(window.layout().banner()->primaryButton()->isHidden());
  dismiss->click();
  EXPECT_EQ(window.layout().bannerHeight(), 0);

  // Said once: the next pauses leave the banner alone.
  typeInto(window, "more ");
  std::shared_ptr<JournalCoordinator> journal = window.saving().journal().journal();
  journal->writeNow();
  journal->flush();
  EXPECT_EQ(window.layout().bannerHeight(), 0);
  EXPECT_EQ(readFile(DeltaJournalStore::journalURL(file)).find("mine"), std::string::npos);

  // The other program lets go: the edits here are journaled.
  other.ask("remove");
  journal->writeNow();
  journal->flush();
  std::string added;
  for (const SaveSegment& segment : DeltaJournalStore::read(DeltaJournalStore::journalURL(file)).plan)
    if (segment.kind == SaveSegment::Kind::added) added += toString(segment.bytes);
  EXPECT_EQ(added, "more mine ");
  window.tab().windowWillClose();
}
