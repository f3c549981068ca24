#include "Commands/HeaderMenus.h"

#include <gtest/gtest.h>

#include "support/CommandSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The window as the menus see it: its context, and the reopenings asked of it.
struct RecordingHost final : HeaderMenuHost {
  HeaderMenuContext headerMenuContext() const override { return context; }
  void reopen(DetectedEncoding encoding) override { reopened.push_back(encoding); }
  HeaderMenuContext context;
  std::vector<DetectedEncoding> reopened;
};

std::vector<std::string> titles(const std::vector<HeaderMenuItem>& items) {
  std::vector<std::string> result;
  for (const HeaderMenuItem& item : items) result.push_back(item.title);
  return result;
}

}  // namespace

TEST(HeaderMenusTest, ConnectionMenuHoldsTheCommandsThatExist) {
  CommandRegistry registry;
  CommandCalls connect, disconnect;
  bool connectEnabled = false, disconnectEnabled = true;
  registry.registerCommand(countingCommand("remote.connect", connect, connectEnabled));
  HeaderMenuContext remote{&registry, true, false, DetectedEncoding::utf8(), false};

  // Without "remote.disconnect" only the reconnect item; titled by the menu, enabled as the command says.
  auto items = HeaderMenus::connectionMenu(remote);
  ASSERT_TRUE(items);
  ASSERT_EQ(titles(*items), (std::vector<std::string>{"Reconnect…"}));
  EXPECT_FALSE((*items)[0].enabled);
  EXPECT_EQ((*items)[0].command, CommandID("remote.connect"));

  registry.registerCommand(countingCommand("remote.disconnect", disconnect, disconnectEnabled));
  items = HeaderMenus::connectionMenu(remote);
  ASSERT_TRUE(items);
  EXPECT_EQ(titles(*items), (std::vector<std::string>{"Disconnect", "Reconnect…"}));
  EXPECT_TRUE((*items)[0].enabled);

  // Choosing runs the command through the registry the window has at that moment.
  RecordingHost host;
  host.context = remote;
  HeaderMenus::choose((*items)[0], host, HeaderMenus::reopenChoices());
  EXPECT_EQ(disconnect.ran, 1);
  host.context.registry = nullptr;
  HeaderMenus::choose((*items)[0], host, HeaderMenus::reopenChoices());
  EXPECT_EQ(disconnect.ran, 1);

  // A local document pops nothing; a remote one without any of the commands pops an empty menu.
  EXPECT_FALSE(HeaderMenus::connectionMenu({&registry, false, true, DetectedEncoding::utf8(), true}));
  CommandRegistry empty;
  items = HeaderMenus::connectionMenu({&empty, true, false, DetectedEncoding::utf8(), false});
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  items = HeaderMenus::connectionMenu({nullptr, true, false, DetectedEncoding::utf8(), false});
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST(HeaderMenusTest, TypeMenuMarksTheCurrentEncodingAndReopens) {
  CommandRegistry registry;
  int titleAsked = 0;
  registry.registerCommand(Command{.id = "encoding.convertToUTF8",
                                   .title = "Convert to UTF-8",
                                   .isOn = [] { return true; },
                                   .dynamicTitle =
                                       [&] {
                                         ++titleAsked;
                                         return std::string("Convert UTF-16 BE to UTF-8");
                                       }});
  const HeaderMenuContext context{&registry, false, true, DetectedEncoding::utf16(true), true};
  auto items = HeaderMenus::typeMenu(context, HeaderMenus::reopenChoices());
  ASSERT_TRUE(items);
  ASSERT_EQ(titles(*items), (std::vector<std::string>{"Reopen with Encoding", "Convert UTF-16 BE to UTF-8"}));
  EXPECT_EQ(titleAsked, 1);
  EXPECT_TRUE((*items)[1].checked);
  const HeaderMenuItem& reopen = (*items)[0];
  EXPECT_FALSE(reopen.command);
  EXPECT_EQ(titles(reopen.submenu), (std::vector<std::string>{"UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE",
                                                              "UTF-32 BE", "Latin-1", "Windows-1252"}));
  std::vector<std::string> checked;
  for (const HeaderMenuItem& item : reopen.submenu)
    if (item.checked) checked.push_back(item.title);
  EXPECT_EQ(checked, std::vector<std::string>{"UTF-16 BE"});

  RecordingHost host;
  host.context = context;
  HeaderMenus::choose(reopen.submenu[5], host, HeaderMenus::reopenChoices());
  EXPECT_EQ(host.reopened, std::vector<DetectedEncoding>{DetectedEncoding::latin1()});
  // A title not among the choices does nothing.
  HeaderMenus::choose(HeaderMenuItem{.title = "EBCDIC", .reopenChoice = "EBCDIC"}, host, HeaderMenus::reopenChoices());
  EXPECT_EQ(host.reopened.size(), 1u);

  // Without the convert command only the reopen item; without a file nothing pops.
  CommandRegistry empty;
  items = HeaderMenus::typeMenu({&empty, false, true, DetectedEncoding::utf8(), true}, HeaderMenus::reopenChoices());
  ASSERT_TRUE(items);
  EXPECT_EQ(titles(*items), std::vector<std::string>{"Reopen with Encoding"});
  EXPECT_FALSE(
      HeaderMenus::typeMenu({&registry, false, false, DetectedEncoding::utf8(), true}, HeaderMenus::reopenChoices()));
}

TEST(HeaderMenusTest, StateAndDiskPills) {
  CommandRegistry registry;
  CommandCalls save, reload;
  bool enabled = true, reloadEnabled = false;
  registry.registerCommand(countingCommand("file.save", save, enabled));
  registry.registerCommand(countingCommand("file.reloadFromDisk", reload, reloadEnabled));

  // A document that cannot be saved (locked, say) does nothing, even shown as modified.
  HeaderMenus::pressState({&registry, false, true, DetectedEncoding::utf8(), false});
  EXPECT_EQ(save.enabledAsked, 0);
  HeaderMenus::pressState({&registry, false, true, DetectedEncoding::utf8(), true});
  EXPECT_EQ(save.ran, 1);
  HeaderMenus::pressState({nullptr, false, true, DetectedEncoding::utf8(), true});
  EXPECT_EQ(save.ran, 1);

  // The disk pill always asks the reload command, whose enabled state decides.
  HeaderMenus::pressDisk({&registry, false, true, DetectedEncoding::utf8(), false});
  EXPECT_EQ(reload.enabledAsked, 1);
  EXPECT_EQ(reload.ran, 0);
  reloadEnabled = true;
  HeaderMenus::pressDisk({&registry, false, true, DetectedEncoding::utf8(), false});
  EXPECT_EQ(reload.ran, 1);
}
