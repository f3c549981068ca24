/*
 * Drives an EditController through a ControllerHarness and compares the text, the carets, the undo
 * steps and the change notices after each scenario. A notice is true when the content changed and
 * false when only the selection did, and lastContentEdit holds a value only when the latest
 * content change was a single edit, not a batch. Tests about large or unreadable ranges open the
 * text through a ReadProbe, which counts the bytes read and can make reads fail. Since h.text()
 * reads the document itself, those tests check or reset the counter around it. The off-thread
 * tests pump the main queue until the completion has run.
 */
#include "Editing/EditController.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ControllerHarness;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

// std::get throws when the payload holds another alternative, so this and oldBytes may only be
// given an edit that is a single byte change.
std::string newBytes(const BufferEdit& edit) {
  return toString(std::get<BufferEdit::ByteChange>(edit.payload).newBytes.bytes());
}
std::string oldBytes(const BufferEdit& edit) {
  return toString(std::get<BufferEdit::ByteChange>(edit.payload).oldBytes.bytes());
}

}  // namespace

// A default SelectionSet is one caret at 0 with no extras, so a single comparison covers both the
// position and the absence of further carets.
TEST(EditControllerTest, StartsWithOneCaretAtTheStartAndNothingRecorded) {
  ControllerHarness h("abc");
  EXPECT_EQ(h.controller->carets(), SelectionSet{});
  EXPECT_FALSE(h.controller->desiredColumn());
  EXPECT_FALSE(h.controller->lastContentEdit());
  EXPECT_FALSE(h.undoManager().canUndo());
}

TEST(EditControllerTest, TypingCoalescesUntilTheCaretMoves) {
  ControllerHarness h("xy");
  h.place({Selection::caret(1)});
  // The second argument lets a keystroke join the typing run before it. The three keys become one
  // undo step but still send three notices, because merging affects the history only.
  for (const char* key : {"a", "b", "c"}) h.controller->insertText(key, true, "Typing");
  EXPECT_EQ(h.text(), "xabcy");
  EXPECT_EQ(h.primary(), Selection::caret(4));
  EXPECT_EQ(h.notices, (std::vector<bool>{true, true, true}));
  ASSERT_TRUE(h.controller->lastContentEdit());
  // The last edit is the latest keystroke alone, not the merged run: "a" went in at 1, "b" at 2
  // and "c" at 3, hence the empty range at 3.
  EXPECT_EQ(h.controller->lastContentEdit()->range, (ByteRange{3, 3}));
  EXPECT_EQ(newBytes(*h.controller->lastContentEdit()), "c");

  // The two moves bring the caret back to 4, exactly where the run ended. The "d" must still open
  // a second step, so the run is ended by the movement itself and not by a difference in position.
  h.controller->moveHorizontally(-1, false);
  h.controller->moveHorizontally(1, false);
  h.controller->insertText("d", true, "Typing");
  EXPECT_EQ(h.text(), "xabcdy");
  EXPECT_EQ(h.undoManager().undoCount(), 2u);
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "xabcy");
  // Undoing the merged step removes "abc" at once and brings back the caret from before the first
  // key, not the one before the last.
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "xy");
  EXPECT_EQ(h.primary(), Selection::caret(1));
  EXPECT_FALSE(h.undoManager().canUndo());
}

// Replacing a selection removes text as well as adding it. The "t" that overwrites "world"
// therefore stays a step of its own, and the "o" typed right behind it at 7 starts a new one, so
// the first undo gives "hello t" and the second restores both the text and the selection 6 to 11.
TEST(EditControllerTest, TypingOverASelectionIsAStepOfItsOwn) {
  ControllerHarness h("hello world");
  h.place({Selection{6, 11}});
  h.controller->insertText("t", true, "Typing");
  h.controller->insertText("o", true, "Typing");
  EXPECT_EQ(h.text(), "hello to");
  const BufferEdit& edit = *h.controller->lastContentEdit();
  EXPECT_EQ(edit.range, (ByteRange{7, 7}));
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "hello t");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "hello world");
  EXPECT_EQ(h.primary(), (Selection{6, 11}));
}

TEST(EditControllerTest, ALineFeedNeverJoinsATypingRun) {
  ControllerHarness h("");
  h.controller->insertText("a", true, "Typing");
  h.controller->insertLineBreak(std::nullopt);
  h.controller->insertText("b", true, "Typing");
  // Asking to merge is not enough: text with a line feed inside starts its own step even directly
  // after "b". With "a", the line break and "b" that makes four steps.
  h.controller->insertText("x\ny", true, "Typing");
  EXPECT_EQ(h.text(), "a\nbx\ny");
  EXPECT_EQ(h.undoManager().undoCount(), 4u);
  EXPECT_EQ(h.undoManager().undoActionName(), "Typing");
}

