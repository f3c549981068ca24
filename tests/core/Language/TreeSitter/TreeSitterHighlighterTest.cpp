/*
 * Checks that a tree-sitter highlighter ends up colouring a document as a fresh parse of its text
 * would, however edits, delayed requests and background parses overlap. An edit asks a hand-driven
 * clock for a request 100 ms later; the request puts a parse on a serial queue, and the result is
 * taken up through the main queue. Tests step this chain by advancing the clock, holding the queue
 * at a gate and waiting for the parse, so the order of those calls decides which overlap is
 * exercised. Expected answers are literals, a new highlighter's answers, or one query run from the
 * root.
 */
#include "Language/TreeSitter/TreeSitterHighlighter.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Language/JSONWindowedLexer.h"
#include "Language/TreeSitter/SyntaxNodes.h"
#include "support/Gate.h"
#include "support/HighlightPrinting.h"
#include "support/HighlighterHarness.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

#ifdef __SANITIZE_ADDRESS__
// Declared by hand because heldByAllocator calls into the sanitizer's runtime; the symbol exists
// only in builds with the address sanitizer, hence the guard.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quarn {
namespace {

using namespace std::chrono_literals;
using K = HighlightKind;
using RunTime = GrammarPacks::RunTime;
using test::HighlighterHarness;
using Spans = std::vector<HighlightSpan>;

const GrammarPack& json() { return GrammarPacks::json(); }

TEST(TreeSitterHighlighterTest, KeysAndNumbersOfASmallObject) {
  HighlighterHarness h(R"({"a": 1})", json());
  ASSERT_TRUE(h.highlighter);
  // The harness is built but its clock has not moved, so no parse has been asked for and there is
  // no tree to query.
  EXPECT_TRUE(h.highlighter->spans({0, 8}).empty()) << "nothing before the first parse";
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.highlighter->spans({0, 8}), (Spans{{{1, 4}, K::key}, {{6, 7}, K::number}}));
  // A span that overlaps the range comes back whole, not clipped: the key covers bytes 1 to 4
  // although the range ends at 2.
  EXPECT_EQ(h.highlighter->spans({0, 2}), (Spans{{{1, 4}, K::key}})) << "the cursor keeps to the range";
  // Offset 3 lies inside the key, yet an empty range overlaps nothing. The next range starts at 8,
  // the length of the text, so it lies wholly past the end.
  EXPECT_TRUE(h.highlighter->spans({3, 3}).empty());
  EXPECT_TRUE(h.highlighter->spans({8, 20}).empty());
  EXPECT_EQ(h.invalidations, 1);
}

TEST(TreeSitterHighlighterTest, CreationFailsWithoutAUsableQuery) {
  test::TempDir folder;
  const auto invalid = folder.path() / "invalid.scm";
  // The parenthesis is never closed, so the file can be read but does not compile as a query.
  test::writeFile(invalid, "(pair key: @nothing");
  // A folder under the query's name: the path exists, so a check for existence alone would pass,
  // but it cannot be read as a query file.
  std::filesystem::create_directory(folder.path() / "folder.scm");
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> file;
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"unreadable", folder.path() / "folder.scm"},
                        Case{"absent file", folder.path() / "absent.scm"}, Case{"invalid", invalid}}) {
    // The locator ignores the names it is asked for and hands back this case's path, or nullopt
    // for a resource that is not found.
    ResourceLocator resources = [&](std::string_view, std::string_view) { return c.file; };
    auto reader = std::make_shared<ArrayByteReader>(Bytes{'[', ']'});
    EXPECT_EQ(TreeSitterHighlighter::make(reader, json(), {resources, test::ManualDelayQueue().scheduler()}), nullptr)
        << c.name;
  }
}

