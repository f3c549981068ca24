// The terminal tab's decisions over a window that records what it is asked to do.
#include "App/TerminalTabFlow.h"

#include <gtest/gtest.h>

#include "App/DocumentPerfMetrics.h"
#include "support/ScopedEnvironment.h"

using namespace quarn;

namespace {

class RecordingWindow final : public TerminalTabHost {
 public:
  bool confirmProceedDiscardingChanges() override { return proceeds; }
  DocumentPerfMetrics& openMetrics() override { return perf; }
  std::string terminalName() const override { return "Terminal"; }
  std::optional<std::filesystem::path> shellFolder() const override { return folder; }
  void installTerminal(const DocumentIdentity& identity) override {
    installed.push_back(identity);
    shows = true;
    mounted = true;
  }
  bool showsTerminal() const override { return shows; }
  bool mountsTerminal() const override { return mounted; }
  void endTerminal() override {
    ++ended;
    mounted = false;
  }
  void showTerminalChrome(const std::optional<std::string>& name) override { chrome.push_back(name); }
  std::optional<std::string> foregroundJob() const override { return std::nullopt; }

  bool proceeds = true;
  std::optional<std::filesystem::path> folder;
  bool shows = false;
  bool mounted = false;
  int ended = 0;
  DocumentPerfMetrics perf{[] { return uint64_t(0); }};
  std::vector<DocumentIdentity> installed;
  std::vector<std::optional<std::string>> chrome;
};

}  // namespace

// A terminal is named for what it is and for the folder its shell starts in: the document's or
// the workspace's, else the home folder. Declining to discard changes opens nothing.
TEST(TerminalTabFlowTest, OpensANamedTerminalInItsFolderOnlyWhenTheUserProceeds) {
  test::ScopedEnvironment environment;
  environment.set("HOME", "/home/someone");
  RecordingWindow window;
  TerminalTabFlow flow(window);

  window.proceeds = false;
  flow.open();
  EXPECT_TRUE(window.installed.empty());
  EXPECT_FALSE(window.perf.openToReadyMs.has_value());

  window.proceeds = true;
  flow.open();
  window.folder = "/srv/logs";
  flow.open();
  ASSERT_EQ(window.installed.size(), 2u);
  EXPECT_EQ(window.installed[0], (DocumentIdentity{"Terminal", "/home/someone", std::nullopt}));
  EXPECT_EQ(window.installed[1], (DocumentIdentity{"Terminal", "/srv/logs", std::nullopt}));
  EXPECT_EQ(window.perf.openDepth, 0) << "every open that began was marked ready";
}

// The tab is the shell's while it shows or keeps a terminal; a document installed in the
// terminal's place ends it, one installed under another lens leaves a hidden terminal alone; the
// chrome names the terminal only while it shows.
TEST(TerminalTabFlowTest, TheShellHoldsItsTabUntilADocumentReplacesIt) {
  RecordingWindow window;
  TerminalTabFlow flow(window);
  EXPECT_FALSE(flow.holdsTab());
  flow.documentWillInstall();
  EXPECT_EQ(window.ended, 0);

  window.shows = window.mounted = true;
  EXPECT_TRUE(flow.holdsTab());
  flow.lensDidChange();
  window.shows = false;
  EXPECT_TRUE(flow.holdsTab()) << "a terminal mounted under another lens still holds the tab";
  flow.lensDidChange();
  flow.documentWillInstall();
  EXPECT_EQ(window.ended, 0);

  window.shows = true;
  flow.documentWillInstall();
  EXPECT_EQ(window.ended, 1);
  EXPECT_EQ(window.chrome, (std::vector<std::optional<std::string>>{"Terminal", std::nullopt}));
}
