/*
 * Checks how ribbon entries become slots on screen. RibbonPlan::arrange looks the entries up in a
 * CommandRegistry and splits them at the flexible space into a leading and a trailing group.
 * RibbonPlan::pack then takes the leading slots with their widths and decides which stay shown, as
 * indices into that group, and which commands fold into More; the describe overloads turn both
 * results into strings. The last test covers two guards around a refresh: RibbonRefreshTracker
 * tells whether a layout key differs from the one applied before, and RibbonWidthNotice whether a
 * new width needs a notice.
 */
#include "Commands/RibbonPlan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Commands/RibbonRefresh.h"

using namespace quarn;
using Entry = RibbonEntry;

namespace {

// A registry of commands titled by their identifiers.
std::unique_ptr<CommandRegistry> registryOf(std::initializer_list<const char*> ids) {
  auto registry = std::make_unique<CommandRegistry>();
  for (const char* id : ids) registry->registerCommand({.id = id, .title = id});
  return registry;
}

// One word per slot, so an expected group reads like the ribbon.
std::string describe(const std::vector<RibbonSlot>& slots) {
  std::string words;
  for (const RibbonSlot& slot : slots) {
    if (!words.empty()) words += ' ';
    switch (slot.kind) {
      case RibbonSlot::Kind::command: words += slot.command->id.rawValue; break;
      case RibbonSlot::Kind::toggle: words += "toggle:" + slot.command->id.rawValue; break;
      case RibbonSlot::Kind::lensSwitch: words += "lenses:" + std::to_string(slot.lenses.size()); break;
      case RibbonSlot::Kind::lensControl: words += "control" + std::to_string(slot.control); break;
      case RibbonSlot::Kind::separator: words += '|'; break;
    }
  }
  return words;
}

// The shown slots then, after "=>", the commands of "More".
std::string describe(const std::vector<RibbonSlot>& leading, const RibbonPlan::Packing& packing) {
  // packing.shown holds positions in leading, so the slots passed here must be the same ones that
  // were packed. A result without "=>" means that nothing was folded.
  std::vector<RibbonSlot> shown;
  for (size_t index : packing.shown) shown.push_back(leading[index]);
  std::string words = describe(shown);
  if (!packing.folded.empty()) {
    words += " =>";
    for (const Command& command : packing.folded) words += ' ' + command.id.rawValue;
  }
  return words;
}

const std::vector<RibbonLens> kTwoLenses = {{DocumentViewMode::text, "Text", "doc.plaintext"},
                                            {DocumentViewMode::table, "Table", "tablecells"}};

}  // namespace

TEST(RibbonPlanTest, ArrangeLeavesOutUnknownCommandsAndSeparatorsThatWouldLeadDoubleOrEndTheTrailingGroup) {
  const auto registry = registryOf({"a", "b", "c", "d"});
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    size_t lensControls;
    std::string leading;
    std::string trailing;
  };
  // Separators are judged as if unknown commands had not been there: in "a | nope | gone b"
  // neither nope nor gone is registered, which leaves two separators side by side, and they count
  // as one. An empty lens switch and a control count of 0 vanish the same way, so the separators
  // behind them would lead the group and go too.
  const std::vector<Case> cases = {
      {"separators at the edges and doubled",
       {Entry::separator(), Entry::command("a"), Entry::separator(), Entry::separator(), Entry::command("b"),
        Entry::flexibleSpace(), Entry::separator(), Entry::toggle("c"), Entry::separator()},
       0, "a | b", "toggle:c"},
      {"an unknown command between separators",
       {Entry::command("a"), Entry::separator(), Entry::command("nope"), Entry::separator(), Entry::toggle("gone"),
        Entry::command("b")},
       0, "a | b", ""},
      {"a leading group may end with a separator until it is packed",
       {Entry::command("a"), Entry::separator(), Entry::flexibleSpace(), Entry::command("b")}, 0, "a |", "b"},
      {"an empty lens list and no lens controls",
       {Entry::lensSwitch({}), Entry::separator(), Entry::lensControls(), Entry::separator(), Entry::command("a")}, 0,
       "a", ""},
      {"the lens switch and the lens's controls as they are",
       {Entry::lensSwitch(kTwoLenses), Entry::separator(), Entry::lensControls(), Entry::separator(),
        Entry::command("a")},
       3, "lenses:2 | control0 control1 control2 | a", ""},
      {"a second flexible space changes nothing",
       {Entry::command("a"), Entry::flexibleSpace(), Entry::command("b"), Entry::flexibleSpace(),
        Entry::separator(), Entry::command("c")},
       0, "a", "b | c"},
      {"only unknown commands", {Entry::command("x"), Entry::flexibleSpace(), Entry::toggle("y")}, 0, "", ""},
  };
  for (const Case& c : cases) {
    const RibbonGroups groups = RibbonPlan::arrange(c.entries, *registry, c.lensControls);
    EXPECT_EQ(describe(groups.leading), c.leading) << c.name;
    EXPECT_EQ(describe(groups.trailing), c.trailing) << c.name;
  }
}