// One node captured twice by a query of the test's own, in either order.
TEST(TreeSitterHighlighterTest, OneKindPerNode) {
  test::TempDir folder;
  struct Case {
    const char* query;
    CaptureKindMap map;
    // No value means that the capture has no kind under this map and the node gets no span at all.
    std::optional<HighlightKind> expected;
  };
  // Under the data map key wins in both orders. Under the code map the capture written first wins,
  // so swapping the two patterns swaps the answer. The last row has a capture name that the map
  // gives no kind.
  const std::vector<Case> cases{
      {"(number) @string (number) @property", GrammarCatalog::dataCaptureKind, K::key},
      {"(number) @property (number) @string", GrammarCatalog::dataCaptureKind, K::key},
      {"(number) @string (number) @keyword", GrammarCatalog::codeCaptureKind, K::string},
      {"(number) @keyword (number) @string", GrammarCatalog::codeCaptureKind, K::keyword},
      {"(number) @string.special", GrammarCatalog::codeCaptureKind, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so the harness has to be built after this line to load
    // the case's own query.
    test::writeFile(folder / "test-highlights.scm", c.query);
    GrammarPack pack = json();
    pack.highlightsResource = "test-highlights";
    pack.captureKind = c.map;
    HighlighterHarness h("[42]", pack, [&](std::string_view resource, std::string_view extension) {
      return std::optional(folder.path() / (std::string(resource) + "." + std::string(extension)));
    });
    ASSERT_TRUE(h.highlighter && h.settle()) << c.query;
    Spans expected;
    // The number in "[42]" covers bytes 1 to 3. Comparing whole vectors also catches a second span
    // for the same node.
    if (c.expected) expected.push_back({{1, 3}, *c.expected});
    EXPECT_EQ(h.highlighter->spans({0, 4}), expected) << c.query;
  }
}

TEST(TreeSitterHighlighterTest, FirstParseAndBurstsOfEditsWaitForQuiet) {
  HighlighterHarness h(R"({"a": [1, 2]})", json());
  ASSERT_TRUE(h.highlighter);
  EXPECT_EQ(h.highlighter->parseQueue()->label(), "org.quarn.Quarn.treesitter");
  // One millisecond short of the 100 ms delay: nothing may have started yet, and the next
  // millisecond has to start the parse.
  h.clock.advance(99ms);
  EXPECT_FALSE(h.highlighter->isParsing());
  h.clock.advance(1ms);
  EXPECT_TRUE(h.highlighter->isParsing());
  ASSERT_TRUE(h.settle());
  const size_t ran = h.clock.ran();
  const int invalidations = h.invalidations;

  // The edits fall at 0, 20, 40, 60 and 80 ms. If the delay ran from the first edit, a parse would
  // start at 100 ms; since each edit starts the wait anew, it starts at 180 ms, and the 99 ms
  // below end at 179.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) h.clock.advance(20ms);
    h.editing.controller->select({1, 1});
    h.editing.controller->insertText(" ", true, EditActionName::kTyping);
  }
  h.clock.advance(99ms);
  // The count of jobs run is compared as well as isParsing, so a superseded request that woke up
  // and did nothing would also fail here.
  EXPECT_EQ(h.clock.ran(), ran);
  EXPECT_FALSE(h.highlighter->isParsing());
  h.clock.advance(1ms);  // 0.1 s after the last edit
  EXPECT_EQ(h.clock.ran(), ran + 1);
  EXPECT_TRUE(h.highlighter->isParsing());
  ASSERT_TRUE(h.waitForParse());
  // Five edits bring one parse and one invalidation, and with no request left waiting the burst is
  // fully dealt with.
  EXPECT_EQ(h.invalidations, invalidations + 1);
  EXPECT_EQ(h.clock.waiting(), 0u);
  EXPECT_EQ(h.answers(), test::freshAnswers(h.text(), json()));
}

// Until the reparse, the tree follows edits whose exact text is known and stays put otherwise.
TEST(TreeSitterHighlighterTest, TreeMovesWithEditsItCanDescribe) {
  enum class Form { text, validBytes, invalidBytes, pieces };
  struct Case {
    const char* name;
    Form form;
    bool moves;
  };
  const std::vector<Case> cases{
      {"text", Form::text, true},
      {"valid bytes", Form::validBytes, true},
      {"invalid bytes", Form::invalidBytes, false},
      {"pieces", Form::pieces, false},
  };
  for (const Case& c : cases) {
    HighlighterHarness h("[1, 22]", json());
    ASSERT_TRUE(h.highlighter && h.settle());
    // 0xC3 0xA9 is one two-byte character in UTF-8, while 0xC3 0xC3 is a lead byte followed by
    // another lead byte and decodes to no text. Both are two bytes long, so the forms differ in
    // what can be described and not in size.
    const Bytes added = c.form == Form::invalidBytes ? Bytes{0xC3, 0xC3} : Bytes{0xC3, 0xA9};
    // The bytes go straight into the buffer and the edit is reported by hand below, which lets the
    // test choose the payload's form. The buffer has to change first, because the pieces form
    // takes its payload from the buffer's new content.
    h.editing.buffer->insertBytes(added, 0);
    BufferEdit::Payload payload = BufferEdit::bytes({}, added);
    if (c.form == Form::text) payload = BufferEdit::text("", "\xC3\xA9");
    if (c.form == Form::pieces) payload = BufferEdit::bytes({}, h.editing.buffer->content({0, 2}));
    h.highlighter->didEdit(BufferEdit{{0, 0}, payload});
    // In "[1, 22]" the numbers cover 1 to 2 and 4 to 6. Two bytes inserted at 0 move them to 3 to
    // 4 and 6 to 8 when the tree can follow; otherwise the old offsets stay until the reparse. The
    // clock has not moved, so no new tree can be answering yet.
    const int64_t shift = c.moves ? 2 : 0;
    EXPECT_EQ(h.highlighter->spans({0, 9}),
              (Spans{{{1 + shift, 2 + shift}, K::number}, {{4 + shift, 6 + shift}, K::number}}))
        << c.name;
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.answers(), test::freshAnswers(h.text(), json())) << c.name;
  }
}