// With spaces, the count is the tab width minus the column's remainder: at width 4, column 5 gives
// 4 - 1 = 3, while columns 4 and 0 sit on a stop and give a full 4. Widths of 0 and -2 insert one
// space, so a bad preference neither divides by zero nor inserts nothing. A real tab character is
// recorded as "Typing", spaces as "Insert Tab".
TEST(EditControllerTest, TabInsertsATabOrSpacesToTheNextStop) {
  struct Case {
    int64_t tabWidth;
    bool insertSpaces;
    int64_t column;
    const char* inserted;
    const char* actionName;
  };
  const Case cases[] = {
      {4, true, 5, "   ", "Insert Tab"}, {4, true, 4, "    ", "Insert Tab"}, {4, true, 0, "    ", "Insert Tab"},
      {0, true, 3, " ", "Insert Tab"},   {-2, true, 0, " ", "Insert Tab"},   {8, false, 5, "\t", "Typing"},
  };
  for (const Case& c : cases) {
    ControllerHarness h("0123456789\n0123456789");
    *h.preferences = StaticEditingPreferences(c.tabWidth, c.insertSpaces);
    // The second line starts at offset 11, after ten digits and a line feed. This keeps column and
    // offset apart: column 5 is offset 16, and counting from the offset would give 4 spaces
    // instead of 3.
    h.place({Selection::caret(11 + c.column)});
    h.controller->insertTab();
    std::string expected = "0123456789\n0123456789";
    expected.insert(size_t(11 + c.column), c.inserted);
    EXPECT_EQ(h.text(), expected) << c.tabWidth << " " << c.column;
    EXPECT_EQ(h.undoManager().undoActionName(), c.actionName);
  }
}

TEST(EditControllerTest, ATabCharacterJoinsTheTypingRunAndSpacesDoNot) {
  ControllerHarness h("");
  h.controller->insertText("a", true, "Typing");
  h.controller->insertTab();
  h.controller->insertText("b", true, "Typing");
  EXPECT_EQ(h.text(), "a\tb");
  EXPECT_EQ(h.undoManager().undoCount(), 1u);

  *h.preferences = StaticEditingPreferences(4, true);
  // The tab character counts as one column here: the caret behind "a\tb" is at column 3, so one
  // space reaches the stop at 4. The spaces form a second step and the "c" behind them a third.
  h.controller->insertTab();
  h.controller->insertText("c", true, "Typing");
  EXPECT_EQ(h.text(), "a\tb c");
  EXPECT_EQ(h.undoManager().undoCount(), 3u);
}

TEST(EditControllerTest, TabAtSeveralCaretsCountsThePrimaryCaretsColumn) {
  ControllerHarness h("ab\nab");
  *h.preferences = StaticEditingPreferences(4, true);
  h.place({Selection::caret(1), Selection::caret(5)});  // the primary is the last: column 2
  // The width is worked out once and used at both carets. Column 2 needs two spaces to reach 4, so
  // the first caret gets two as well, although its own column 1 would need three.
  h.controller->insertTab();
  EXPECT_EQ(h.text(), "a  b\nab  ");
  EXPECT_EQ(h.undoManager().undoCount(), 1u);
}

// A deletion removes a whole UTF-8 character or a whole CR LF pair, never part of a multi-byte
// sequence. At either end of the document nothing is recorded and no notice is sent.
TEST(EditControllerTest, DeletingTakesWholeCharactersAndLineBreaks) {
  struct Case {
    const char* text;
    int64_t caret;
    bool forward;
    const char* expected;
    int64_t caretAfter;
  };
  const Case cases[] = {
      {"ab", 0, false, "ab", 0},      // nothing before the start
      {"ab", 2, true, "ab", 2},       // nothing after the end
      {"a\r\nb", 3, false, "ab", 1},  // CR LF goes as one
      {"a\r\nb", 1, true, "ab", 1},
      {"a\r\nb", 2, false, "a\nb", 1},        // between CR and LF only the CR before it
      {"x\xE2\x82\xACy", 4, false, "xy", 1},  // the whole euro sign
      {"x\xE2\x82\xACy", 1, true, "xy", 1},
      {"x\xF0\x9F\x98\x80", 5, false, "x", 1},  // a four-byte character
      {"a\rb", 2, false, "ab", 1},              // a lone CR is a character
  };
  for (const Case& c : cases) {
    ControllerHarness h(c.text);
    h.place({Selection::caret(c.caret)});
    if (c.forward) {
      h.controller->deleteForward();
    } else {
      h.controller->deleteBackward();
    }
    EXPECT_EQ(h.text(), c.expected) << c.text << " at " << c.caret;
    EXPECT_EQ(h.primary(), Selection::caret(c.caretAfter)) << c.text << " at " << c.caret;
    // The expected text decides which checks apply: a case whose text stays the same must leave no
    // undo step and no notice, while the others must send exactly one content notice and be
    // restored by one undo.
    const bool changed = std::string(c.text) != c.expected;
    EXPECT_EQ(h.undoManager().canUndo(), changed) << c.text;
    EXPECT_EQ(h.notices, changed ? std::vector<bool>{true} : std::vector<bool>{}) << c.text;
    if (changed) {
      EXPECT_EQ(h.undoManager().undoActionName(), "Delete");
      h.undoManager().undo();
      EXPECT_EQ(h.text(), c.text);
    }
  }
}

TEST(EditControllerTest, BackspacesAndForwardDeletesMergeIntoOneStepEach) {
  ControllerHarness h("abcdef");
  h.place({Selection::caret(4)});
  h.controller->deleteBackward();
  h.controller->deleteBackward();
  ASSERT_EQ(h.text(), "abef");
  const BufferEdit& last = *h.controller->lastContentEdit();
  // From the caret at 4, the first backspace removes "d" and the second removes "c" at 2 to 3. As
  // with typing, the last edit describes the second backspace only, though both share one undo
  // step.
  EXPECT_EQ(last.range, (ByteRange{2, 3}));
  EXPECT_EQ(oldBytes(last), "c");
  // The caret is already at 2, so this removes "e" without a movement in between. The change of
  // direction alone separates the steps: one for the backspaces and one for the forward delete.
  h.controller->deleteForward();
  EXPECT_EQ(h.text(), "abf");
  EXPECT_EQ(h.undoManager().undoCount(), 2u);
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "abef");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "abcdef");
  EXPECT_EQ(h.primary(), Selection::caret(4));
}

