/*
 * Checks how a CommandScope answers questions about the current window through its target
 * function, and how it holds the application. The scope stores no window: each check calls the
 * function again, so the answer follows whatever the function returns at that moment, null
 * included.
 */
#include "Commands/CommandScope.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::FakeCommandTarget;

TEST(CommandScopeTest, SelectionAndInsertionTestsFollowTheWindowsDocumentLensAndSelection) {
  struct Case {
    const char* name;
    bool hasWindow;
    bool document;
    DocumentViewMode mode;
    bool selection;
    bool selectedText;
    bool insertable;
  };
  // Bytes with a selection separate the two checks: they accept an insertion but do not count as
  // selected text. The table and Markdown reading rows also set a selection, and there both checks
  // must still say no.
  const Case cases[] = {
      {"no window", false, true, DocumentViewMode::text, true, false, false},
      {"no document", true, false, DocumentViewMode::text, true, false, false},
      {"text with a selection", true, true, DocumentViewMode::text, true, true, true},
      {"text without a selection", true, true, DocumentViewMode::text, false, false, true},
      {"bytes with a selection", true, true, DocumentViewMode::bytes, true, false, true},
      {"bytes without a selection", true, true, DocumentViewMode::bytes, false, false, true},
      {"table", true, true, DocumentViewMode::table, true, false, false},
      {"Markdown reading", true, true, DocumentViewMode::markdownReading, true, false, false},
      {"terminal", true, true, DocumentViewMode::terminal, false, false, false},
  };
  for (const Case& c : cases) {
    FakeCommandTarget window;
    window.document = c.document;
    window.mode = c.mode;
    window.selection = c.selection;
    CommandScope scope{.target = [&]() -> CommandTarget* { return c.hasWindow ? &window : nullptr; }};
    EXPECT_EQ(scope.hasSelectedText(), c.selectedText) << c.name;
    EXPECT_EQ(scope.hasInsertableDoc(), c.insertable) << c.name;
  }
  // A scope whose target function was never set, or was set to null, must answer false as it does
  // without a window, not call the function.
  EXPECT_FALSE(CommandScope{}.hasSelectedText());
  EXPECT_FALSE(CommandScope{.target = nullptr}.hasInsertableDoc());
}

TEST(CommandScopeTest, TheTargetIsAskedAnewForEveryCheck) {
  FakeCommandTarget first;
  first.selection = true;
  FakeCommandTarget second;
  second.mode = DocumentViewMode::table;
  CommandTarget* current = &first;
  int asked = 0;
  CommandScope scope{.target = [&] {
    ++asked;
    return current;
  }};
  EXPECT_TRUE(scope.hasSelectedText());
  // A single hasSelectedText call asks for the target three times, so the function must give a
  // steady answer within one check. A change in how often the check asks shows up here.
  EXPECT_EQ(asked, 3);

  // A copy kept by a command's closure sees whichever window is current when it is asked.
  CommandScope kept = scope;
  current = &second;
  EXPECT_FALSE(kept.hasSelectedText());
  EXPECT_FALSE(kept.hasInsertableDoc());
  current = nullptr;
  EXPECT_FALSE(kept.hasInsertableDoc());
}

TEST(CommandScopeTest, TheApplicationIsHeldWeakly) {
  auto app = std::make_shared<CommandApplication>();
  CommandScope scope{.app = app};
  EXPECT_EQ(scope.app.lock(), app);
  // The test holds the only strong reference, so this destroys the application. A scope that
  // shared ownership would still lock to a live object.
  app.reset();
  EXPECT_EQ(scope.app.lock(), nullptr);
}
