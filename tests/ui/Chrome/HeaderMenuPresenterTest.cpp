/*
 * Attaches a menu presenter to a real header bar and follows clicks on the pills through to menus,
 * registered commands and the host. The presenter asks the host for its context, so the test
 * changes host.context between clicks to change what the next one may do. Counting commands show
 * which ones ran, and the host records the encodings it was asked to reopen with.
 */
#include "ui/Chrome/HeaderMenuPresenter.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "support/CommandSupport.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/TagPillButton.h"

using namespace quarn;
using namespace quarn::test;

namespace {

struct RecordingHost final : HeaderMenuHost {
  HeaderMenuContext headerMenuContext() const override {
    // Counted in a const method, which is why the counter is mutable.
    ++asked;
    return context;
  }
  void reopen(DetectedEncoding encoding) override { reopened.push_back(encoding); }
  HeaderMenuContext context;
  mutable int asked = 0;
  std::vector<DetectedEncoding> reopened;
};

// Takes only the top level of the menu; a submenu appears as the text of its own entry.
QStringList texts(const QMenu& menu) {
  QStringList result;
  for (QAction* action : menu.actions()) result << action->text();
  return result;
}

}  // namespace

TEST(HeaderMenuPresenterTest, PillsPopMenusOfTheRegistryAndAct) {
  CommandRegistry registry;
  CommandCalls save, reload, connect;
  bool yes = true;
  registry.registerCommand(countingCommand("file.save", save, yes));
  registry.registerCommand(countingCommand("file.reloadFromDisk", reload, yes));
  registry.registerCommand(countingCommand("remote.connect", connect, yes));
  RecordingHost host;
  // utf16(true) is the encoding the submenu must tick as "UTF-16 BE"; the second choice, triggered
  // later, is utf16(false).
  host.context = {&registry, true, true, DetectedEncoding::utf16(true), false};

  HeaderBarView bar;
  bar.resize(900, HeaderBarView::kHeight);
  bar.setDocument("data.txt", "/tmp", "Plain Text");
  bar.setConnection("build-01", HeaderBarView::ConnectionStatus::connected);
  bar.setState(SaveState::modified, false);
  bar.setDiskChange(DiskChangeStatus::changed(), true);
  static_cast<QWidget&>(bar).show();
  HeaderMenuPresenter presenter(HeaderMenus::reopenChoices(), host);
  // Fills in the bar's click callbacks. The test sets none itself, so its direct calls to them
  // further down depend on this.
  presenter.attach(&bar);

  // The type pill: the encoding submenu marks exactly the current encoding and reopens.
  QTest::mouseClick(bar.typePill(), Qt::LeftButton);
  // The menu must open without blocking, or the click would not return while there is still a menu
  // to inspect.
  QMenu* menu = presenter.shownMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(texts(*menu), QStringList{"Reopen with Encoding"});
  QMenu* encodings = menu->actions()[0]->menu();
  ASSERT_NE(encodings, nullptr);
  QStringList checked;
  for (QAction* action : encodings->actions())
    if (action->isChecked()) checked << action->text();
  EXPECT_EQ(checked, QStringList{"UTF-16 BE"});
  encodings->actions()[1]->trigger();
  EXPECT_EQ(host.reopened, std::vector<DetectedEncoding>{DetectedEncoding::utf16(false)});
  menu->close();

  // The connection pill: only the command that exists, run when chosen.
  QTest::mouseClick(bar.connectionPill(), Qt::LeftButton);
  ASSERT_NE(presenter.shownMenu(), nullptr);
  EXPECT_EQ(texts(*presenter.shownMenu()), QStringList{"Reconnect…"});
  presenter.shownMenu()->actions()[0]->trigger();
  EXPECT_EQ(connect.ran, 1);
  presenter.shownMenu()->close();

  // The state pill of a document that cannot be saved does nothing; the disk pill reloads.
  bar.onStateClick();
  EXPECT_EQ(save.ran, 0);
  // Only the context changes and attach is not repeated, so the presenter must read it afresh on
  // each click.
  host.context.canSave = true;
  bar.onStateClick();
  EXPECT_EQ(save.ran, 1);
  QTest::mouseClick(bar.diskPill(), Qt::LeftButton);
  EXPECT_EQ(reload.ran, 1);

  // Without a registry nothing runs and no command item is made.
  host.context.registry = nullptr;
  bar.onStateClick();
  bar.onDiskChangeClick();
  bar.onConnectionClick();
  // The 2 is the one save and one reload from before, so neither ran again.
  EXPECT_EQ(save.ran + reload.ran, 2);
  // The connection menu still opens without a registry, but empty.
  ASSERT_NE(presenter.shownMenu(), nullptr);
  EXPECT_TRUE(presenter.shownMenu()->actions().isEmpty());
}