// The result of replace is the position of the caret afterwards, not a count. The three refused or
// empty calls return the unmoved caret at 2, while replacing 4 to 7 with five letters returns 4 +
// 5 = 9.
TEST(EditControllerTest, ReplaceRecordsNothingWhenTheBytesAreAlreadyThere) {
  ControllerHarness h("one two");
  h.place({Selection::caret(2)});
  EXPECT_EQ(h.controller->replace({4, 7}, "two", "Replace"), 2);
  EXPECT_EQ(h.controller->replace({3, 3}, "", "Replace"), 2);
  EXPECT_EQ(h.controller->replace({5, 9}, "x", "Replace"), 2);  // past the end
  EXPECT_FALSE(h.undoManager().canUndo());
  EXPECT_TRUE(h.notices.empty());

  EXPECT_EQ(h.controller->replace({4, 7}, "three", "Replace"), 9);
  EXPECT_EQ(h.text(), "one three");
  EXPECT_EQ(h.primary(), Selection::caret(9));
  EXPECT_FALSE(h.controller->lastContentEdit());  // a batch: listeners treat everything as changed
  EXPECT_EQ(h.notices, std::vector<bool>{true});
  EXPECT_EQ(h.undoManager().undoActionName(), "Replace");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "one two");
  EXPECT_EQ(h.primary(), Selection::caret(2));
}

TEST(EditControllerTest, ReplaceAllSkipsOverlapsInOneStep) {
  ControllerHarness h("aaaa bbbb aaaa");
  // The range 2 to 6 overlaps the accepted 0 to 4 and is skipped, so two replacements are made.
  // Unlike replace, this call returns that count, and the caret lands behind the last replacement,
  // at the end of "X bbbb X".
  EXPECT_EQ(h.controller->replaceAll({{0, 4}, {2, 6}, {10, 14}}, "X", "Replace All"), 2);
  EXPECT_EQ(h.text(), "X bbbb X");
  EXPECT_EQ(h.primary(), Selection::caret(8));
  EXPECT_EQ(h.undoManager().undoCount(), 1u);
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "aaaa bbbb aaaa");
  // Edits may come in any order, and their ranges refer to the text before the batch: 5 to 9 still
  // means "bbbb" although the ">" inserted at 0 moves it by one.
  EXPECT_EQ(h.controller->applyEdits({{{5, 9}, "c"}, {{0, 0}, ">"}}, "Edits"), 2);
  EXPECT_EQ(h.text(), ">aaaa c aaaa");
  EXPECT_EQ(h.controller->applyBatch({}, "Nothing"), 0);
}

TEST(EditControllerTest, ReplaceBytesIsOneReplayedStep) {
  ControllerHarness h("0123456789");
  h.place({Selection::caret(1)});
  const Bytes bytes{0x00, 0xFF, 'z'};
  EXPECT_EQ(h.controller->replaceBytes({2, 4}, bytes, "Replace Bytes"), 5);
  // The explicit length is needed because the text holds a zero byte, at which a plain C string
  // would end. Ten bytes less two removed plus three inserted make 11.
  EXPECT_EQ(h.buffer->bytes({0, 11}), toBytes(std::string("01\x00\xFFz456789", 11)));
  ASSERT_TRUE(h.controller->lastContentEdit());
  EXPECT_EQ(h.controller->lastContentEdit()->range, (ByteRange{2, 4}));
  EXPECT_EQ(oldBytes(*h.controller->lastContentEdit()), "23");
  h.controller->insertText("q", true, "Typing");  // never joins a replacement
  EXPECT_EQ(h.undoManager().undoCount(), 2u);
  h.undoManager().undo();
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "0123456789");
  EXPECT_EQ(h.primary(), Selection::caret(1));
  // An undo is itself a content change, so the last edit is now the reverse one, and the bytes it
  // removed are the three that the replacement had put in.
  EXPECT_EQ(oldBytes(*h.controller->lastContentEdit()), std::string("\x00\xFFz", 3));
}

// With several carets a keystroke is recorded as a batch, and batches do not merge: "x" and "y"
// are two steps, where a single caret would have made one. Undo brings back the primary selection
// but not the extra carets.
TEST(EditControllerTest, AKeystrokeAtSeveralCaretsIsOneStepAndUndoLeavesOneCaret) {
  ControllerHarness h("ab\nab\nab");
  h.place({Selection::caret(1), Selection::caret(4), Selection::caret(7)});
  const Selection before = h.primary();
  h.controller->insertText("x", true, "Typing");
  h.controller->insertText("y", true, "Typing");
  EXPECT_EQ(h.text(), "axyb\naxyb\naxyb");
  // Each caret is also moved by the insertions before it. The lines are now five bytes long, so a
  // caret at column 3 sits at 3, 5 + 3 = 8 and 10 + 3 = 13.
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(3), Selection::caret(8), Selection::caret(13)}));
  EXPECT_FALSE(h.controller->lastContentEdit());
  EXPECT_EQ(h.undoManager().undoCount(), 2u);
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "axb\naxb\naxb");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "ab\nab\nab");
  EXPECT_EQ(h.controller->carets(), (SelectionSet{before, {}}));

  h.place({Selection::caret(1), Selection::caret(4), Selection::caret(7)});
  h.controller->deleteBackward();
  EXPECT_EQ(h.text(), "b\nb\nb");
  EXPECT_EQ(h.undoManager().undoActionName(), "Delete");
  h.place({Selection{0, 1}, Selection{2, 3}});
  h.controller->deleteSelection("Cut");
  EXPECT_EQ(h.text(), "\n\nb");
  // Both selections collapse to where their text was. The second was at 2, and the one byte
  // removed before it moves its caret to 1.
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(0), Selection::caret(1)}));
}

