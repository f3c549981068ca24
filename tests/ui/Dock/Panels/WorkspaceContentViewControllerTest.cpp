#include "ui/Dock/Panels/WorkspaceContentViewController.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>
#include <condition_variable>
#include <mutex>

#include "Remote/AgentTransport.h"
#include "Remote/RemoteDirectoryLister.h"
#include "Remote/RemoteURL.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "TestProgramPaths.h"
#include "support/AgentPeer.h"
#include "support/TestFiles.h"
#include "ui/Dock/Panels/WorkspaceTreeModel.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

struct Tree {
  explicit Tree(const std::filesystem::path& root, std::shared_ptr<const DirectoryLister> lister = nullptr)
      : panel(root, std::move(lister)) {
    panel.onOpenFile = [this](const std::filesystem::path& url) { opened.push_back(url); };
    panel.resize(300, 240);
    panel.show();
    waitForRoot();
  }
  void waitForRoot() {
    ASSERT_TRUE(pumpUntil([&] { return panel.rootNode()->children().has_value(); }));
    settle();
  }
  // The view lays out (and lists what it expanded) when the event loop comes round.
  static void settle() { QCoreApplication::processEvents(); }

  WorkspaceTreeModel& model() { return *panel.model(); }
  QTreeView& view() { return *panel.outlineView(); }
  // The row of the name under the parent; invalid when not shown.
  QModelIndex row(const std::string& name, const QModelIndex& parent = {}) {
    for (int r = 0; r < model().rowCount(parent); ++r) {
      QModelIndex index = model().index(r, 0, parent);
      if (index.data().toString().toStdString() == name) return index;
    }
    return {};
  }
  std::vector<std::string> names(const QModelIndex& parent = {}) {
    std::vector<std::string> shown;
    for (int r = 0; r < model().rowCount(parent); ++r)
      shown.push_back(model().index(r, 0, parent).data().toString().toStdString());
    return shown;
  }
  // What the view has selected, by name.
  std::vector<std::string> selected() {
    std::vector<std::string> shown;
    for (const QModelIndex& index : view().selectionModel()->selectedIndexes())
      shown.push_back(index.data().toString().toStdString());
    return shown;
  }
  // As the window system delivers one: a click, then the double-click and its release.
  void doubleClick(const QModelIndex& index) {
    settle();
    const QPoint at = view().visualRect(index).center();
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, at);
  }

  WorkspaceContentViewController panel;
  std::vector<std::filesystem::path> opened;
};

// The local file system's listings, each held until the test lets it go.
class HeldLister final : public DirectoryLister {
 public:
  std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0; });
    --released_;
    --waiting_;
    return FileSystemDirectoryLister().entries(in);
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  int waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int waiting_ = 0;
  mutable int released_ = 0;
};

}  // namespace

// Folders first, then names in the collator's order; a folder is listed only when expanded, and an
// empty one still has its triangle.
TEST(WorkspaceContentViewControllerTest, ListsFoldersFirstAndLazily) {
  TempDir dir;
  writeFile(dir / "b.txt", "b");
  writeFile(dir / "a.txt", "a");
  std::filesystem::create_directories(dir / "A" / "inner");
  writeFile(dir / "A" / "note.md", "n");
  std::filesystem::create_directory(dir / "empty");

  Tree tree(dir.path());
  EXPECT_EQ(tree.names(), (std::vector<std::string>{"A", "empty", "a.txt", "b.txt"}));
  const QModelIndex folder = tree.row("A");
  EXPECT_FALSE(tree.model().node(folder)->children());
  EXPECT_TRUE(tree.model().hasChildren(tree.row("empty")));
  EXPECT_FALSE(tree.model().hasChildren(tree.row("a.txt")));

  tree.view().expand(folder);
  tree.settle();
  EXPECT_TRUE(tree.model().node(folder)->children());
  EXPECT_EQ(tree.names(folder), (std::vector<std::string>{"inner", "note.md"}));
  EXPECT_EQ(tree.model().parent(tree.row("note.md", folder)), folder);
}

// Hidden names show only after showHidden and reload(), which also drops every listed folder and
// every expansion.
TEST(WorkspaceContentViewControllerTest, HiddenNamesShowAfterReload) {
  TempDir dir;
  writeFile(dir / ".env", "SECRET=1");
  writeFile(dir / "main.c", "int main;");
  std::filesystem::create_directory(dir / "src");
  writeFile(dir / "src" / "util.c", "");

  Tree tree(dir.path());
  EXPECT_EQ(tree.names(), (std::vector<std::string>{"src", "main.c"}));
  tree.view().expand(tree.row("src"));
  tree.settle();
  ASSERT_TRUE(tree.model().node(tree.row("src"))->children());
  const auto oldRoot = tree.panel.rootNode();

  tree.panel.showHidden = true;
  tree.panel.reload();
  tree.waitForRoot();
  EXPECT_NE(tree.panel.rootNode(), oldRoot);
  EXPECT_EQ(tree.names(), (std::vector<std::string>{"src", ".env", "main.c"}));
  EXPECT_FALSE(tree.view().isExpanded(tree.row("src")));
  EXPECT_FALSE(tree.model().node(tree.row("src"))->children());
  ASSERT_TRUE(tree.panel.listing());
  EXPECT_TRUE(tree.panel.listing()->visibility.showsHidden);
}

