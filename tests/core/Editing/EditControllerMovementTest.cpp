// Caret movement and the selection commands of the edit controller.
#include <gtest/gtest.h>

#include "Editing/EditController.h"
#include "support/EditingFixtures.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ControllerHarness;

// Without extending, a selection collapses to the edge on the side of the move, whichever way it
// was made: both 4..9 and 9..4 go to 9 on a move right. With extending, the anchor stays and only
// the head steps, so 4..9 becomes 4..10. A step covers a whole encoded character: the three-byte
// one after "a" takes the caret from 1 to 4.
TEST(EditControllerMovementTest, HorizontalMovesStepOverOneScalar) {
  struct Case {
    const char* text;
    Selection from;
    int direction;
    bool extend;
    Selection expected;
  };
  const Case cases[] = {
      {"abc", Selection::caret(3), 1, false, Selection::caret(3)},   // at the end
      {"abc", Selection::caret(0), -1, false, Selection::caret(0)},  // at the start
      {"a\xE2\x82\xAC", Selection::caret(1), 1, false, Selection::caret(4)},
      {"a\xE2\x82\xAC", Selection::caret(4), -1, false, Selection::caret(1)},
      {"a\r\nb", Selection::caret(3), -1, false, Selection::caret(2)},  // stops between CR and LF
      {"0123456789ab", Selection{4, 9}, -1, false, Selection::caret(4)},
      {"0123456789ab", Selection{4, 9}, 1, false, Selection::caret(9)},
      {"0123456789ab", Selection{9, 4}, 1, false, Selection::caret(9)},
      {"0123456789ab", Selection{4, 9}, 1, true, Selection{4, 10}},
      {"0123456789ab", Selection{4, 9}, -1, true, Selection{4, 8}},
      {"ab", Selection::caret(1), -1, true, Selection{1, 0}},
  };
  for (const Case& c : cases) {
    ControllerHarness h(c.text);
    h.place({c.from});
    h.controller->moveHorizontally(c.direction, c.extend);
    EXPECT_EQ(h.primary(), c.expected) << c.text << " " << c.from.anchor << "->" << c.from.head;
    // One notice comes for each move, even where the caret is already at the end of the text and
    // stays put.
    EXPECT_EQ(h.notices, std::vector<bool>{false});
  }
}

TEST(EditControllerMovementTest, VerticalMovesKeepTheDesiredColumn) {
  // Line 0 has 12 bytes, line 1 three, line 2 twenty.
  ControllerHarness h("0123456789ab\nxyz\n01234567890123456789");
  h.place({Selection::caret(10)});
  h.controller->moveVertically(1, false);
  EXPECT_EQ(h.primary(), Selection::caret(13 + 3));
  EXPECT_EQ(h.controller->desiredColumn(), 10);
  h.controller->moveVertically(1, false);
  EXPECT_EQ(h.primary(), Selection::caret(17 + 10));
  h.controller->moveVertically(1, false);  // the last line: stays, at the nearest column
  EXPECT_EQ(h.primary(), Selection::caret(17 + 10));
  h.controller->moveVertically(-1, true);
  EXPECT_EQ(h.primary(), (Selection{27, 16}));

  // A horizontal move ends the run: the next vertical move starts from the caret's own column.
  h.controller->moveHorizontally(-1, false);
  EXPECT_FALSE(h.controller->desiredColumn());
  EXPECT_EQ(h.primary(), Selection::caret(16));
  h.controller->moveVertically(-1, false);
  EXPECT_EQ(h.primary(), Selection::caret(3));
  h.controller->moveVertically(-1, false);  // line 0 stays on line 0
  EXPECT_EQ(h.primary(), Selection::caret(3));
}

TEST(EditControllerMovementTest, VerticalMovesLandOnWholeCharactersAndBeforeLineBreaks) {
  // "é" is two bytes: column 1 on line 1 falls inside it; line 2 ends in CR LF.
  ControllerHarness h("abcd\n\xC3\xA9z\nx\r\nlast");
  h.place({Selection::caret(1)});
  h.controller->moveVertically(1, false);
  EXPECT_EQ(h.primary(), Selection::caret(5));
  h.place({Selection::caret(3)});
  h.controller->moveVertically(2, false);
  EXPECT_EQ(h.primary(), Selection::caret(9 + 1));  // before the CR
}