TEST(EditControllerTest, ChangeNoticesAndTheLastSingleEdit) {
  ControllerHarness h("abc");
  h.controller->insertText("x", true, "Typing");
  ASSERT_TRUE(h.controller->lastContentEdit());
  // This is a copy, so that the later comparison is made against the value from before the
  // selection changes.
  const BufferEdit typed = *h.controller->lastContentEdit();
  h.controller->moveHorizontally(1, false);
  h.controller->select({0, 2});
  EXPECT_EQ(*h.controller->lastContentEdit(), typed);  // selection changes keep it
  h.controller->replace({0, 1}, "y", "Replace");
  EXPECT_FALSE(h.controller->lastContentEdit());
  h.undoManager().undo();  // a batch's undo is a batch too
  EXPECT_FALSE(h.controller->lastContentEdit());
  h.undoManager().undo();  // typing replays as a single edit
  ASSERT_TRUE(h.controller->lastContentEdit());
  EXPECT_EQ(h.controller->lastContentEdit()->range, (ByteRange{0, 1}));
  EXPECT_EQ(oldBytes(*h.controller->lastContentEdit()), "x");
  // In order: typing, the caret move, the selection, the replacement and the two undos. Only the
  // move and the selection are reported as false.
  EXPECT_EQ(h.notices, (std::vector<bool>{true, false, false, true, true, true}));
}

// Each refused call has its own way to say so: replace and replaceBytes return the caret they
// found, the batch calls return 0 and the line transforms answer notEditable. Carets, text,
// history and notices must all stay as they were, even for addNextOccurrence, which edits no text.
TEST(EditControllerTest, NothingChangesWhileTheDocumentIsNotEditable) {
  ControllerHarness h("alpha beta\n  gamma\n");
  h.place({Selection{0, 5}, Selection::caret(8)});
  h.buffer->explicitLock = true;
  const SelectionSet carets = h.controller->carets();

  h.controller->insertText("x", true, "Typing");
  h.controller->insertTab();
  h.controller->deleteBackward();
  h.controller->deleteForward();
  h.controller->deleteSelection("Delete");
  h.controller->insertLineBreak(std::nullopt);
  h.controller->insertLineBreak(4);
  h.controller->shiftAtCaret(1, 4, "Indent");
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.controller->replace({0, 5}, "omega", "Replace"), carets.primary.head);
  EXPECT_EQ(h.controller->replaceBytes({0, 5}, toBytes("omega"), "Replace"), carets.primary.head);
  EXPECT_EQ(h.controller->replaceAll({{0, 5}}, "x", "Replace All"), 0);
  EXPECT_EQ(h.controller->applyEdits({{{0, 1}, "x"}}, "Edits"), 0);
  EXPECT_EQ(h.controller->applyBatch({{{0, 1}, toBytes("x")}}, "Edits"), 0);
  EXPECT_EQ(h.controller->sortSelectedLines().status, LineTransformOutcome::Status::notEditable);
  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::notEditable);

  EXPECT_EQ(h.text(), "alpha beta\n  gamma\n");
  EXPECT_EQ(h.controller->carets(), carets);
  EXPECT_EQ(h.undoManager().undoCount(), 0u);
  EXPECT_TRUE(h.notices.empty());
}

TEST(EditControllerTest, HugeDeletionsAreKeptAsPiecesAndNeverRead) {
  // With a tiny copy limit every removed range counts as huge.
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("first line\nsecond line\nthird line\n"), probe));
  // The limit is the largest removed range whose bytes are copied into the history. The 23 bytes
  // of the first deletion and the 5 bytes of "first" both exceed 4, so each is kept as a reference
  // to its pieces.
  h.controller->undo->copyLimit = 4;
  h.place({Selection{5, 28}});
  h.controller->deleteSelection("Delete");
  h.place({Selection{0, 5}});
  h.controller->insertText("1st", false, "Paste");
  // This has to come before h.text(), which would itself raise the counter. For the same reason
  // the counter is reset before the undos.
  EXPECT_EQ(probe->bytesRead, 0);
  EXPECT_EQ(h.text(), "1st line\n");
  probe->bytesRead = 0;
  h.undoManager().undo();
  h.undoManager().undo();
  EXPECT_EQ(probe->bytesRead, 0);
  EXPECT_EQ(h.text(), "first line\nsecond line\nthird line\n");
}

TEST(EditControllerTest, AnEditWhoseRemovedBytesCannotBeReadIsRefused) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("0123456789"), probe));
  // Reads fail from offset 5 on, so the range 3 to 8 starts readable and ends unreadable. The
  // removed bytes are needed for undo, so the whole edit is refused instead of being made without
  // a way back. The caret at 7 covers the same rule for a single character.
  probe->failFrom = 5;
  h.place({Selection{3, 8}});
  h.controller->deleteSelection("Delete");
  h.controller->insertText("x", true, "Typing");
  EXPECT_EQ(h.controller->replace({3, 8}, "x", "Replace"), 8);
  EXPECT_EQ(h.controller->replaceBytes({3, 8}, toBytes("x"), "Replace"), 8);
  EXPECT_EQ(h.controller->applyBatch({{{3, 8}, toBytes("x")}}, "Replace"), 0);
  h.place({Selection::caret(7)});
  h.controller->deleteBackward();
  EXPECT_EQ(h.undoManager().undoCount(), 0u);
  EXPECT_TRUE(h.notices.empty());
  // Lifting the failure lets h.text() read the whole document again and prove that it is
  // unchanged.
  probe->failFrom = INT64_MAX;
  EXPECT_EQ(h.text(), "0123456789");
}