// The parse is held on its queue while a second edit comes; whatever the second edit's request
// does meanwhile, the document ends up highlighted as a fresh highlighter would.
TEST(TreeSitterHighlighterTest, EditsDuringAParseAreNeverLost) {
  struct Case {
    const char* name;
    bool requestDuringParse;  // the second edit's request reaches the parse step before the parse ends
    bool describable;
  };
  const std::vector<Case> cases{
      {"adopted before the request", false, true},
      {"request while parsing", true, true},
      {"undescribed edit", false, false},
      {"undescribed edit, request while parsing", true, false},
  };
  for (const Case& c : cases) {
    HighlighterHarness h(R"({"a": [1, 2], "b": {"c": null}})", json());
    ASSERT_TRUE(h.highlighter && h.settle());
    test::Gate gate;
    // The queue is serial, so while this job waits at the gate a parse queued after it counts as
    // under way but cannot run.
    h.highlighter->parseQueue()->async([&] { gate.pass(); });
    // Without this wait the first edit could be made before the gate's job holds the queue.
    gate.waitUntilEntered();

    h.editing.controller->select({1, 1});
    h.editing.controller->insertText("\"x\": true, ", false, EditActionName::kPaste);
    // The first edit's request fires and its parse is queued behind the gate. The second edit must
    // come after this point to fall within a parse.
    h.clock.advance(TreeSitterHighlighter::kDebounce);
    ASSERT_TRUE(h.highlighter->isParsing()) << c.name;
    if (c.describable) {
      h.editing.controller->select({1, 1});
      h.editing.controller->insertText("\"y\": [3],\n", false, EditActionName::kPaste);
    } else {
      // 0xFF can occur nowhere in UTF-8, so this insertion has no exact text that a tree edit
      // could describe.
      h.editing.controller->replaceBytes({1, 1}, Bytes{0xFF, ' '}, "Edit");
    }
    // When this is skipped, the second edit's request is still waiting on the clock as the held
    // parse ends, and settle below has to bring it on.
    if (c.requestDuringParse) h.clock.advance(TreeSitterHighlighter::kDebounce);
    gate.open();
    // This first wait covers the held parse, and settle then covers whatever the second edit still
    // needs. The comparison would mean nothing before both are done.
    ASSERT_TRUE(h.waitForParse()) << c.name;
    ASSERT_TRUE(h.settle()) << c.name;
    EXPECT_EQ(h.answers(), test::freshAnswers(h.text(), json())) << c.name;
  }
}

struct RandomEditCase {
  const char* name;
  std::string text;
  const GrammarPack& pack;
  std::string typed;                // characters typed one at a time
  std::vector<std::string> pasted;  // blocks pasted over a selection
};

// Forty rows of one shape, each ending in a comma; the closing null takes the place after the last
// comma, so the starting text is valid JSON.
std::string jsonDocument() {
  std::string text = "{\"items\": [\n";
  for (int i = 0; i < 40; ++i)
    text += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
            "\", \"tags\": [\"a\", \"b\"], \"ok\": " + (i % 2 ? "true" : "false") + "},\n";
  return text + "  null\n]}\n";
}

// Twenty classes, each with a list broken over two lines, a dictionary and a comment, so that
// random edits hit brackets, indentation and strings.
std::string pythonDocument() {
  std::string text = "import os\n\n";
  for (int i = 0; i < 20; ++i)
    text += "class C" + std::to_string(i) + ":\n    def f(self, a):\n        x = [a, 2,\n             3]\n" +
            "        return {'k': x}  # note\n\n";
  return text;
}