TEST(EditControllerMovementTest, SeveralCaretsMoveTogetherAndMergeWhenTheyMeet) {
  ControllerHarness h("ab\nab\nab");
  h.place({Selection::caret(1), Selection::caret(4)});
  h.controller->moveVertically(-1, false);
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(1)}));
  EXPECT_FALSE(h.controller->desiredColumn());

  h.place({Selection::caret(0), Selection::caret(4), Selection{6, 8}});
  h.controller->moveHorizontally(1, false);
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(1), Selection::caret(5), Selection::caret(8)}));
  EXPECT_EQ(h.primary(), Selection::caret(1));
  h.controller->moveHorizontally(1, true);
  // The caret at 8 is at the end of the text and has nothing to extend over, so it remains a caret
  // beside the two new selections.
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{1, 2}, Selection{5, 6}, Selection::caret(8)}));
  EXPECT_EQ(h.notices, (std::vector<bool>{false, false}));
}

TEST(EditControllerMovementTest, MovesEndTheTypingRunAndAddedCaretsDoNot) {
  struct Case {
    void (*move)(EditController&);
    bool endsRun;
  };
  const Case cases[] = {
      {[](EditController& c) { c.moveHorizontally(1, false); }, true},
      {[](EditController& c) { c.moveVertically(-1, false); }, true},
      {[](EditController& c) {
         c.select({2, 2});
       },
       true},
      {[](EditController& c) { c.setSelections({Selection::caret(2)}); }, true},
      {[](EditController& c) { c.selectWord(1); }, true},
      {[](EditController& c) { c.selectLine(1); }, true},
      {[](EditController& c) {
         c.extendWordSelection({0, 2}, 3);
       },
       true},
      {[](EditController& c) { c.addCaretVertical(1); }, false},
      {[](EditController& c) { c.collapseToSingleCaret(); }, false},
  };
  for (const Case& c : cases) {
    ControllerHarness h("x\n");
    h.place({Selection::caret(1)});
    h.controller->insertText("a", true, "Typing");
    ASSERT_TRUE(h.controller->undo->hasOpenRun());
    c.move(*h.controller);
    EXPECT_EQ(h.controller->undo->hasOpenRun(), !c.endsRun);
  }
}

TEST(EditControllerMovementTest, SelectingWordsAndLines) {
  ControllerHarness h("alpha   beta \nsecond line\nlast ");
  struct Case {
    int64_t at;
    ByteRange word;
  };
  // A word touching the offset wins over blanks: at 5 the blank run starts but "alpha" ends, so
  // the word is taken. Only at 6, with blanks on both sides, is the run 5..8 selected.
  const Case words[] = {
      {2, {0, 5}},     // inside a word
      {5, {0, 5}},     // just after a word
      {6, {5, 8}},     // between blanks: the whole run
      {12, {8, 12}},   // after "beta": the word before the blank
      {13, {13, 14}},  // a line feed selects itself
      {-4, {0, 5}},    // clamped to the start
      {31, {31, 31}},  // at the end after a trailing space: nothing
      {99, {31, 31}},
  };
  for (const Case& c : words) {
    EXPECT_EQ(h.controller->selectWord(c.at), c.word) << c.at;
    EXPECT_EQ(h.primary(), (Selection{c.word.lower, c.word.upper})) << c.at;
  }
  // A selected line includes its line feed, so 0..14 ends where the next line starts. The last
  // line has none and ends with the text at 31.
  EXPECT_EQ(h.controller->selectLine(3), (ByteRange{0, 14}));
  EXPECT_EQ(h.controller->selectLine(20), (ByteRange{14, 26}));
  EXPECT_EQ(h.controller->selectLine(28), (ByteRange{26, 31}));
  h.controller->select({20, 99});
  EXPECT_EQ(h.primary(), (Selection{20, 31}));
}

TEST(EditControllerMovementTest, SelectingDropsExtraCaretsAndTheDesiredColumn) {
  ControllerHarness h("one two\nthree");
  h.place({Selection::caret(1), Selection::caret(9)});
  h.controller->selectWord(5);
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{4, 7}}));
  h.controller->moveVertically(1, false);
  // Makes sure a column is remembered first; otherwise the check after selectLine would pass
  // without anything having been cleared.
  ASSERT_TRUE(h.controller->desiredColumn());
  h.controller->selectLine(0);
  EXPECT_FALSE(h.controller->desiredColumn());
}