// The subtree is the header at the caret with its body and the deeper headers below it, up to
// "next" at column 0. With a unit of 4, headers sit at multiples of 4 and body text half a unit
// further in. Indenting moves columns 4, 6 and 8 to 8, 10 and 12, and the caret goes with "head"
// from column 6 to 10.
TEST(EditControllerTest, OutlineTabMovesTheSubtreeAndKeepsTheCaretOnItsText) {
  ControllerHarness h("top\n    head\n      body\n        sub\nnext\n");
  h.place({Selection::caret(4 + 6)});  // "head", column 6
  h.controller->shiftAtCaret(1, 4, "Indent");
  EXPECT_EQ(h.text(), "top\n        head\n          body\n            sub\nnext\n");
  EXPECT_EQ(h.primary(), Selection::caret(4 + 10));
  EXPECT_EQ(h.undoManager().undoActionName(), "Indent");
  // The shift is announced twice, first as a content change and then as a change of selection
  // only, when the caret is moved to follow its text.
  EXPECT_EQ(h.notices, (std::vector<bool>{true, false}));

  // Column 2 lies inside the leading spaces. Outdenting by 4 takes away more than there is before
  // the caret, so it stops at the start of the line and does not slip into the line above.
  h.place({Selection::caret(4 + 2)});
  h.controller->shiftAtCaret(-1, 4, "Outdent");
  h.controller->shiftAtCaret(-1, 4, "Outdent");
  EXPECT_EQ(h.text(), "top\nhead\n  body\n    sub\nnext\n");
  EXPECT_EQ(h.primary(), Selection::caret(4));
  // At the left edge the header stays, its body keeps half a step and the deeper header moves out.
  h.controller->shiftAtCaret(-1, 4, "Outdent");
  EXPECT_EQ(h.text(), "top\nhead\n  body\nsub\nnext\n");
  h.notices.clear();
  h.controller->shiftAtCaret(-1, 4, "Outdent");  // nothing left to outdent
  EXPECT_TRUE(h.notices.empty());
  // One indent and three outdents that changed something make four steps; the last outdent adds
  // none.
  EXPECT_EQ(h.undoManager().undoCount(), 4u);
}

// The new line is indented by the header's column plus half the unit: a header at 4 with unit 4
// gives 6, also when a blank line lies between header and body. Unit 1 is raised to 2, so a header
// at column 2 gives 2 + 1 = 3.
TEST(EditControllerTest, LineBreakInOutlineModeStartsABodyLine) {
  struct Case {
    const char* text;
    int64_t caret;
    int64_t unit;
    const char* expected;
  };
  const Case cases[] = {
      {"    head\n      body", 19, 4, "    head\n      body\n      "},
      {"    head\n\n      x", 17, 4, "    head\n\n      x\n      "},
      {"  head", 6, 1, "  head\n   "},  // unit below 2 counts as 2
      {"text", 4, 4, "text\n  "},       // a top-level header
  };
  for (const Case& c : cases) {
    ControllerHarness h(c.text);
    h.place({Selection::caret(c.caret)});
    h.controller->insertLineBreak(c.unit);
    EXPECT_EQ(h.text(), c.expected) << c.text;
    EXPECT_EQ(h.undoManager().undoActionName(), "New Body Line");
    h.controller->insertText("x", true, "Typing");
    EXPECT_EQ(h.undoManager().undoCount(), 2u) << "a body line never joins typing";
  }
}

TEST(EditControllerTest, SortsAndDeduplicatesTheWholeSelectedLines) {
  ControllerHarness h("keep\nb\r\nA\na\nb\nkeep");
  // From inside "b" to the start of the last line: lines 1 to 4, the last line not taken.
  h.place({Selection{6, 14}});
  EXPECT_EQ(h.controller->sortSelectedLines().status, LineTransformOutcome::Status::changed);
  // The texts are sorted but the line endings stay in their places: the first selected line keeps
  // its CR LF, which now follows "A" instead of "b". The block therefore keeps its length, and the
  // selection grows to the whole lines, 5 to 14.
  EXPECT_EQ(h.text(), "keep\nA\r\na\nb\nb\nkeep");
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{5, 14}}));
  EXPECT_EQ(h.undoManager().undoActionName(), "Sort Lines");
  EXPECT_FALSE(h.controller->lastContentEdit());

  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::changed);
  // Only the second "b" goes. "A" and "a" count as different lines, so both remain.
  EXPECT_EQ(h.text(), "keep\nA\r\na\nb\nkeep");
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{5, 12}}));
  EXPECT_EQ(h.undoManager().undoActionName(), "Remove Duplicate Lines");
  // With no duplicates left the answer is unchanged and no step is added, which is why the count
  // below is still two.
  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::unchanged);
  EXPECT_EQ(h.undoManager().undoCount(), 2u);

  h.undoManager().undo();
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "keep\nb\r\nA\na\nb\nkeep");
}

