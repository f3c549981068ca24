/*
 * Drives a navigator panel, two collapsible sections stacked in one widget, through its public
 * accessors and simulated mouse clicks. Each test builds the fixture, which seeds a defaults store
 * backed by a temporary file, then creates and shows the panel at a fixed size. The tests then
 * change the panel and check section heights, stored collapse flags, or the offsets and paths
 * passed to its callbacks. Layout follows from queued events, so heights are read only after those
 * have been processed.
 */
#include "ui/Dock/Panels/NavigatorContentViewController.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>

#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"
#include "ui/Dock/Panels/OutlineContentViewController.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/SectionHeader.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

struct Navigator {
  explicit Navigator(std::function<void(DefaultsStore&)> stored = nullptr) {
    // Seeding has to come before the panel is built, so that a stored collapse flag is already
    // there when the panel starts up.
    if (stored) stored(*defaults);
    navigator = std::make_unique<NavigatorContentViewController>(defaults);
    // The height of 622 makes the expected numbers exact: 622 / 2 = 311 for each expanded section,
    // and 622 - 22 = 600 for one section beside a collapsed header.
    navigator->resize(300, 622);
    navigator->show();
    settle();
  }
  // Delivers events already posted, such as layout requests, then runs one pass of the event loop
  // for whatever else is pending.
  static void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  int folderHeight() const { return navigator->folderSection()->height(); }
  int outlineHeight() const { return navigator->outlineSection()->height(); }

  // Declaration order matters: the store's path is built from the directory, and destruction runs
  // in reverse, so the panel goes before the store and the store before its directory.
  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::unique_ptr<NavigatorContentViewController> navigator;
};

std::shared_ptr<const OutlineNode> symbol(std::string label, int64_t offset, OutlineForest children = {},
                                          std::optional<SymbolKind> kind = SymbolKind::function) {
  return std::make_shared<OutlineNode>(std::move(label), offset, 0, std::move(children), kind);
}

// Every symbol has its own offset, so a reported jump identifies exactly one row. "step" lies two
// levels below a root, which makes it reachable only after a further expansion, and "count" is the
// one symbol without a kind.
OutlineForest nestedOutline() {
  return {
      symbol("Parser", 10,
             {symbol("parse", 40, {symbol("step", 70)}, SymbolKind::method), symbol("count", 120, {}, std::nullopt)},
             SymbolKind::class_),
      symbol("main", 400)};
}

}  // namespace

// The sections' fixed texts, and both sections sharing the height while expanded.
TEST(NavigatorContentViewControllerTest, SectionsStartEmptyAndShareTheHeight) {
  Navigator n;
  NavigatorSection* folder = n.navigator->folderSection();
  NavigatorSection* outline = n.navigator->outlineSection();
  EXPECT_EQ(folder->header()->label()->fullText(), "FOLDER");
  EXPECT_EQ(outline->header()->label()->fullText(), "OUTLINE");
  EXPECT_EQ(folder->header()->disclosure()->toolTip(), "Collapse or expand the Folder section");
  EXPECT_EQ(outline->header()->disclosure()->toolTip(), "Collapse or expand the Outline section");
  EXPECT_EQ(folder->emptyLabel()->fullText(), "No folder open");
  EXPECT_EQ(outline->emptyLabel()->fullText(), "No outline");
  EXPECT_TRUE(folder->emptyLabel()->isVisible());
  EXPECT_TRUE(outline->emptyLabel()->isVisible());
  EXPECT_EQ(n.navigator->folderVC(), nullptr);
  EXPECT_EQ(folder->header()->height(), SectionHeader::kHeight);
  EXPECT_EQ(n.folderHeight(), 311);
  EXPECT_EQ(n.outlineHeight(), 311);
}

// A stored collapsed outline shows as its 22-high header with the folder taking the rest;
// expanding it stores false and the two share the height again. Both collapsed keep their headers.
TEST(NavigatorContentViewControllerTest, CollapseStateIsStoredAndShapesTheSections) {
  Navigator n([](DefaultsStore& defaults) { defaults.set("navigator.outline.collapsed", true); });
  EXPECT_TRUE(n.navigator->outlineSection()->isCollapsed());
  EXPECT_EQ(n.outlineHeight(), 22);
  EXPECT_EQ(n.folderHeight(), 600);

  SectionHeader* header = n.navigator->outlineSection()->header();
  // This click lands on the header itself, halfway down its 22 pixels; the later ones go to the
  // disclosure button, so both ways of toggling are covered.
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, 11));
  n.settle();
  EXPECT_EQ(n.defaults->boolean("navigator.outline.collapsed"), false);
  EXPECT_EQ(n.outlineHeight(), 311);
  EXPECT_EQ(n.folderHeight(), 311);

  QTest::mouseClick(n.navigator->folderSection()->header()->disclosure(), Qt::LeftButton);
  QTest::mouseClick(header->disclosure(), Qt::LeftButton);
  n.settle();
  EXPECT_EQ(n.defaults->boolean("navigator.folder.collapsed"), true);
  EXPECT_EQ(n.defaults->boolean("navigator.outline.collapsed"), true);
  EXPECT_EQ(n.folderHeight(), 22);
  EXPECT_EQ(n.outlineHeight(), 22);
  // With both collapsed, the outline header sits directly under the folder header, so the spare
  // 578 pixels do not come between them.
  EXPECT_EQ(n.navigator->outlineSection()->y(), 22);
}

