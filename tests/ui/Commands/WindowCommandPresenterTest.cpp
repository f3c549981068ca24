/*
 * Exercises the three presentations of WindowCommandPresenter: quick open, go to symbol and the
 * command palette. Each returns false when what it needs is absent, and otherwise shows a panel
 * that the test types into. Quick open shows its panel only after the main queue has run, whereas
 * the other two have theirs on return. A chosen file or symbol reaches its callback through the
 * event queue, hence the processEvents calls before the results are compared.
 */
#include "ui/Commands/WindowCommandPresenter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "PaletteTestSupport.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

TEST(WindowCommandPresenterTest, QuickOpenWalksTheWorkspaceAndOpensTheChosenFile) {
  TempDir dir;
  fs::create_directories(dir / "src" / "app");
  writeFile(dir / "README.md", "");
  writeFile(dir / "src" / "app" / "main.cpp", "");
  writeFile(dir / "src" / "app" / "menu.cpp", "");
  const auto listing = [] {
    WorkspaceListing made;
    made.lister = std::make_shared<FileSystemDirectoryLister>();
    return made;
  };

  PanelHost host;
  WindowCommandPresenter presenter;
  std::vector<fs::path> opened;
  const auto open = [&](const fs::path& file) { opened.push_back(file); };
  // Without a workspace root or a way to list it, the call is refused before a panel is built.
  EXPECT_FALSE(presenter.presentQuickOpen(&host.window, std::nullopt, listing, open));
  EXPECT_FALSE(presenter.presentQuickOpen(&host.window, dir.path(), nullptr, open));
  EXPECT_EQ(presenter.picker.panel(), nullptr);

  ASSERT_TRUE(presenter.presentQuickOpen(&host.window, dir.path(), listing, open));
  // The panel is not expected on return, so the main queue is run until it is visible, for at most
  // 30 seconds.
  ASSERT_TRUE(MainQueue::runUntil([&] { return presenter.picker.panel() && presenter.picker.panel()->isVisible(); },
                                  std::chrono::seconds(30)));
  PickerPanel& panel = *presenter.picker.panel();
  EXPECT_EQ(panel.field().placeholderText(), "Go to file…");
  EXPECT_EQ(listed(panel).size(), 3u);
  // The file name alone has no "a" before "main"; the match needs the folder part of the path, as
  // in app/main.cpp.
  QTest::keyClicks(&panel.field(), "amain");
  ASSERT_FALSE(listed(panel).empty());
  EXPECT_EQ(listed(panel).front(), "main.cpp");
  QTest::keyClick(&panel.field(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, std::vector<fs::path>{dir / "src" / "app" / "main.cpp"});
}

TEST(WindowCommandPresenterTest, GoToSymbolNeedsEntriesAndJumpsToTheChosenOne) {
  PanelHost host;
  WindowCommandPresenter presenter;
  std::vector<int64_t> jumps;
  const auto jump = [&](int64_t offset) { jumps.push_back(offset); };
  EXPECT_FALSE(presenter.presentGoToSymbol(&host.window, std::vector<FlatSymbol>{}, jump));
  // The third value of a symbol is the offset passed to jump: "ver" selects version, so 30 is
  // expected.
  ASSERT_TRUE(presenter.presentGoToSymbol(
      &host.window, std::vector<FlatSymbol>{{"name", "name", 2, 0}, {"version", "version", 30, 1}}, jump));
  PickerPanel& panel = *presenter.picker.panel();
  EXPECT_EQ(panel.field().placeholderText(), "Go to symbol…");
  QTest::keyClicks(&panel.field(), "ver");
  QTest::keyClick(&panel.field(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(jumps, std::vector<int64_t>{30});
}

TEST(WindowCommandPresenterTest, ThePaletteNeedsALiveRegistry) {
  PanelHost host;
  WindowCommandPresenter presenter;
  EXPECT_FALSE(presenter.presentPalette(&host.window));
  auto registry = std::make_shared<CommandRegistry>();
  registry->registerCommand({.id = "file.save", .title = "Save"});
  presenter.install(registry, Keymap());
  ASSERT_TRUE(presenter.presentPalette(&host.window));
  EXPECT_EQ(listed(*presenter.palette.panel()), std::vector<std::string>{"Save"});
  // The presenter does not keep the registry alive: once the test drops its reference, the palette
  // is refused as it was before install.
  registry.reset();
  EXPECT_FALSE(presenter.presentPalette(&host.window));
}

}  // namespace