// The root's ".gitignore" hides what it names on this machine; the same folder reached through
// the agent lists everything but hidden names, and reveals as its folders arrive.
TEST(WorkspaceContentViewControllerTest, IgnoreRulesAreLocalOnly) {
  TempDir dir;
  writeFile(dir / ".gitignore", "build/\n*.o\n");
  std::filesystem::create_directories(dir / "build");
  writeFile(dir / "build" / "out.bin", "");
  writeFile(dir / "main.o", "");
  writeFile(dir / "main.c", "");
  std::filesystem::create_directories(dir / "src" / "deep");
  writeFile(dir / "src" / "deep" / "x.c", "");

  Tree local(dir.path());
  EXPECT_EQ(local.names(), (std::vector<std::string>{"src", "main.c"}));
  ASSERT_TRUE(local.panel.listing());
  EXPECT_TRUE(local.panel.listing()->visibility.ignore);

  LocalAgentConnection agent(QUARN_BINARY);
  auto lister = std::make_shared<RemoteDirectoryLister>("box", agent.transport);
  const std::filesystem::path root = RemoteURL::url("box", dir.path().string()).value();
  Tree remote(root, lister);
  EXPECT_TRUE(remote.model().isRemote());
  EXPECT_FALSE(remote.panel.listing()->visibility.ignore);
  EXPECT_EQ(remote.names(), (std::vector<std::string>{"build", "src", "main.c", "main.o"}));

  remote.panel.reveal(RemoteURL::url("box", (dir / "src" / "deep" / "x.c").string()).value());
  ASSERT_TRUE(pumpUntil([&] { return !remote.selected().empty(); }));
  EXPECT_EQ(remote.selected(), std::vector<std::string>{"x.c"});
  EXPECT_TRUE(remote.view().isExpanded(remote.row("src")));
}

// Revealing a file expands its folders, selects its row alone and scrolls to it; a folder is
// selected and expanded; the root, a path outside and a name the tree does not show change nothing.
TEST(WorkspaceContentViewControllerTest, RevealSelectsAndScrolls) {
  TempDir dir;
  std::filesystem::create_directory(dir / "src");
  for (int i = 0; i < 200; ++i) writeFile(dir / "src" / ("file" + std::to_string(1000 + i) + ".c"), "");
  writeFile(dir / "src" / "main.c", "");
  writeFile(dir / "src" / ".hidden.c", "");
  writeFile(dir / "top.txt", "");

  Tree tree(dir.path());
  tree.panel.reveal(dir / "src" / "main.c");
  const QModelIndex src = tree.row("src");
  EXPECT_TRUE(tree.view().isExpanded(src));
  EXPECT_EQ(tree.selected(), std::vector<std::string>{"main.c"});
  const QModelIndex main = tree.row("main.c", src);
  EXPECT_EQ(tree.view().currentIndex(), main);
  EXPECT_TRUE(tree.view().viewport()->rect().contains(tree.view().visualRect(main)));

  tree.view().collapse(src);
  tree.panel.reveal(dir / "src");
  EXPECT_EQ(tree.selected(), std::vector<std::string>{"src"});
  EXPECT_TRUE(tree.view().isExpanded(src));

  TempDir elsewhere;
  for (const std::filesystem::path& ignored : {dir.path(), dir / "src" / "missing.c", dir / "src" / ".hidden.c",
                                               elsewhere / "src" / "main.c", dir / "src" / ".." / ".." / "top.txt"}) {
    SCOPED_TRACE(ignored.string());
    tree.panel.reveal(ignored);
    EXPECT_EQ(tree.selected(), std::vector<std::string>{"src"});
  }
  tree.panel.reveal(dir / "src" / "." / ".." / "top.txt");
  EXPECT_EQ(tree.selected(), std::vector<std::string>{"top.txt"});
}

TEST(WorkspaceContentViewControllerTest, DoubleClickOpensAFileOrTogglesAFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "src");
  writeFile(dir / "src" / "main.c", "");
  writeFile(dir / "readme.md", "");

  Tree tree(dir.path());
  tree.doubleClick(tree.row("readme.md"));
  EXPECT_EQ(tree.opened, std::vector<std::filesystem::path>{dir / "readme.md"});

  const QModelIndex src = tree.row("src");
  tree.doubleClick(src);
  tree.settle();
  EXPECT_TRUE(tree.view().isExpanded(src));
  EXPECT_EQ(tree.names(src), std::vector<std::string>{"main.c"});
  tree.doubleClick(src);
  EXPECT_FALSE(tree.view().isExpanded(src));
  EXPECT_EQ(tree.opened.size(), 1u);
}

// A remote folder is listed on the pool; an answer that arrives after reload() belongs to a tree
// no longer shown and is dropped.
TEST(WorkspaceContentViewControllerTest, AReloadDropsLateRemoteAnswers) {
  TempDir dir;
  std::filesystem::create_directories(dir / "A");
  writeFile(dir / "A" / "inside.txt", "");
  auto lister = std::make_shared<HeldLister>();
  lister->release();  // the root

  Tree tree(dir.path(), lister);
  const QModelIndex folder = tree.row("A");
  tree.view().expand(folder);
  ASSERT_TRUE(pumpUntil([&] { return lister->waiting() == 1; }));
  EXPECT_TRUE(tree.model().isLoading(tree.model().node(folder)));
  EXPECT_EQ(tree.model().rowCount(folder), 0);

  tree.panel.reload();
  lister->release();  // the old tree's folder A
  lister->release();  // the new root
  tree.waitForRoot();
  ASSERT_TRUE(pumpUntil([&] { return lister->waiting() == 0; }));
  QTest::qWait(50);
  MainQueue::drain();
  EXPECT_EQ(tree.names(), std::vector<std::string>{"A"});
  const QModelIndex fresh = tree.row("A");
  EXPECT_FALSE(tree.model().node(fresh)->children());
  EXPECT_EQ(tree.model().rowCount(fresh), 0);
  EXPECT_FALSE(tree.model().isLoading(tree.model().node(fresh)));
}