// Random typing, deletions, pastes and undos through the controller, with the clock moved by random
// amounts between them so that requests and parses interleave with the edits in many ways. After every
// settle the highlighter agrees with a new one over the same text.
TEST(TreeSitterHighlighterTest, RandomEditsEndAsAFreshParse) {
  // Characters to type are drawn byte by byte, so the two bytes of \xC3\xA9 can arrive singly and
  // leave half a character in the text. Unclosed pastes such as "[[[" and "'''" change how
  // everything after them parses, which makes reuse of an old tree hardest.
  const std::vector<RandomEditCase> cases{
      {"json",
       jsonDocument(),
       json(),
       "{}[],:\"0123 \ntruenl\xC3\xA9",
       {"{\"k\": [1, 2]}", ", ", "\"s\"", "\n  ", "]}", "[[[", "true, null"}},
      {"python",
       pythonDocument(),
       test::builtPack(RunTime::python),
       "abc():=[]{},'\" \n    #\xC3\xA9",
       {"def g():\n    return 1\n", "    ", "x = (1,\n 2)\n", "'''", "\n", "class D:\n"}},
  };
  for (const RandomEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    HighlighterHarness h(c.text, c.pack);
    ASSERT_TRUE(h.highlighter && h.settle());
    // A fixed seed with a plain modulo repeats the same draws on each run, so the step number in a
    // failure message is enough to find it again. A bound below 1 gives 0 without drawing, which
    // avoids a division by zero.
    std::mt19937 random(20240611);
    auto below = [&](int64_t n) { return n < 1 ? int64_t(0) : int64_t(random() % uint64_t(n)); };
    EditController& controller = *h.editing.controller;
    PieceTableBuffer& buffer = *h.editing.buffer;
    auto caretAnywhere = [&] {
      // The added 1 makes the end of the buffer a possible place; in an empty buffer the caret
      // lands at 0. Snapping keeps the caret from splitting a character.
      const int64_t at = buffer.snapToScalarBoundary(below(buffer.byteCount() + 1), false);
      controller.select({at, at});
    };
    for (int step = 1; step <= 240; ++step) {
      // Of twenty equally likely values 0 to 8 type, 9 to 12 delete, 13 to 17 paste, 18 inserts a
      // broken byte and 19 undoes. Typing moves the caret first for 0 to 2 and deletion only for
      // 9, so the other values carry on where the last edit left off, as a person's bursts do.
      const int64_t op = below(20);
      if (op < 9) {
        if (op < 3) caretAnywhere();
        controller.insertText(std::string(1, c.typed[size_t(below(int64_t(c.typed.size())))]), true,
                              EditActionName::kTyping);
      } else if (op < 13) {
        if (op == 9) caretAnywhere();
        if (op < 12) {
          controller.deleteBackward();
        } else {
          controller.deleteForward();
        }
      } else if (op < 18) {
        const int64_t from = buffer.snapToScalarBoundary(below(buffer.byteCount() + 1), false);
        // The selection is at most 39 bytes long before snapping and is capped at the buffer's
        // end. It may be empty, and the paste is then a plain insertion.
        const int64_t to = buffer.snapToScalarBoundary(std::min(buffer.byteCount(), from + below(40)), true);
        controller.select({from, to});
        controller.insertText(c.pasted[size_t(below(int64_t(c.pasted.size())))], false, EditActionName::kPaste);
      } else if (op == 18) {
        caretAnywhere();
        const int64_t at = controller.carets().primary.head;
        // A lone UTF-8 lead byte: an edit with no valid text, mixed in among edits that a tree can
        // follow.
        controller.replaceBytes({at, at}, Bytes{0xC3}, "Edit");
      } else {
        h.editing.undoManager().undo();
      }
      // The four outcomes leave the request waiting, move it less than 60 ms closer, start the
      // parse but take up only what has already arrived, or wait until the parse is done. The
      // third lets the next edit land during a parse.
      switch (below(4)) {
        case 0: break;
        case 1: h.clock.advance(std::chrono::milliseconds(below(60))); break;
        case 2:
          h.clock.advance(TreeSitterHighlighter::kDebounce);
          MainQueue::drain();
          break;
        default: h.clock.advance(TreeSitterHighlighter::kDebounce); ASSERT_TRUE(h.waitForParse());
      }
      // Comparing twelve times in 240 steps rather than after each one leaves stretches of twenty
      // edits in which stale trees and requests can pile up.
      if (step % 20 == 0) {
        ASSERT_TRUE(h.settle());
        ASSERT_EQ(h.answers(), test::freshAnswers(h.text(), c.pack)) << "after step " << step;
      }
    }
  }
}

// What the process's allocator has handed out and not taken back.
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator counts for itself (its mallinfo2 is all zeros).
int64_t heldByAllocator() { return int64_t(__sanitizer_get_current_allocated_bytes()); }
#else
// glibc counts blocks it maps directly in hblkhd and not in uordblks, so both are needed: leaving
// one out would miss part of a large tree or text.
int64_t heldByAllocator() {
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd);
}
#endif