TEST(EditControllerTest, LineTransformsKeepForeignBytesAndEachSelectionsLines) {
  // Latin-1 lines in a UTF-8 log: sorted, never repaired.
  ControllerHarness h("z\xE9\ny\xE9\nx\xE9\n--\nc\nc\n");
  // Lines 0 to 2 twice (the blocks overlap and merge) and the last two lines; "--" is not selected.
  h.place({Selection{1, 7}, Selection{8, 9}, Selection{13, 15}});
  // The first two selections merge into one block of lines, 0 to 9, since the end at 9 is the
  // start of "--" and does not take that line. The third covers both "c" lines, 12 to 16. Each
  // block is sorted within itself, so no line crosses the unselected "--".
  EXPECT_EQ(h.controller->sortSelectedLines().status, LineTransformOutcome::Status::changed);
  EXPECT_EQ(h.text(), "x\xE9\ny\xE9\nz\xE9\n--\nc\nc\n");
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{0, 9}, Selection{12, 16}}));
  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::changed);
  EXPECT_EQ(h.text(), "x\xE9\ny\xE9\nz\xE9\n--\nc\n");
  EXPECT_EQ(h.undoManager().undoCount(), 2u);
}

TEST(EditControllerTest, LinesThatCannotBeReadAreLeftAloneAndTheOutcomeSaysSo) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("d\nc\nb\na\n"), probe));
  // The failure begins inside the selected 8 bytes. The transform needs all of the lines, so it
  // gives up as a whole and does not sort the part it could read.
  probe->failFrom = 5;
  h.place({Selection{0, 8}});
  const LineTransformOutcome outcome = h.controller->sortSelectedLines();
  EXPECT_EQ(outcome.status, LineTransformOutcome::Status::unreadable);
  EXPECT_EQ(outcome.message, EditController::kUnreadableLinesMessage);
  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::unreadable);
  EXPECT_EQ(h.undoManager().undoCount(), 0u);
  EXPECT_TRUE(h.notices.empty());
  probe->failFrom = INT64_MAX;
  EXPECT_EQ(h.text(), "d\nc\nb\na\n");
}

TEST(EditControllerTest, UndoingALargeLineTransformPutsThePiecesBackUnread) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("c\nb\na\n"), probe));
  h.controller->undo->copyLimit = 2;  // every block counts as large
  h.place({Selection{0, 6}});
  ASSERT_EQ(h.controller->sortSelectedLines().status, LineTransformOutcome::Status::changed);
  EXPECT_EQ(h.text(), "a\nb\nc\n");
  probe->bytesRead = 0;
  h.undoManager().undo();
  // The original 6 bytes were kept as pieces, so undo only puts the references back. The check
  // stands before h.text() for the sake of the counter.
  EXPECT_EQ(probe->bytesRead, 0);
  EXPECT_EQ(h.text(), "c\nb\na\n");
  h.undoManager().redo();
  EXPECT_EQ(h.text(), "a\nb\nc\n");
}

TEST(EditControllerTest, UndoAndRedoLeaveNoCaretOutsideTheDocument) {
  ControllerHarness h("xy");
  h.place({Selection::caret(2)});
  h.controller->insertText("ab ab", false, "Paste");
  h.controller->select({5, 7});
  // There is no "ab" after 5 to 7, so the search wraps round to the one at 2 to 4 and gives two
  // selections.
  h.controller->addNextOccurrence();
  ASSERT_EQ(h.selections(), (std::vector<Selection>{Selection{2, 4}, Selection{5, 7}}));
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "xy");
  // The undo shortens the document to 2 bytes. Neither selection fits any more, and what remains
  // is one caret at the end. A leftover duplicate there would show below, where "z" must be
  // inserted once only.
  EXPECT_EQ(h.selections(), std::vector<Selection>{Selection::caret(2)});
  h.controller->insertText("z", true, "Typing");
  EXPECT_EQ(h.text(), "xyz");

  // Extra carets that still fit keep their place.
  h.controller->insertText("abc", false, "Paste");
  h.controller->setSelections({Selection::caret(1), Selection::caret(6)});
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "xyz");
  // The primary caret returns to 3, where it stood before the paste, and the extra caret at 1 is
  // kept because it still lies within "xyz".
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(1), Selection::caret(3)}));
}

TEST(EditControllerTest, ReplaceBytesWithTheBytesAlreadyThereRecordsNothing) {
  ControllerHarness h(std::string(40, 'q'));
  h.controller->undo->copyLimit = 8;  // the range below is held by reference and compared unread
  h.place({Selection::caret(1)});
  EXPECT_EQ(h.controller->replaceBytes({3, 3}, Bytes{}, "Replace Bytes"), 1);
  EXPECT_EQ(h.controller->replaceBytes({2, 5}, toBytes("qqq"), "Replace Bytes"), 1);
  // The content comes from the buffer itself and, at 40 bytes, is over the copy limit of 8. The
  // equality must be noticed for such referenced content too, or the document would become dirty
  // without any difference.
  EXPECT_EQ(h.controller->replaceBytes({0, 40}, h.buffer->content({0, 40}), "Replace Bytes"), 1);
  EXPECT_FALSE(h.undoManager().canUndo());
  EXPECT_FALSE(h.controller->undo->isDirty());
  EXPECT_EQ(h.controller->undo->revision(), 0);
  EXPECT_TRUE(h.notices.empty());
}