// The word first clicked stays covered in both directions. Dragging before it anchors at its end,
// 13, and dragging after it anchors at its start, 8. The cases share one controller, so a result
// must follow from the word and the offset, not from the selection left by the previous call.
TEST(EditControllerMovementTest, DraggingAfterADoubleClickExtendsByWords) {
  ControllerHarness h("one two three four");
  const ByteRange word{8, 13};  // "three"
  struct Case {
    int64_t to;
    Selection expected;
  };
  const Case cases[] = {
      {5, Selection{13, 4}},   // inside "two": to its start
      {3, Selection{13, 0}},   // just after "one": that word
      {10, Selection{8, 13}},  // inside the word itself
      {15, Selection{8, 18}},  // inside "four": to its end
      {18, Selection{8, 18}},  // just after "four"
      {0, Selection{13, 0}},
  };
  for (const Case& c : cases) {
    h.controller->extendWordSelection(word, c.to);
    EXPECT_EQ(h.primary(), c.expected) << c.to;
  }
}

TEST(EditControllerMovementTest, SetSelectionsAndCollapse) {
  ControllerHarness h("0123456789");
  h.controller->setSelections({Selection{6, 8}, Selection::caret(1), Selection{2, 4}});
  EXPECT_EQ(h.primary(), (Selection{6, 8}));  // the last in document order
  EXPECT_EQ(h.selections().size(), 3u);
  h.controller->collapseToSingleCaret();
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{6, 8}}));
  h.controller->collapseToSingleCaret();  // nothing to drop, nothing announced
  EXPECT_EQ(h.notices, (std::vector<bool>{false, false}));
}

TEST(EditControllerMovementTest, AddingCaretsAboveAndBelow) {
  // The lines start at bytes 0, 7, 10 and 17.
  ControllerHarness h("abcdef\nab\nabcdef\n");
  h.place({Selection::caret(5)});
  h.controller->addCaretVertical(1);
  EXPECT_EQ(h.primary(), Selection::caret(9));  // line 1 is two bytes long
  h.controller->addCaretVertical(1);
  EXPECT_EQ(h.primary(), Selection::caret(12));  // from the lowest caret, at its column 2
  EXPECT_EQ(h.selections().size(), 3u);
  h.controller->addCaretVertical(1);  // line 3 is the empty line after the final line feed
  EXPECT_EQ(h.primary(), Selection::caret(17));
  // Drops the notices of the additions above, so that only the two calls without effect are
  // checked.
  h.notices.clear();
  h.controller->addCaretVertical(1);   // below the last counted line: nothing
  h.controller->addCaretVertical(-1);  // from the top caret, above line 0: nothing
  EXPECT_EQ(h.selections().size(), 4u);
  EXPECT_TRUE(h.notices.empty());

  h.place({Selection::caret(12)});
  h.controller->addCaretVertical(-1);
  h.controller->addCaretVertical(-1);
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(2), Selection::caret(9), Selection::caret(12)}));
  EXPECT_EQ(h.primary(), Selection::caret(2));
  // A caret landing inside a selection merges into it.
  h.place({Selection{0, 9}});
  h.controller->addCaretVertical(-1);
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{0, 9}}));
}

TEST(EditControllerMovementTest, AddingTheNextOccurrenceWrapsOnceAndThenStops) {
  ControllerHarness h("ab ab ab");
  h.place({Selection{3, 5}});
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{3, 5}, Selection{6, 8}}));
  EXPECT_EQ(h.primary(), (Selection{6, 8}));
  // Nothing follows byte 8, so the search goes on from the start of the text and finds 0..2. It
  // becomes primary although it is listed first.
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{0, 2}, Selection{3, 5}, Selection{6, 8}}));
  EXPECT_EQ(h.primary(), (Selection{0, 2}));
  // All three matches are taken now. The call changes nothing and sends no notice, which leaves
  // the two from before.
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.selections().size(), 3u);
  EXPECT_EQ(h.notices, (std::vector<bool>{false, false}));
}

