#include "ui/App/MainWindowController.h"

#include <gtest/gtest.h>

#include <QMessageBox>

#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "ui/App/InterimDocumentView.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/Rendering/CanvasTextView.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

std::string value(const KeyValueSections& report, const std::string& title, const std::string& label) {
  for (const auto& section : report.sections)
    if (section.title == title)
      for (const auto& row : section.rows)
        if (row.label == label) return row.value;
  return "<absent>";
}

struct WindowFixture {
  MainWindowController::Services services() {
    return {recent, system, grammars, [this] { return nanos += 2'000'000; }};
  }
  TempDir dir;
  std::shared_ptr<RecentFiles> recent =
      std::make_shared<RecentFiles>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
  // Every reading of the clock is 2 ms after the one before.
  uint64_t nanos = 0;
};

}  // namespace

TEST(MainWindowControllerTest, ALocalFileOpensTitledByItsNameAndJoinsTheRecentLists) {
  WindowFixture fixture;
  writeFile(fixture.dir / "orders.csv", "id,name\n1,first\n2,second\n");
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.loadFile(fixture.dir / "orders.csv"));

  EXPECT_EQ(window.windowTitle(), "orders.csv");
  EXPECT_EQ(window.session.fileURL, fixture.dir / "orders.csv");
  EXPECT_EQ(window.initialViewMode(), DocumentViewMode::table);
  EXPECT_EQ(window.editorView()->canvas()->buffer.lock(), window.session.documentBuffer);
  EXPECT_EQ(fixture.recent->urls(), std::vector<std::filesystem::path>{fixture.dir / "orders.csv"});
  EXPECT_NE(readFile(fixture.dir / "recently-used.xbel").find("orders.csv"), std::string::npos);

  // Two nested opens: the file's and the installation's; the outer one is timed.
  EXPECT_EQ(window.perf.openDepth, 0);
  ASSERT_TRUE(window.perf.openToReadyMs);
  EXPECT_GT(*window.perf.openToReadyMs, 2.0);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.perf.indexScanMs.has_value(); }, std::chrono::seconds(30)));
  KeyValueSections stats = window.perfStats();
  EXPECT_EQ(value(stats, "Document", "Indexed lines"), "3");
  EXPECT_EQ(value(stats, "Document", "Line index"), "complete");
  EXPECT_EQ(value(stats, "Highlighting", "Last grammar"), "<absent>");
  fixture.grammars->record({"CGrammarJSON", 1.25});
  EXPECT_EQ(value(window.perfStats(), "Highlighting", "Last grammar"), "JSON");

  KeyValueSections inspector = window.inspectorState();
  EXPECT_EQ(value(inspector, "Document", "Name"), "orders.csv");
  EXPECT_EQ(value(inspector, "Document", "Location"), fixture.dir.path().string());
  EXPECT_EQ(value(inspector, "Storage", "Save"), "Atomic streaming");
  EXPECT_EQ(value(inspector, "Encoding", "Line ending"), "LF");
}

TEST(MainWindowControllerTest, AFailedOpenAlertsAndKeepsTheDocumentItHad) {
  WindowFixture fixture;
  MainWindowController window(fixture.services());
  window.setUpUntitled();
  EXPECT_EQ(window.windowTitle(), "Untitled");
  EXPECT_EQ(value(window.inspectorState(), "Storage", "Save"), "Save As (new file)");
  auto untitled = window.session.documentBuffer;
  ASSERT_TRUE(window.perf.openToReadyMs);

  EXPECT_FALSE(window.loadFile(fixture.dir / "deleted.log"));
  QMessageBox* alert = window.findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->text().startsWith("Could not open “deleted.log”")) << alert->text().toStdString();
  EXPECT_EQ(window.session.documentBuffer, untitled);
  EXPECT_EQ(window.windowTitle(), "Untitled");
  EXPECT_FALSE(window.perf.openToReadyMs);  // a failed outermost open leaves no timings
  EXPECT_EQ(window.perf.openDepth, 0);
  EXPECT_TRUE(fixture.recent->urls().empty());
  EXPECT_FALSE(std::filesystem::exists(fixture.dir / "recently-used.xbel"));
  alert->close();
}