TEST(EditControllerTest, LineTransformsRefuseMoreLinesThanTheLimitBeforeReadingThem) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  ControllerHarness h(quarn::test::openProbed(toBytes("d\nc\nb\na\n"), probe));
  // One byte less than the selection. The refusal depends on the size alone and so comes before
  // any read; the second half shows that a block of exactly the limit is accepted.
  h.controller->lineTransformLimit = 7;
  h.place({Selection{0, 8}});
  const LineTransformOutcome refused = h.controller->sortSelectedLines();
  EXPECT_EQ(refused.status, LineTransformOutcome::Status::tooLarge);
  EXPECT_EQ(refused.message,
            "The selected lines are 8 bytes. Quarn sorts lines and removes duplicates in at most 7 "
            "bytes of lines.");
  EXPECT_EQ(h.controller->removeDuplicateLines().status, LineTransformOutcome::Status::tooLarge);
  EXPECT_EQ(probe->bytesRead, 0);
  EXPECT_TRUE(h.notices.empty());

  h.controller->lineTransformLimit = 8;
  EXPECT_EQ(h.controller->sortSelectedLines().status, LineTransformOutcome::Status::changed);
  EXPECT_EQ(h.text(), "a\nb\nc\nd\n");

  EXPECT_EQ(EditController::kMaxLineTransformBytes, 268'435'456);
  // Sizes are shown in decimal megabytes: 268,435,456 bytes divided by 1,000,000 and rounded to
  // one digit gives 268.4.
  EXPECT_EQ(EditController::tooManyLinesMessage(300'000'000, EditController::kMaxLineTransformBytes),
            "The selected lines are 300 MB. Quarn sorts lines and removes duplicates in at most 268.4 MB of lines.");
}

TEST(EditControllerTest, ALineTransformThatRunsOutOfMemoryLeavesTheLinesAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's operator new ends the process when memory runs out instead of throwing "
                  "std::bad_alloc, so the refusal cannot happen in its build";
#endif
  // 8 MB of short lines, sorted in a child whose address space has room for a quarter of them
  // beyond what it already uses: far less than sorting them takes.
  std::string text;
  // Multiplying by 7919 and keeping the last five digits scatters the numbers, so the lines do not
  // arrive sorted.
  for (int64_t i = 0; text.size() < (size_t(8) << 20); ++i) text += std::to_string((i * 7919) % 100000) + "\n";
  const int64_t size = int64_t(text.size());
  ControllerHarness h(text);
  h.place({Selection{0, size}});
  // The limit would hold for the rest of the process, so it is set in a child only. The text and
  // the harness are built before that, and an empty result means the child ended without giving an
  // answer.
  const std::optional<std::string> result = quarn::test::runInChild([&] {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    // The first number in statm is the size of the address space in pages. RLIMIT_AS counts bytes
    // and includes what is already mapped, so the present size has to be added to the 2 MB of
    // headroom.
    const rlim_t room = rlim_t(pages * uint64_t(::sysconf(_SC_PAGESIZE)) + uint64_t(size) / 4);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
    const LineTransformOutcome outcome = h.controller->sortSelectedLines();
    if (outcome.status != LineTransformOutcome::Status::outOfMemory) return std::string("not refused");
    return outcome.message;
  });
  ASSERT_TRUE(result) << "the child ended";
  EXPECT_EQ(*result, EditController::kOutOfMemoryLinesMessage);
  EXPECT_EQ(h.text(), text);
}

TEST(EditControllerTest, HistoryThatCannotBeReplayedAfterASaveIsDroppedWithANotice) {
  struct Case {
    const char* what;
    std::function<void(EditController&)> edit;
  } cases[] = {
      {"a deletion",
       [](EditController& c) {
         c.select({0, 5000}), c.deleteSelection("Delete");
       }},
      {"a batch",
       [](EditController& c) {
         c.replace({0, 5000}, "kept", "Replace");
       }},
  };
  // The deletion and the batch are separate cases because they are recorded in different forms.
  // Both remove 5000 bytes, more than the limit of 1000, so their history depends on the provider
  // that the rebaseline replaces.
  for (const Case& c : cases) {
    ControllerHarness h(std::string(5000, 'x'));
    h.controller->undo->copyLimit = 1000;  // the removed text is held by reference to the file
    std::vector<std::string> notices;
    h.controller->undo->onNotice = [&](const std::string& notice) { notices.push_back(notice); };
    c.edit(*h.controller);
    // Saved: the document now reads a new file, and the pieces of the old one are gone.
    const std::string saved = h.text();
    h.buffer->rebaseline(std::make_shared<InMemoryContentProvider>(toBytes(saved)));
    ASSERT_TRUE(quarn::test::waitForIndex(*h.buffer));
    h.controller->undo->markSaved();

    h.undoManager().undo();
    // The undo cannot be carried out, so it must leave the saved text alone, empty the history and
    // report this exactly once.
    EXPECT_EQ(h.text(), saved) << c.what;
    EXPECT_FALSE(h.undoManager().canUndo()) << c.what;
    EXPECT_EQ(notices, std::vector<std::string>{UndoCoordinator::kHistoryDroppedNotice}) << c.what;
  }
}

namespace {

// Every occurrence of `what` in the text, as ranges.
std::vector<ByteRange> occurrences(const std::string& text, const std::string& what) {
  // The ranges come out ascending and without overlaps, as each search resumes behind the last
  // match. The searched text must not be empty, or the search would find the same place again
  // without end.
  std::vector<ByteRange> ranges;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ranges.push_back({int64_t(at), int64_t(at + what.size())});
  }
  return ranges;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  // Resuming behind the inserted text keeps a replacement from being searched again. This simple
  // version supplies the expected text for the controller's result.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Runs a Replace All off the interface thread to its end and answers what its completion said.
std::optional<int64_t> replaceAllOffThread(ControllerHarness& h, std::vector<ByteRange> ranges,
                                           const std::string& with, std::vector<int64_t>* progress = nullptr) {
  // The outer optional tells whether the completion has run, the inner one what it reported, where
  // nullopt means that nothing was replaced. Both must be told apart, or a cancelled run would
  // look like one still under way.
  std::optional<std::optional<int64_t>> result;
  h.controller->replaceAllOffThread(
      std::move(ranges), with, "Replace All",
      [progress](int64_t done) {
        if (progress) progress->push_back(done);
      },
      [&](std::optional<int64_t> replaced) { result = replaced; });
  // The completion writes to a local variable of this function, so the function waits for it here.
  // If it does not arrive within 60 seconds the test fails and the caller gets nullopt.
  EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
  return result.value_or(std::nullopt);
}

}  // namespace

