/*
 * Registers the commands that open, extend, step through and close the find bar of the current
 * window. Showing the bar and toggling its replace row also set its height, computed from whether
 * that row is shown, so the order of the calls matters in both. The closures keep copies of the
 * scope and look up the find family each time they are tested or run.
 */
#include "Commands/FindCommands.h"

#include "Commands/CommandClosures.h"

namespace quarn::FindCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;

// Reads the replace row's state at the moment of the call: 36 without the row, 68 with it. A
// caller about to change that state must do so first.
int heightFor(const FindCommandActions& find) { return find.isReplaceShown() ? kWithReplaceHeight : kSearchRowHeight; }

// The enabling test for showing and toggling. The family comes last, so a text document in a
// window without a find bar leaves both disabled.
std::function<bool()> searchableDocument(const CommandScope& scope) {
  return [scope] { return scope.hasDocument() && scope.isTextLens() && scope.find(); };
}

}  // namespace

void registerCommands(CommandRegistry& registry, const CommandScope& scope) {
  // Both set the height themselves besides what the bar requests, so the two always agree: opening
  // without the replace flag leaves the row as it was, toggling asks for the state after it.
  registry.registerCommand({.id = "find.show",
                            .title = "Find…",
                            .defaultChord = KeyChord::parse("cmd+f"),
                            .isEnabled = searchableDocument(scope),
                            .run =
                                [scope] {
                                  FindCommandActions* find = scope.find();
                                  // Checked again because the window or its document may have gone
                                  // since the enabling test.
                                  if (!find || !scope.hasDocument()) return;
                                  // Opening keeps the replace row as it is, so the height can be
                                  // set beforehand: a bar last used with the row gets 68 before it
                                  // appears.
                                  find->setFindBarHeight(heightFor(*find));
                                  find->openFindBar();
                                },
                            .runsAtOnce = true});
  registry.registerCommand({.id = "replace.toggle",
                            .title = "Find and Replace…",
                            .defaultChord = KeyChord::parse("opt+cmd+f"),
                            .isEnabled = searchableDocument(scope),
                            .run =
                                [scope] {
                                  FindCommandActions* find = scope.find();
                                  if (!find || !scope.hasDocument()) return;
                                  // Must come before the height is read. With the row hidden,
                                  // toggling shows it and the next line sets 68; in the other
                                  // order the height would stay at 36 with the row shown.
                                  find->toggleReplace();
                                  find->setFindBarHeight(heightFor(*find));
                                },
                            .runsAtOnce = true});
  // Needs a visible bar with text in its field, so closing the bar disables stepping in both
  // directions.
  registry.registerCommand({.id = "find.next",
                            .title = "Find Next",
                            .defaultChord = KeyChord::parse("cmd+g"),
                            .isEnabled = ask(scope, &CommandScope::find, &FindCommandActions::hasActiveFindQuery),
                            .run = perform(scope, &CommandScope::find, &FindCommandActions::findNext)});
  registry.registerCommand({.id = "find.previous",
                            .title = "Find Previous",
                            .defaultChord = KeyChord::parse("shift+cmd+g"),
                            .isEnabled = ask(scope, &CommandScope::find, &FindCommandActions::hasActiveFindQuery),
                            .run = perform(scope, &CommandScope::find, &FindCommandActions::findPrevious)});
  // Enabled by the bar's visibility alone, with no question about document or lens, so a bar that
  // is still showing can be closed whatever the window displays.
  registry.registerCommand({.id = "find.close",
                            .title = "Close Find",
                            .defaultChord = KeyChord::parse("escape"),
                            .isEnabled = ask(scope, &CommandScope::find, &FindCommandActions::isFindBarVisible),
                            .run = perform(scope, &CommandScope::find, &FindCommandActions::closeFindBar),
                            .runsAtOnce = true});
}

}  // namespace quarn::FindCommands