// A parse from scratch (a reload, an edit no tree edit describes) shares no node with the tree it
// replaces. When that tree beside the parse's allowance would pass the most a parse may hold on the
// machine, the tree goes before the parse runs: when the new tree arrives the process holds one
// tree, not two, and meanwhile a document with a fallback is coloured by it. On a machine with room
// for both the old tree answers until the new one comes.
TEST(TreeSitterHighlighterTest, AParseFromScratchLetsALargeOldTreeGoFirst) {
  enum class From { reload, undescribedEdit };
  struct Case {
    const char* name;
    From from;
    int64_t mostMemoryBytes;
    bool oldTreeGoesFirst;
  };
  // The cases without room set the machine's limit to this same 128 MiB, so the allowance alone
  // uses it up and an old tree of any size is too much. 64 GiB leaves ample room for both.
  constexpr int64_t kAllowance = int64_t(128) << 20;
  const std::vector<Case> cases{
      {"reload, no room for two trees", From::reload, kAllowance, true},
      {"undescribed edit, no room for two trees", From::undescribedEdit, kAllowance, true},
      {"reload, room for two trees", From::reload, int64_t(64) << 30, false},
      {"undescribed edit, room for two trees", From::undescribedEdit, int64_t(64) << 30, false},
  };
  std::string text = "[";
  // A row is 28 bytes, so the text comes to about 420,000 bytes. The size check further down asks
  // for a tree over ten times that, some 4.2 MB, which is large beside the other allocations of a
  // parse.
  for (int i = 0; i < 15'000; ++i) text += "{\"a\": [1, 2, 3], \"b\": \"x\"},\n";
  text += "{}]\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An hour is far more than this text needs, which leaves memory as the limit under test.
    ParseLimits limits{std::chrono::hours(1), kAllowance};
    limits.mostMemoryBytes = c.mostMemoryBytes;
    // Kept outside the inner block so that the queue can still be waited on after the harness is
    // gone.
    std::shared_ptr<SerialQueue> parses;
    {
      HighlighterHarness h(text, json(), test::bundleResources(), {[limits](int64_t) { return limits; }, {}});
      ASSERT_TRUE(h.highlighter);
      parses = h.highlighter->parseQueue();
      h.highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
      ASSERT_TRUE(h.settle());
      // Folds come from the tree and not from the fallback lexer, so whether they are still
      // answered shows whether the old tree is still held. Spans could not tell, since the
      // fallback supplies them too.
      const std::vector<StructureNode> folds = h.highlighter->foldableRegions();
      ASSERT_FALSE(folds.empty());

      // What the process holds beside the tree when the new one arrives, and the new tree.
      const int64_t before = heldByAllocator();
      std::optional<std::pair<int64_t, int64_t>> grownAndTree;
      TreeSitterHighlighter::setParseObserverForTesting([&](const TreeSitterHighlighter::ParseReport& report) {
        grownAndTree = {heldByAllocator() - before, report.treeBytes};
      });
      // A shared_ptr made with a deleter runs it even for a null pointer, so this clears the
      // observer on each way out of the block, failed assertions included. It is declared after
      // the locals that the observer captures and is therefore destroyed before them.
      std::shared_ptr<void> forget(nullptr, [](void*) { TreeSitterHighlighter::setParseObserverForTesting({}); });
      if (c.from == From::reload) {
        h.highlighter->reload();
      } else {
        // Two lead bytes right after the opening bracket decode to no text, so the old tree cannot
        // follow this edit and the parse has to start from scratch.
        h.editing.buffer->insertBytes(Bytes{0xC3, 0xC3}, 1);
        h.highlighter->didEdit(BufferEdit{{1, 1}, BufferEdit::bytes({}, Bytes{0xC3, 0xC3})});
      }
      h.clock.advance(TreeSitterHighlighter::kDebounce);
      ASSERT_TRUE(h.highlighter->isParsing());
      if (c.oldTreeGoesFirst) {
        EXPECT_TRUE(h.highlighter->foldableRegions().empty()) << "the old tree is gone";
      } else if (c.from == From::reload) {
        EXPECT_EQ(h.highlighter->foldableRegions(), folds) << "the old tree answers";
      }
      // Asked while the parse is pending: the colours come from the old tree if it was kept and
      // from the fallback lexer if it was let go.
      EXPECT_FALSE(h.highlighter->spans({0, 64}).empty()) << "the document stays coloured";
      ASSERT_TRUE(h.settle());
      ASSERT_TRUE(grownAndTree);
      const auto [grown, tree] = *grownAndTree;
      ASSERT_GT(tree, int64_t(text.size()) * 10);
      // Growth is measured from a point where the old tree was already held. If that tree went
      // first, the new one replaces it and growth is near zero; if both are held, growth is about
      // one whole tree. Half a tree separates the two with a wide margin for other allocations.
      if (c.oldTreeGoesFirst) {
        EXPECT_LT(grown, tree / 2) << "the new tree took the old one's place";
      } else {
        EXPECT_GT(grown, tree / 2) << "both trees were held";
      }
      EXPECT_EQ(h.answers(), test::freshAnswers(h.text(), json()));
    }
    // The harness's trees are freed on its queue: gone before the next case measures.
    parses->sync([] {});
  }
}