TEST(EditControllerTest, ReplaceAllOffTheInterfaceThreadIsSmallAndOneUndoStep) {
  std::string dense;
  for (int i = 0; i < 25'000; ++i) dense += "id" + std::to_string(i) + ",a,b,c\n";  // 100,000 commas
  std::string sparse;
  for (int i = 0; i < 1'000; ++i) sparse += std::string(200, 'x') + "," + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::string find;
    std::string with;
    std::string editFirst;      // typed at the start before the replacement, when not empty
    int64_t maxPieces;          // in the document after it
    int64_t maxAddedPerMatch;   // bytes the add buffer grows by, a match
  };
  const Case cases[] = {
      {"100,000 close matches", dense, ",", ";", "", 2, 12},
      {"a longer replacement", dense, ",", " | ", "", 2, 14},
      {"an empty replacement", dense, ",", "", "", 2, 11},
      {"matches far apart", sparse, ",", ";", "", 2 * 1'000 + 1, 12},
      {"an edited document", dense, "a,b", "B", "typed\n", 2, 12},
      {"matches at both ends and side by side", ",,x,,", ",", "--", "", 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControllerHarness h(c.text);
    std::string before = c.text;
    if (!c.editFirst.empty()) {
      h.controller->insertText(c.editFirst, false, "Typing");
      before = c.editFirst + c.text;
    }
    const size_t stepsBefore = h.undoManager().undoCount();
    const std::vector<ByteRange> ranges = occurrences(before, c.find);
    // The text typed first already lies in the add buffer, so its size is taken off below and only
    // the growth caused by the replacement is measured.
    const int64_t addBefore = h.buffer->pieceTree().byteCount() > 0 ? int64_t(c.editFirst.size()) : 0;
    std::vector<int64_t> progress;
    ASSERT_EQ(replaceAllOffThread(h, ranges, c.with, &progress), int64_t(ranges.size()));
    const std::string after = replaced(before, c.find, c.with);
    EXPECT_EQ(h.text(), after);
    EXPECT_FALSE(h.buffer->check());
    // What the replacement added: pieces where matches are far apart, bytes where they are close.
    EXPECT_LE(h.buffer->pieceTree().pieceCount(), c.maxPieces + (c.editFirst.empty() ? 0 : 2));
    int64_t added = 0;
    for (const Piece& piece : h.buffer->pieceTree().pieces()) {
      if (piece.source == BufferSource::add) added += piece.length;
    }
    EXPECT_LE(added - addBefore, c.maxAddedPerMatch * int64_t(ranges.size()));
    // The comma cases on the dense text reach this bound with 75,000 matches, three on each of
    // 25,000 lines. The smaller cases may finish without reporting.
    if (ranges.size() >= 65'536) {
      EXPECT_FALSE(progress.empty()) << "progress is reported";
    }
    // The caret after the last replacement.
    const int64_t shift = (int64_t(c.with.size()) - int64_t(c.find.size())) * int64_t(ranges.size() - 1);
    EXPECT_EQ(h.primary(), Selection::caret(ranges.back().lower + shift + int64_t(c.with.size())));

    // One step, undone and redone whole.
    EXPECT_EQ(h.undoManager().undoCount(), stepsBefore + 1);
    EXPECT_EQ(h.undoManager().undoActionName(), "Replace All");
    h.undoManager().undo();
    EXPECT_EQ(h.text(), before);
    h.undoManager().redo();
    EXPECT_EQ(h.text(), after);
    // Undoing a second time shows that the redo left a step that can be taken back just like the
    // first.
    h.undoManager().undo();
    EXPECT_EQ(h.text(), before);
  }
}

TEST(EditControllerTest, AnOffThreadReplaceAllCancelledOrOvertakenChangesNothing) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "a,b\n";
  // Cancelled at once.
  {
    ControllerHarness h(text);
    std::optional<std::optional<int64_t>> result;
    auto running = h.controller->replaceAllOffThread(occurrences(text, ","), ";", "Replace All", nullptr,
                                                     [&](std::optional<int64_t> replaced) { result = replaced; });
    // Cancelling does not silence the completion: it still runs, with nullopt, so a caller can
    // always tell that the work is over.
    running->cancel();
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(h.text(), text);
    EXPECT_FALSE(h.undoManager().canUndo());
  }
  // Typing while the new document is built: the replacement no longer fits the document.
  {
    ControllerHarness h(text);
    std::optional<std::optional<int64_t>> result;
    h.controller->replaceAllOffThread(occurrences(text, ","), ";", "Replace All", nullptr,
                                      [&](std::optional<int64_t> replaced) { result = replaced; });
    // The ranges were found in the text without the "x" and would now be one byte off. The result
    // is given up as a whole, and the typed letter remains as the only undo step.
    h.controller->insertText("x", true, "Typing");
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(h.text(), "x" + text);
    EXPECT_EQ(h.undoManager().undoCount(), 1u);
  }
}