// A folder shows its tree and opens the Folder section even when it was collapsed; a later folder
// re-roots the same tree, and a file opened there reaches the navigator's onOpenFile, set before or
// after the tree was made.
TEST(NavigatorContentViewControllerTest, AFolderOpensTheFolderSection) {
  Navigator n([](DefaultsStore& defaults) { defaults.set("navigator.folder.collapsed", true); });
  EXPECT_EQ(n.folderHeight(), 22);
  TempDir first;
  writeFile(first / "one.txt", "");
  TempDir second;
  writeFile(second / "two.txt", "");

  n.navigator->setFolderRoot(first.path(), nullptr);
  n.settle();
  WorkspaceContentViewController* tree = n.navigator->folderVC();
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(n.navigator->folderSection()->isCollapsed());
  EXPECT_EQ(n.defaults->boolean("navigator.folder.collapsed"), false);
  EXPECT_FALSE(n.navigator->folderSection()->emptyLabel()->isVisible());
  EXPECT_TRUE(tree->isVisible());
  EXPECT_EQ(n.folderHeight(), 311);

  std::vector<std::filesystem::path> opened;
  // Assigned when the tree already exists, so the tree must reach the handler held now, not one
  // captured when it was created.
  n.navigator->onOpenFile = [&](const std::filesystem::path& url) { opened.push_back(url); };
  n.navigator->setFolderRoot(second.path(), nullptr);
  EXPECT_EQ(n.navigator->folderVC(), tree);
  EXPECT_EQ(tree->rootURL, second.path());
  // The children stay without a value until the new root has been listed; asking the model for row
  // 0 earlier could find no row.
  ASSERT_TRUE(pumpUntil([&] { return tree->rootNode()->children().has_value(); }));
  const QModelIndex file = tree->outlineView()->model()->index(0, 0);
  ASSERT_EQ(file.data().toString(), "two.txt");
  tree->rowDoubleClicked(file);
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{second / "two.txt"});
}

// An outline shows its roots expanded one level; a click on a nested symbol jumps to its offset;
// a symbol without a kind has no image; no roots shows "No outline".
TEST(NavigatorContentViewControllerTest, OutlineRowsJumpToTheirSymbols) {
  Navigator n;
  std::vector<int64_t> jumps;
  n.navigator->onJump = [&](int64_t offset) { jumps.push_back(offset); };
  n.navigator->setOutline(nestedOutline());
  n.settle();
  EXPECT_FALSE(n.navigator->outlineSection()->emptyLabel()->isVisible());

  QTreeView* view = n.navigator->outlineVC()->outlineView();
  QAbstractItemModel* model = view->model();
  // These indexes are plain, not persistent, so they hold only until the model's contents are
  // replaced; the outline is cleared after their last use.
  const QModelIndex parser = model->index(0, 0);
  const QModelIndex parse = model->index(0, 0, parser);
  const QModelIndex count = model->index(1, 0, parser);
  EXPECT_TRUE(view->isExpanded(parser));
  EXPECT_FALSE(view->isExpanded(parse));
  EXPECT_EQ(parse.data().toString(), "parse");
  EXPECT_FALSE(parse.data(Qt::DecorationRole).isNull());
  EXPECT_EQ(parse.data(Qt::AccessibleDescriptionRole).toString(), "method");
  EXPECT_TRUE(count.data(Qt::DecorationRole).isNull());
  EXPECT_EQ(count.data(Qt::FontRole).value<QFont>(), EditorFont::font());

  // Item views take mouse input on their viewport, and visualRect() gives its coordinates.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(parse).center());
  EXPECT_EQ(jumps, std::vector<int64_t>{40});
  // A row under a collapsed parent has no visible rectangle to click, so "parse" is expanded
  // before "step" is looked for on screen.
  view->expand(parse);
  const QModelIndex step = model->index(0, 0, parse);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(step).center());
  EXPECT_EQ(jumps, (std::vector<int64_t>{40, 70}));
  EXPECT_EQ(model->parent(step), parse);
  EXPECT_EQ(model->parent(parse), parser);

  // Below the last row nothing happens.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 3));
  EXPECT_EQ(jumps.size(), 2u);

  // Clearing takes effect without settling, and the model pointer fetched earlier still serves the
  // view's empty outline.
  n.navigator->setOutline({});
  EXPECT_TRUE(n.navigator->outlineSection()->emptyLabel()->isVisible());
  EXPECT_EQ(model->rowCount(), 0);
}