TEST(RibbonPlanTest, PackingFoldsCommandsIntoMoreByCountWithoutAWidthAndByWidthWithOne) {
  const auto registry = registryOf({"a", "b", "c", "d", "e", "f", "g", "h", "t"});
  // With one lens control these become 13 slots. By count, a to f are the six buttons that stay
  // and g and h fold; the lens switch, the separators and control0 do not count towards the six.
  const std::vector<Entry> eight = {Entry::lensSwitch(kTwoLenses), Entry::separator(), Entry::command("a"),
                                    Entry::command("b"),          Entry::command("c"), Entry::separator(),
                                    Entry::command("d"),          Entry::command("e"), Entry::command("f"),
                                    Entry::command("g"),          Entry::separator(), Entry::lensControls(),
                                    Entry::command("h")};
  const std::vector<Entry> withTrailing = {Entry::command("a"), Entry::command("b"), Entry::command("c"),
                                           Entry::flexibleSpace(), Entry::toggle("t")};
  // After b has folded, c alone would still fit: 100 + 10 + 10 with two spacings of 12 is 144, and
  // 58 for More makes 202 of 210. It folds all the same, so More holds the commands from the first
  // fold on.
  const std::vector<Entry> narrowerLater = {Entry::command("a"), Entry::command("b"), Entry::lensControls(),
                                            Entry::command("c")};
  // At a width of 110 the budget is 110 − 20 = 90. The three slots need 30 + 13 + 30 + 2 × 12 =
  // 97, so something has to fold: a takes 30 + 58 = 88 and stays, b folds.
  const std::vector<Entry> separatorBeforeFold = {Entry::command("a"), Entry::separator(), Entry::command("b")};
  // Arranged with no lens controls, this gives the group "a |"; arrange leaves that last separator
  // in place and pack removes it.
  const std::vector<Entry> separatorLast = {Entry::command("a"), Entry::separator(), Entry::lensControls()};
  struct Case {
    const char* name;
    const std::vector<Entry>& entries;
    size_t lensControls;
    // Widths of the leading slots by slot, or all buttons 30, separators 13 and the lens switch 62.
    std::vector<double> widths;
    std::optional<double> width;
    std::string packed;
  };
  const std::vector<Case> cases = {
      {"no width: six command buttons, the rest in More, the rest stays", eight, 1, {}, std::nullopt,
       "lenses:2 | a b c | d e f | control0 => g h"},
      {"a width of 0 counts as none", eight, 1, {}, 0.0, "lenses:2 | a b c | d e f | control0 => g h"},
      {"a wide strip folds nothing", eight, 1, {}, 2000.0, "lenses:2 | a b c | d e f g | control0 h"},
      // 62 + 13 + 30 × 3 + 13 + 30 × 4 + 13 + 30 + 30 = 371, plus 12 spacings of 12: 515.
      {"everything fitting with less than 58 to spare makes no More", eight, 1, {}, 515.0 + 20,
       "lenses:2 | a b c | d e f g | control0 h"},
      {"one pixel short: folding keeps 58 for More", eight, 1, {}, 515.0 + 20 - 1,
       "lenses:2 | a b c | d e f g | control0 => h"},
      // Budget 170 − 20 − 30 − 20 = 100: a fits beside 58, b does not (all three would fit in 150).
      {"the trailing group and the gap between the groups are kept", withTrailing, 0, {}, 170.0, "a => b c"},
      // Budget 210: a (100) fits, b (112) does not; the control stays, and c, which would fit, folds.
      {"after the first fold a narrower command folds and a lens control stays", narrowerLater, 1,
       {100, 100, 10, 10}, 230.0, "a control0 => b c"},
      {"a separator right before More stays", separatorBeforeFold, 0, {30, 13, 30}, 110.0, "a | => b"},
      {"a separator left last is dropped", separatorLast, 0, {}, std::nullopt, "a"},
  };
  for (const Case& c : cases) {
    const RibbonGroups groups = RibbonPlan::arrange(c.entries, *registry, c.lensControls);
    std::vector<double> widths = c.widths;
    // Widths go by slot, not by entry: arrange may drop entries or turn one lensControls entry
    // into several slots, so the defaults can be built only from the arranged group.
    if (widths.empty()) {
      for (const RibbonSlot& slot : groups.leading) {
        widths.push_back(slot.kind == RibbonSlot::Kind::separator    ? 13
                         : slot.kind == RibbonSlot::Kind::lensSwitch ? 62
                                                                      : 30);
      }
    }
    std::vector<double> trailing(groups.trailing.size(), 30);
    // 6 is the number of command buttons kept when no width is known; with a width of 2000, eight
    // commands stay.
    const RibbonPlan::Packing packing = RibbonPlan::pack(groups.leading, widths, trailing, c.width, 6);
    EXPECT_EQ(describe(groups.leading, packing), c.packed) << c.name;
  }
}