TEST(EditControllerMovementTest, TheNextOccurrenceIsByteExact) {
  struct Case {
    const char* text;
    Selection selected;
    std::vector<Selection> expected;
  };
  // In the first case "Ab" at 3 differs in case and is passed over, while the "ab" inside "cab"
  // counts. In the second, bytes 1..3 match too but overlap 0..2, so 2..4 is added. In the last,
  // the only match is the selection itself, which is not added twice.
  const Case cases[] = {
      {"ab Ab cab", Selection{0, 2}, {Selection{0, 2}, Selection{7, 9}}},  // case and word edges ignored
      {"aaaa", Selection{0, 2}, {Selection{0, 2}, Selection{2, 4}}},       // never overlapping a taken one
      {"x\xC3\xA9 \xC3\xA9", Selection{1, 3}, {Selection{1, 3}, Selection{4, 6}}},
      {"one two", Selection{0, 3}, {Selection{0, 3}}},  // alone
  };
  for (const Case& c : cases) {
    ControllerHarness h(c.text);
    h.place({c.selected});
    h.controller->addNextOccurrence();
    EXPECT_EQ(h.selections(), c.expected) << c.text;
  }
}

TEST(EditControllerMovementTest, TheNextOccurrenceWithACaretSelectsTheWordFirst) {
  ControllerHarness h("one  two one");
  h.place({Selection::caret(6)});
  h.controller->addNextOccurrence();
  // The first call only selects the word around the caret; no other match is added yet.
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{5, 8}}));
  h.place({Selection::caret(4)});  // between two blanks
  h.controller->addNextOccurrence();
  // No word touches byte 4, so the caret stays. selectWord would take the run of blanks at such a
  // place.
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(4)}));
  h.place({Selection::caret(1), Selection::caret(9)});  // with several carets: nothing
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection::caret(1), Selection::caret(9)}));
}

TEST(EditControllerMovementTest, TheNextOccurrenceIsLookedForWithinTheSearchWindow) {
  // The second "ab" lies further than one search window beyond the first.
  const int64_t window = BufferTextScanner::Limits{}.searchWindow;
  // The second "ab" starts at window + 2. A search from byte 2 covers one window, up to window +
  // 2, and so ends just before it.
  std::string text = "ab" + std::string(size_t(window), '.') + "ab";
  ControllerHarness h(text);
  h.place({Selection{0, 2}});
  h.controller->addNextOccurrence();
  EXPECT_EQ(h.selections(), (std::vector<Selection>{Selection{0, 2}}));
  // Overwrites the last two dots, so this match ends exactly at window + 2, the last position that
  // still fits in the window.
  text[size_t(window)] = 'a';
  text[size_t(window) + 1] = 'b';
  ControllerHarness near(text);
  near.place({Selection{0, 2}});
  near.controller->addNextOccurrence();
  EXPECT_EQ(near.selections(), (std::vector<Selection>{Selection{0, 2}, Selection{window, window + 2}}));
}

TEST(EditControllerMovementTest, SelectedTextJoinsSelectionsWithLineFeeds) {
  struct Case {
    const char* text;
    std::vector<Selection> selections;
    std::string expected;
    // Counts the bytes selected in the document plus one for each joining line feed: 2 + 1 + 2 = 5
    // in the first case.
    int64_t byteCount;
  };
  // Carets add neither text nor a line feed, so two carets give an empty string. The byte FF is
  // not valid UTF-8 and turns into a three-byte replacement character, making the text 5 bytes
  // long while the count stays 3. The literals are split before "b" because it would otherwise be
  // read as another digit of the hex escape.
  const Case cases[] = {
      {"ab cd", {Selection{0, 2}, Selection{3, 5}}, "ab\ncd", 5},
      {"ab cd", {Selection{5, 3}, Selection::caret(1)}, "cd", 2},
      {"ab cd", {Selection::caret(1), Selection::caret(4)}, "", 0},
      {"a\xFF"
       "b",
       {Selection{0, 3}},
       "a\xEF\xBF\xBD"
       "b",
       3},  // replaced, but counted in bytes
  };
  for (const Case& c : cases) {
    ControllerHarness h(c.text);
    h.place(c.selections);
    EXPECT_EQ(h.controller->allSelectedText(), c.expected) << c.text;
    EXPECT_EQ(h.controller->allSelectedByteCount(), c.byteCount) << c.text;
  }
}