TEST(TreeSitterHighlighterTest, ReleasedHighlighterIsNeverParsedFor) {
  // The last value is the control: the highlighter is kept and bytes are read, which proves that
  // the probe would notice a parse in the other two cases.
  enum class When { beforeItsRequest, withItsParseQueued, never };
  for (When when : {When::beforeItsRequest, When::withItsParseQueued, When::never}) {
    auto probe = std::make_shared<test::ReadProbe>();
    auto buffer = test::openProbed(test::toBytes(R"({"a": [1, 2]})"), probe);
    test::ManualDelayQueue clock;
    auto highlighter = TreeSitterHighlighter::make(buffer, json(), {test::bundleResources(), clock.scheduler()});
    ASSERT_TRUE(highlighter);
    std::shared_ptr<SerialQueue> queue = highlighter->parseQueue();
    test::Gate gate;
    // The gate keeps a queued parse from starting, so in the second case the highlighter is
    // released while its parse is still waiting behind this job.
    queue->async([&] { gate.pass(); });
    gate.waitUntilEntered();
    if (when == When::withItsParseQueued) {
      clock.advance(TreeSitterHighlighter::kDebounce);
      ASSERT_TRUE(highlighter->isParsing());
    }
    if (when != When::never) highlighter.reset();
    // In the first case this fires the request of a highlighter that no longer exists. In the
    // control case it queues the parse.
    clock.advance(TreeSitterHighlighter::kDebounce);
    gate.open();
    // An empty job on a serial queue returns after the jobs ahead of it have finished, and the
    // drain then runs what they posted to the main queue. Reading the probe earlier could miss a
    // late read.
    queue->sync([] {});
    MainQueue::drain();
    if (when == When::never) {
      EXPECT_GT(probe->bytesRead.load(), 0);
    } else {
      EXPECT_EQ(probe->bytesRead.load(), 0) << int(when);
    }
  }
}

TEST(TreeSitterHighlighterTest, DocumentsBeyondTreeOffsetsGetNoAnswersAndNoParse) {
  // This is the largest value of the 32-bit offsets that tree-sitter uses for positions.
  constexpr int64_t kTooLong = 4'294'967'295;
  auto reader = std::make_shared<test::StretchableReader>("{\"a\": [1,\n 2]}");
  const int64_t size = reader->count;
  test::ManualDelayQueue clock;
  auto highlighter = TreeSitterHighlighter::make(reader, json(), {test::bundleResources(), clock.scheduler()});
  ASSERT_TRUE(highlighter);
  // Fires the waiting request and then runs the main queue until the result is taken up, giving up
  // after 60 seconds.
  auto parse = [&] {
    clock.advance(TreeSitterHighlighter::kDebounce);
    return MainQueue::runUntil([&] { return !highlighter->isParsing(); }, 60s);
  };
  ASSERT_TRUE(parse());
  const Spans spans = highlighter->spans({0, size});
  const std::vector<StructureNode> folds = highlighter->foldableRegions();
  ASSERT_FALSE(spans.empty());
  // The object and the array both span the line break, so both fold. These answers are the
  // reference for the return to a parseable size.
  ASSERT_EQ(folds.size(), 2u);

  // The reader just claims a new length. Neither the edit nor the reload may put a request on the
  // clock, and the tree from the earlier parse must stop answering; offset 8 is the comma inside
  // the array, where that tree did have containers.
  reader->count = kTooLong;
  highlighter->didEdit(BufferEdit{{size, size}, BufferEdit::text("", " ")});
  EXPECT_EQ(clock.waiting(), 0u);
  highlighter->reload();
  EXPECT_EQ(clock.waiting(), 0u);
  EXPECT_TRUE(highlighter->spans({0, size}).empty());
  EXPECT_TRUE(highlighter->foldableRegions().empty());
  EXPECT_TRUE(highlighter->ancestors(8).empty());
  EXPECT_TRUE(highlighter->breadcrumb(8).empty());
  EXPECT_TRUE(highlighter->outline().empty());
  EXPECT_EQ(highlighter->containerDepth(8), 0);

  reader->count = size;
  // The edit removes what lies past the old size, so the document fits again and one request is
  // made. With the text as it was, the answers have to equal the first ones.
  highlighter->didEdit(BufferEdit{{size, kTooLong}, BufferEdit::text("", "")});
  EXPECT_EQ(clock.waiting(), 1u);
  ASSERT_TRUE(parse());
  EXPECT_EQ(highlighter->spans({0, size}), spans);
  EXPECT_EQ(highlighter->foldableRegions(), folds);

  reader->count = kTooLong;
  test::ManualDelayQueue otherClock;
  // Creation still succeeds, so a caller gets a highlighter that can start work once the document
  // shrinks.
  EXPECT_TRUE(TreeSitterHighlighter::make(reader, json(), {test::bundleResources(), otherClock.scheduler()}));
  EXPECT_EQ(otherClock.waiting(), 0u) << "a highlighter made over a document too long asks for no parse";
}