TEST(RibbonPlanTest, GroupWidthCountsEveryViewAtLeastOneWideWithTheSpacingBetween) {
  EXPECT_EQ(RibbonPlan::groupWidth({}), 0);
  EXPECT_EQ(RibbonPlan::groupWidth({30}), 30);
  // A view of width 0 counts as 1, so this is 44 plus two spacings of 12, 68 in all.
  EXPECT_EQ(RibbonPlan::groupWidth({30, 0, 13}), 30 + 1 + 13 + 2 * 12);
}

TEST(RibbonPlanTest, TheTrackerInstallsOnlyAChangedKeyAndTheWidthNoticeFiresOncePerChange) {
  RibbonLayoutKey key;
  key.viewMode = DocumentViewMode::text;
  key.include(3, 2, false, {RibbonActiveState::button(false, true)});
  RibbonRefreshTracker tracker;
  EXPECT_TRUE(tracker.applyIfChanged(key));
  EXPECT_FALSE(tracker.applyIfChanged(key));

  auto buffer = std::make_shared<int>(1);
  struct Change {
    const char* name;
    std::function<void(RibbonLayoutKey&)> change;
  };
  // Each row changes one thing the key has to notice, even the outline flag, which makes no
  // difference to what RibbonModel::resolve returns.
  const std::vector<Change> changes = {
      {"an enabled state", [](RibbonLayoutKey& k) { k.activeStates[0].isEnabled = false; }},
      {"a folded command's on-state",
       [](RibbonLayoutKey& k) {
         k.activeStates.push_back(RibbonActiveState::grouped(
             {RibbonActiveState::button(false, true), RibbonActiveState::button(true, true)}));
       }},
      {"another buffer under the same path", [&](RibbonLayoutKey& k) { k.document.document = buffer; }},
      {"the outline alone", [](RibbonLayoutKey& k) { k.state.hasOutline = true; }},
      {"the overflow", [](RibbonLayoutKey& k) { k.hasOverflow = true; }},
  };
  for (const Change& c : changes) {
    RibbonLayoutKey changed = key;
    c.change(changed);
    EXPECT_TRUE(tracker.applyIfChanged(changed)) << c.name;
    // Going back to key is a change too, and it puts the tracker where the next row expects it.
    EXPECT_TRUE(tracker.applyIfChanged(key)) << c.name;
  }
  // A buffer freed and another made, perhaps where it lived: still another document.
  RibbonLayoutKey first = key;
  auto freed = std::make_shared<int>(2);
  first.document.document = freed;
  freed.reset();
  RibbonLayoutKey second = key;
  second.document.document = std::make_shared<int>(2);
  // Both ints hold 2 and the test itself keeps no pointer to either, so neither an equal value nor
  // a reused address may make the keys equal.
  EXPECT_FALSE(first == second);

  RibbonWidthNotice notice;
  EXPECT_TRUE(notice.layoutAt(300));
  notice.delivered();
  EXPECT_FALSE(notice.layoutAt(300.4)) << "half a pixel or less is no change";
  EXPECT_TRUE(notice.layoutAt(301));
  // While a notice is queued, layoutAt returns false but still takes in the width. The last call
  // below therefore compares 310 with 310; had 301 been kept, it would return true.
  EXPECT_FALSE(notice.layoutAt(302)) << "one notice is already queued";
  EXPECT_FALSE(notice.layoutAt(310));
  notice.delivered();
  EXPECT_FALSE(notice.layoutAt(310)) << "the queued notice saw the last width";
}