TEST(TreeSitterHighlighterTest, StructureComesFromTheCurrentTree) {
  HighlighterHarness h("{\"servers\": [\n  {\"name\": \"x\"}\n]}", json());
  ASSERT_TRUE(h.highlighter);
  // The added 1 steps over the quote to the x, inside the innermost value.
  const int64_t inName = int64_t(h.text().find("\"x\"")) + 1;
  EXPECT_TRUE(h.highlighter->breadcrumb(inName).empty());
  EXPECT_EQ(h.highlighter->containerDepth(inName), 0);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.highlighter->breadcrumb(inName),
            (std::vector<BreadcrumbSegment>{{"servers", 1}, {"[0]", 16}, {"name", 17}}));
  // The three containers are the outer object, the array and the inner object. The inner object
  // sits on one line, which is why just two regions fold below.
  EXPECT_EQ(h.highlighter->containerDepth(inName), 3);
  EXPECT_EQ(h.highlighter->foldableRegions().size(), 2u);
  EXPECT_EQ(h.highlighter->outline().size(), 1u);
}

// As deep as a document may nest and still be parsed (one level more is refused: DeepNestingTest).
TEST(TreeSitterHighlighterTest, NestedArraysAtTheDepthLimit) {
  constexpr int64_t kDepth = NestingLimits::kDefaultLevels;
  // The line break sits at offset kDepth, inside each of the arrays, and makes them span two lines
  // so that they can fold.
  HighlighterHarness h(std::string(kDepth, '[') + "\n" + std::string(kDepth, ']'), json());
  ASSERT_TRUE(h.highlighter && h.settle());
  EXPECT_TRUE(h.highlighter->spans({0, 2 * kDepth + 1}).empty());
  // The fold walk looks at 10,000 nodes: every array and its opening bracket.
  EXPECT_EQ(h.highlighter->foldableRegions().size(), 5'000u);
  EXPECT_EQ(h.highlighter->containerDepth(kDepth), kDepth);
  // One more than the depth, since the document node encloses the arrays.
  EXPECT_EQ(h.highlighter->ancestors(kDepth).size(), size_t(kDepth + 1));
  EXPECT_EQ(h.highlighter->breadcrumb(kDepth).size(), size_t(StructureProvider::kMaxBreadcrumbSegments));
  EXPECT_FALSE(h.highlighter->outline().empty());
}

// The spans of a range as one query run from the root gives them, restricted to the range.
Spans spansFromTheRoot(const GrammarPack& pack, const std::string& text, ByteRange range) {
  test::ParsedText doc(pack, text);
  std::optional<CompiledQuery> query = loadHighlightQuery(pack, test::bundleResources());
  EXPECT_TRUE(query);
  if (!query) return {};
  QueryCursorHandle cursor(ts_query_cursor_new());
  Spans spans;
  forEachColouredCapture(
      query->query.get(), cursor.get(), doc.root(), std::make_pair(uint32_t(range.lower), uint32_t(range.upper)),
      captureKinds(query->query.get(), pack.captureKind), [&](TSNode node, HighlightKind kind) {
        const ByteRange at = nodeByteRange(node);
        // A node can be captured more than once. The first kind stays unless a later capture is a
        // key, which replaces it: string then key gives key, and so does key then string. This
        // matches the rule that OneKindPerNode checks.
        auto same =
            std::find_if(spans.begin(), spans.end(), [&](const HighlightSpan& span) { return span.range == at; });
        if (same == spans.end()) {
          spans.push_back({at, kind});
        } else if (kind == K::key) {
          same->kind = K::key;
        }
      });
  return spans;
}

// Those overlapping the range, by position.
Spans overlapping(Spans spans, ByteRange range) {
  std::erase_if(spans, [&](const HighlightSpan& span) {
    return !(span.range.lower < range.upper && range.lower < span.range.upper);
  });
  std::sort(spans.begin(), spans.end(), [](const HighlightSpan& a, const HighlightSpan& b) {
    return std::tie(a.range.lower, a.range.upper) < std::tie(b.range.lower, b.range.upper);
  });
  return spans;
}

// Long lists (array elements, object members, statements, escapes in a string) make the highlighter run
// its query below them; what it finds in any range is what a run from the root finds there.
TEST(TreeSitterHighlighterTest, LongListsColourAsARunFromTheRoot) {
  std::string escaped = "\"";
  // Each round adds an escaped quote and an escaped line feed, so the one string node gets 600
  // escapes below it.
  for (int i = 0; i < 300; ++i) escaped += "a\\\"b\\n";
  escaped += "\"";
  std::string data = "{\"rows\": [\n";
  for (int i = 0; i < 300; ++i) data += "  {\"id\": " + std::to_string(i) + ", \"ok\": true, \"s\": \"x\\ty\"},\n";
  data += "  null],\n \"text\": " + escaped + ",\n \"keys\": {";
  for (int i = 0; i < 200; ++i) data += "\"k" + std::to_string(i) + "\": [false, 1.5], ";
  data += "\"end\": null}}\n";
  std::string python = "import os\n";
  for (int i = 0; i < 300; ++i) python += "x" + std::to_string(i) + " = f(" + std::to_string(i) + ", 'a')  # c\n";
  python += "def g():\n";
  // A second long list one level down, so that statements inside a function body are covered as
  // well as those at the top.
  for (int i = 0; i < 200; ++i) python += "    return None if x else True\n";
  python += "s = " + escaped + "\n";

  struct Case {
    const char* name;
    const GrammarPack& pack;
    std::string text;
  };
  for (const Case& c : {Case{"json", json(), data}, Case{"python", test::builtPack(RunTime::python), python}}) {
    HighlighterHarness h(c.text, c.pack);
    ASSERT_TRUE(h.highlighter && h.settle()) << c.name;
    std::mt19937 random(7);
    const auto size = int64_t(c.text.size());
    for (int i = 0; i < 400; ++i) {
      const int64_t lower = int64_t(random() % uint64_t(size));
      // The width is 1 to 3,000 bytes, cut at the end of the text. As lower is below the size, the
      // range is never empty.
      const ByteRange range{lower, std::min(size, lower + 1 + int64_t(random() % 3'000))};
      // Both sides are trimmed and sorted first, because a query may report captures outside the
      // range and in another order.
      ASSERT_EQ(overlapping(h.highlighter->spans(range), range),
                overlapping(spansFromTheRoot(c.pack, c.text, range), range))
          << c.name << " [" << range.lower << ", " << range.upper << ")";
    }
  }
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// A repaint asks for the same row windows of an unchanged tree: it runs no query. An edit moves the
// tree, so the next repaint queries again and sees the text as it is now.
TEST(TreeSitterHighlighterTest, ARepaintWithNothingChangedRunsNoQuery) {
  std::string text = "{\n";
  for (int i = 0; i < 50; ++i) text += "  \"k" + std::to_string(i) + "\": [" + std::to_string(i) + ", true],\n";
  text += "  \"end\": null\n}\n";
  HighlighterHarness h(text, json());
  ASSERT_TRUE(h.highlighter && h.settle());
  // Stands for one repaint: one call of spans for each of forty rows, in the same order each time.
  auto frame = [&] {
    Spans all;
    for (int64_t line = 0; line < 40; ++line) {
      const ByteRange row = h.editing.buffer->displayByteRange(line);
      Spans spans = h.highlighter->spans(row);
      all.insert(all.end(), spans.begin(), spans.end());
    }
    return all;
  };
  const Spans first = frame();
  const int64_t queries = h.highlighter->queriesRun();
  // One query per row on the first repaint. The second repaint below must leave the count there
  // and still give equal spans.
  EXPECT_EQ(queries, 40);
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(h.highlighter->queriesRun(), queries);

  // Offset 2 is the start of the second line, so the two spaces push each later row along by two
  // bytes.
  h.editing.controller->select({2, 2});
  h.editing.controller->insertText("  ", true, EditActionName::kTyping);
  const Spans moved = frame();
  // The whole set of rows is queried again, even the first row, which ends before the edit. No
  // reparse has happened yet; these spans come from the moved tree.
  EXPECT_EQ(h.highlighter->queriesRun(), queries + 40);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(frame(), [&] {
    HighlighterHarness fresh(h.text(), json());
    EXPECT_TRUE(fresh.settle());
    Spans all;
    for (int64_t line = 0; line < 40; ++line) {
      Spans spans = fresh.highlighter->spans(fresh.editing.buffer->displayByteRange(line));
      all.insert(all.end(), spans.begin(), spans.end());
    }
    return all;
  }());
  // Guards against a stale cache: the spans taken after the edit but before the reparse must
  // already have shifted.
  EXPECT_NE(moved, first);
}

}  // namespace
}  // namespace quarn
