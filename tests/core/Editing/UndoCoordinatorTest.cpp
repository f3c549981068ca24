/*
 * Checks the undo steps recorded for edits to a piece table buffer: how runs of typing and
 * deleting join into one step, how the saved state is followed through undo and redo, and whether
 * removed bytes are copied or held by their pieces. Document stands in for the edit controller: it
 * captures the bytes about to go, changes the buffer, then records the step with the selections
 * before and after. Undo and redo change the buffer through the coordinator and report to the
 * recording host. They don't touch the selection in Document, so a test that edits after an undo
 * sets it by hand.
 */
#include "Editing/UndoCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "Model/ProgressiveByteSource.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ReadProbe;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

// Holds the selection and the edit of each replay at the same index. Edits made through Document
// are recorded without a call to the host, so after three keystrokes and one undo there is one
// entry.
struct RecordingHost final : EditReplayHost {
  void replayDidApply(Selection selection, const BufferEdit& edit) override {
    selections.push_back(selection);
    edits.push_back(edit);
  }
  std::vector<Selection> selections;
  std::vector<BufferEdit> edits;
};

// A host's file as the document sees it: its bytes count as still to come while `pending` is set,
// and the reads made on the test's own thread are counted.
class HostLikeProvider final : public ContentProvider, public ProgressiveByteSource {
 public:
  explicit HostLikeProvider(Bytes data) : data_(std::move(data)) {}
  uint64_t byteCount() const override { return data_.size(); }
  Bytes bytes(UByteRange in) override {
    // The thread is compared with the one that constructed the provider, so the provider has to be
    // made on the test's own thread.
    if (std::this_thread::get_id() == testThread) ++readsOnTestThread;
    // A range reaching past the end is cut to the data, and one that starts at or after the end
    // gives no bytes.
    const uint64_t upper = std::min<uint64_t>(in.upper, data_.size());
    if (in.lower >= upper) return {};
    return Bytes(data_.begin() + int64_t(in.lower), data_.begin() + int64_t(upper));
  }
  std::string storageDescription() override { return "Host-like"; }
  std::vector<ByteRange> pendingRanges(ByteRange in) override {
    // The whole range asked for counts as missing, yet bytes() still answers at once. A test can
    // thus see which thread reads without having to block on data.
    return pending && !in.isEmpty() ? std::vector<ByteRange>{in} : std::vector<ByteRange>{};
  }
  void warm(ByteRange) override {}
  std::function<void()> onReady() const override { return ready_; }
  void setOnReady(std::function<void()> callback) override { ready_ = std::move(callback); }

  const std::thread::id testThread = std::this_thread::get_id();
  // Both this flag and the counter are atomic because the later copies run on another thread than
  // the one that sets and checks them.
  std::atomic<bool> pending{false};
  std::atomic<int> readsOnTestThread{0};

 private:
  Bytes data_;
  std::function<void()> ready_;
};

// Edits the way the edit controller does: change the buffer first, then record what was done.
struct Document {
  explicit Document(std::string_view text) : Document(quarn::test::openIndexed(text)) {}
  explicit Document(std::shared_ptr<PieceTableBuffer> opened)
      : buffer(std::move(opened)), undo(buffer), host(std::make_shared<RecordingHost>()) {
    undo.host = host;
  }

  std::string text() const { return quarn::test::contentOf(*buffer); }

  // Coalescing is asked for the way the edit controller asks: for typing that replaced nothing.
  void type(std::string_view text, bool typing = true) {
    const ByteRange replaced = selection.range();
    const bool coalescing = typing && replaced.isEmpty();
    // The capture has to come before the deletion, while the buffer still holds the bytes.
    ByteContent removed = undo.capture(replaced);
    buffer->deleteRange(replaced);
    buffer->insert(text, replaced.lower);
    const Selection before = selection;
    selection = Selection::caret(replaced.lower + int64_t(text.size()));
    // The recorded range is where the new text stands now: typing "a" at 1 records 1 to 2, with
    // the replaced bytes beside it.
    undo.recordInsert(EditRecord{{replaced.lower, selection.head}, removed, before, selection, "Typing"}, coalescing);
  }
  // Removes a single byte, so the caret must be at 1 or higher and just after a one-byte
  // character. The range recorded is the one the byte had before it went, unlike an insertion's,
  // which is measured afterwards.
  void backspace() {
    const int64_t c = selection.head;
    ByteContent removed = undo.capture({c - 1, c});
    buffer->deleteRange({c - 1, c});
    const Selection before = selection;
    selection = Selection::caret(c - 1);
    undo.recordDeleteBackward(EditRecord{{c - 1, c}, removed, before, selection, "Delete"});
  }
  void forwardDelete() {
    const int64_t c = selection.head;
    ByteContent removed = undo.capture({c, c + 1});
    buffer->deleteRange({c, c + 1});
    // The caret doesn't move, so one selection serves as both the state before and the state
    // after.
    undo.recordDeleteForward(EditRecord{{c, c + 1}, removed, selection, selection, "Delete"});
  }
  void deleteSelection() {
    const ByteRange range = selection.range();
    ByteContent removed = undo.capture(range);
    buffer->deleteRange(range);
    const Selection before = selection;
    selection = Selection::caret(range.lower);
    undo.recordDeleteSelection(EditRecord{range, removed, before, selection, "Delete"});
  }
  // Ends the open run as a caret move does in use. Tests that assign the selection directly skip
  // this, and leave the coordinator to notice that the next edit doesn't continue the run.
  void moveTo(Selection s) {
    selection = s;
    undo.endOpenRun();
  }

  // Declared before the coordinator because members are initialized in this order and the
  // coordinator is built from the buffer.
  std::shared_ptr<PieceTableBuffer> buffer;
  UndoCoordinator undo;
  std::shared_ptr<RecordingHost> host;
  Selection selection;
};

}  // namespace

TEST(UndoCoordinatorTest, NewCoordinatorIsClean) {
  Document doc("");
  EXPECT_FALSE(doc.undo.isDirty());
  EXPECT_EQ(doc.undo.changeCount(), 0);
  EXPECT_EQ(doc.undo.savedChangeCount(), 0);
  EXPECT_EQ(doc.undo.revision(), 0);
}

TEST(UndoCoordinatorTest, TypingRunIsOneStepThatUndoesWhole) {
  Document doc("xy");
  doc.selection = Selection::caret(1);
  doc.type("a");
  doc.type("b");
  doc.type("c");
  EXPECT_EQ(doc.text(), "xabcy");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 1u);
  EXPECT_EQ(doc.undo.undoManager->undoActionName(), "Typing");
  // The change count goes by steps and the revision by states, so three joined keystrokes make one
  // change but three revisions.
  EXPECT_EQ(doc.undo.changeCount(), 1);
  EXPECT_EQ(doc.undo.revision(), 3);  // every keystroke stamps a new state
  EXPECT_TRUE(doc.undo.isDirty());

  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "xy");
  EXPECT_EQ(doc.undo.changeCount(), 0);
  // Undoing stamps a new revision instead of returning to an old one. The change count does go
  // back, and at the saved count the document is no longer dirty.
  EXPECT_EQ(doc.undo.revision(), 4);
  EXPECT_FALSE(doc.undo.isDirty());
  ASSERT_EQ(doc.host->selections.size(), 1u);
  EXPECT_EQ(doc.host->selections[0], Selection::caret(1));
  // The range is measured in the text as it was just before the replay: the undo takes "abc" out
  // of 1 to 4, and the redo below puts it in at the empty range 1 to 1.
  EXPECT_EQ(doc.host->edits[0], (BufferEdit{{1, 4}, BufferEdit::bytes(toBytes("abc"), Bytes{})}));

  doc.undo.undoManager->redo();
  EXPECT_EQ(doc.text(), "xabcy");
  EXPECT_EQ(doc.host->selections.back(), Selection::caret(4));
  EXPECT_EQ(doc.host->edits.back(), (BufferEdit{{1, 1}, BufferEdit::bytes(Bytes{}, toBytes("abc"))}));
  EXPECT_EQ(doc.undo.changeCount(), 1);
}

TEST(UndoCoordinatorTest, WhatEndsATypingRun) {
  struct Case {
    const char* name;
    std::function<void(Document&)> script;
    size_t steps;
  };
  // Each script starts from an empty document, and the number is how many undo steps it leaves. A
  // step that stands apart also keeps its neighbours apart: the line feed, the paste and the
  // deletion each make three steps, as the typing after them doesn't rejoin the typing before.
  const Case cases[] = {
      {"a line feed is a step of its own, even when coalescing is asked for",
       [](Document& d) {
         d.type("a");
         d.type("\n");
         d.type("b");
       },
       3},
      {"a caret move",
       [](Document& d) {
         d.type("a");
         d.moveTo(Selection::caret(1));
         d.type("b");
       },
       2},
      {"an insertion elsewhere",
       [](Document& d) {
         d.type("a");
         // No run is ended here by hand. The run reaches from 0 to 1, so an insertion at 0 doesn't
         // continue it.
         d.selection = Selection::caret(0);
         d.type("b");
       },
       2},
      {"a non-typing insertion",
       [](Document& d) {
         d.type("a");
         d.type("pasted", false);
         d.type("b");
       },
       3},
      {"a save",
       [](Document& d) {
         d.type("a");
         d.undo.markSaved();
         d.type("b");
       },
       2},
      {"a deletion",
       [](Document& d) {
         d.type("ab");
         d.backspace();
         d.type("c");
       },
       3},
  };
  for (const Case& c : cases) {
    Document doc("");
    c.script(doc);
    EXPECT_EQ(doc.undo.undoManager->undoCount(), c.steps) << c.name;
  }
}

TEST(UndoCoordinatorTest, TypingOverASelectionRestoresItOnUndo) {
  Document doc("say hello there");
  // Anchor 9 and head 4 select "hello" backward; the undo must bring back that direction, not just
  // the range.
  doc.selection = Selection{9, 4};
  doc.type("x");
  EXPECT_EQ(doc.text(), "say x there");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 1u);
  // Text that replaced something isn't offered for coalescing, so it leaves no run for the next
  // key to join.
  EXPECT_FALSE(doc.undo.hasOpenRun());
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "say hello there");
  EXPECT_EQ(doc.host->selections.back(), (Selection{9, 4}));
}

TEST(UndoCoordinatorTest, DeleteRunsJoinInDocumentOrder) {
  Document doc("0123456789");
  doc.selection = Selection::caret(7);
  // The bytes go in the order 6, 5, 4, and each has to be put in front of those already held. The
  // step then holds "456", which a single insertion at 4 restores.
  doc.backspace();
  doc.backspace();
  doc.backspace();
  EXPECT_EQ(doc.text(), "0123789");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 1u);
  // With the caret at 4 these remove 7 and 8. Here the later byte belongs behind the earlier one,
  // so the step holds "78".
  doc.forwardDelete();
  doc.forwardDelete();
  EXPECT_EQ(doc.text(), "01239");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 2u);
  doc.backspace();  // after forward deletes: a new step
  EXPECT_EQ(doc.text(), "0129");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 3u);

  doc.undo.undoManager->undo();
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "0123789");
  EXPECT_EQ(doc.host->edits.back(), (BufferEdit{{4, 4}, BufferEdit::bytes(Bytes{}, toBytes("78"))}));
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "0123456789");
  EXPECT_EQ(doc.host->edits.back(), (BufferEdit{{4, 4}, BufferEdit::bytes(Bytes{}, toBytes("456"))}));
  EXPECT_EQ(doc.host->selections.back(), Selection::caret(7));
}

TEST(UndoCoordinatorTest, SelectionDeletionIsAlwaysItsOwnStep) {
  Document doc("abcdef");
  doc.selection = Selection::caret(6);
  doc.backspace();
  doc.selection = Selection{1, 3};
  doc.deleteSelection();
  // The caret is now at 1, where the selection began, so this removes the "a". It doesn't join the
  // selection's deletion although it touches it, which makes three steps with the first backspace.
  doc.backspace();
  EXPECT_EQ(doc.text(), "de");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 3u);
  doc.undo.undoManager->undo();
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "abcde");
  EXPECT_EQ(doc.host->selections.back(), (Selection{1, 3}));
}

TEST(UndoCoordinatorTest, SavedStateAndDirtiness) {
  Document doc("");
  // Passing false keeps the five letters from coalescing, so they make five steps and a change
  // count of 5.
  for (int i = 0; i < 5; ++i) doc.type(std::string(1, char('a' + i)), false);
  doc.undo.markSaved();
  EXPECT_EQ(doc.undo.savedChangeCount(), 5);
  EXPECT_FALSE(doc.undo.isDirty());

  doc.undo.undoManager->undo();
  EXPECT_TRUE(doc.undo.isDirty());
  doc.undo.undoManager->redo();
  EXPECT_FALSE(doc.undo.isDirty());  // back at the saved state

  doc.undo.undoManager->undo();
  // The undo left the text at "abcd" while the selection here still points past its end, so it is
  // moved back before typing.
  doc.selection = Selection::caret(4);
  doc.type("z");  // a new change after undoing past the save: the saved state is unreachable
  // Typing "z" brings the count to 5 again, the number that was saved, but with other text. Were
  // the saved count kept, the document would pass for unchanged; with none, no count can match.
  EXPECT_EQ(doc.undo.savedChangeCount(), std::nullopt);
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.undo.changeCount(), 4);
  EXPECT_TRUE(doc.undo.isDirty());
  // Walks the count from 4 to 3 and back up to 5, to show that reaching the old saved number by
  // redo doesn't make the document count as saved either.
  doc.undo.undoManager->undo();
  doc.undo.undoManager->redo();
  doc.undo.undoManager->redo();
  EXPECT_EQ(doc.undo.changeCount(), 5);
  EXPECT_TRUE(doc.undo.isDirty());
}

TEST(UndoCoordinatorTest, MarkDirtyHoldsUntilTheNextSave) {
  Document doc("");
  const int64_t revision = doc.undo.revision();
  doc.undo.markDirty();
  EXPECT_TRUE(doc.undo.isDirty());
  // The revision moves although no byte changed and no undo step was made.
  EXPECT_EQ(doc.undo.revision(), revision + 1);
  doc.type("a");
  doc.undo.undoManager->undo();
  // The undo returns the change count to where it began, which would otherwise mean unchanged; the
  // mark has to outweigh the count.
  EXPECT_TRUE(doc.undo.isDirty());
  doc.undo.markSaved();
  EXPECT_FALSE(doc.undo.isDirty());
}

TEST(UndoCoordinatorTest, SavingAndMarkingDirtyEndTheBuffersTypingPiece) {
  for (bool save : {true, false}) {
    Document doc("");
    doc.type("a");
    if (save)
      doc.undo.markSaved();
    else
      doc.undo.markDirty();
    // This goes straight to the buffer, past the coordinator, so it shows the state of the
    // buffer's own typing piece. If that piece were still open, the byte could be added to it and
    // there would be one span instead of two.
    doc.buffer->insert("b", 1);  // right after the typed bytes, yet a piece of its own
    EXPECT_EQ(doc.buffer->spans().size(), 2u) << save;
  }
}

TEST(UndoCoordinatorTest, UndoAndRedoAreRefusedWhileNotEditable) {
  Document doc("");
  doc.type("abc");
  doc.buffer->explicitLock = true;
  EXPECT_FALSE(doc.undo.undoManager->canUndo());
  // A refused undo must leave its step on the stack, so that it works once the lock is lifted.
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "abc");
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 1u);

  doc.buffer->explicitLock = false;
  doc.undo.undoManager->undo();
  // The lock comes back after a successful undo, so that there is a redo step to refuse.
  doc.buffer->explicitLock = true;
  EXPECT_FALSE(doc.undo.undoManager->canRedo());
  doc.undo.undoManager->redo();
  EXPECT_EQ(doc.text(), "");
  EXPECT_EQ(doc.undo.undoManager->redoCount(), 1u);

  // A direct replay is refused too and leaves no step behind.
  const int64_t revision = doc.undo.revision();
  // An insertion at 0 to 0 fits the empty text, so it is the lock that turns it away. The undo
  // count stays at zero because the one step there is waits on the redo side.
  doc.undo.replayBytes(ByteReplaceStep{{0, 0}, toBytes("q"), {}, {}, "Paste"});
  EXPECT_EQ(doc.text(), "");
  EXPECT_EQ(doc.undo.revision(), revision);
  EXPECT_EQ(doc.undo.undoManager->undoCount(), 0u);
}

TEST(UndoCoordinatorTest, ReplayBytesReplacesAndRegistersItsInverse) {
  Document doc("hello world");
  // The replay registers its inverse with the undo manager, and the open group ties that and the
  // action name into one step.
  doc.undo.undoManager->beginUndoGrouping();
  // The caret at 11 is shown after the replay, and the selection 6 to 11 is what its undo
  // restores.
  doc.undo.replayBytes(ByteReplaceStep{{6, 11}, toBytes("there"), Selection::caret(11), Selection{6, 11}, "Restore"});
  doc.undo.undoManager->setActionName("Restore");
  doc.undo.undoManager->endUndoGrouping();
  EXPECT_EQ(doc.text(), "hello there");
  EXPECT_EQ(doc.undo.changeCount(), 1);
  EXPECT_EQ(doc.host->edits.back(), (BufferEdit{{6, 11}, BufferEdit::bytes(toBytes("world"), toBytes("there"))}));
  EXPECT_EQ(doc.host->selections.back(), Selection::caret(11));

  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "hello world");
  EXPECT_EQ(doc.host->selections.back(), (Selection{6, 11}));
  EXPECT_EQ(doc.undo.undoManager->redoActionName(), "Restore");
  doc.undo.undoManager->redo();
  EXPECT_EQ(doc.text(), "hello there");
}

TEST(UndoCoordinatorTest, HugeDeletionIsKeptByReferenceAndNeverRead) {
  Bytes content(1'000'000, 'x');
  content.front() = 'A';
  content.back() = 'Z';
  auto probe = std::make_shared<ReadProbe>();
  Document doc(quarn::test::openProbed(content, probe));
  // The deletion is far larger than this limit, so its bytes are held by their pieces instead of
  // being copied.
  doc.undo.copyLimit = 1000;
  doc.selection = Selection{0, 1'000'000};
  doc.deleteSelection();
  EXPECT_EQ(doc.buffer->byteCount(), 0);

  doc.undo.undoManager->undo();
  EXPECT_EQ(probe->bytesRead, 0);  // neither the deletion nor its undo read the bytes
  ASSERT_EQ(doc.buffer->byteCount(), 1'000'000);
  EXPECT_EQ(doc.host->selections.back(), (Selection{0, 1'000'000}));
  const auto& change = std::get<BufferEdit::ByteChange>(doc.host->edits.back().payload);
  // The host is told of the restored bytes by reference as well; handing it a copy would have
  // meant reading them all.
  EXPECT_TRUE(change.newBytes.isByReference());
  EXPECT_EQ(change.newBytes.count(), 1'000'000);

  doc.undo.undoManager->redo();  // the redo takes the range by reference again
  EXPECT_EQ(doc.buffer->byteCount(), 0);
  doc.undo.undoManager->undo();
  // The probe is checked before the calls to bytes() below, which have to read from the source.
  // The markers at both ends then show that the pieces came back in the right place.
  EXPECT_EQ(probe->bytesRead, 0);
  EXPECT_EQ(doc.buffer->bytes({0, 1}), toBytes("A"));
  EXPECT_EQ(doc.buffer->bytes({999'999, 1'000'000}), toBytes("Z"));
  EXPECT_EQ(doc.buffer->check(), std::nullopt);
}

TEST(UndoCoordinatorTest, PiecesPutBackByUndoCarryTheirLinesAndBytes) {
  Document doc("line one\nline two\nline three\n");
  doc.undo.copyLimit = 0;  // everything by reference
  doc.selection = Selection::caret(9);
  // The text typed at 9 splits the original content, so the selection 3 to 24 spans the end of one
  // original piece, the typed piece and the start of another.
  doc.type("new ");
  doc.selection = Selection{3, 24};
  doc.deleteSelection();
  EXPECT_EQ(doc.text(), "linne three\n");
  doc.undo.undoManager->undo();
  EXPECT_EQ(doc.text(), "line one\nnew line two\nline three\n");
  // The deletion took two line breaks with it. The restored pieces must bring their line counts
  // along, or lines would be numbered wrongly though the text reads right.
  EXPECT_EQ(doc.buffer->lineCount(), 3);
  EXPECT_EQ(doc.buffer->lineText(1), "new line two");
  EXPECT_EQ(doc.buffer->check(), std::nullopt);
}

TEST(UndoCoordinatorTest, ContentOfAnEarlierBaselineDropsTheHistoryInsteadOfReplaying) {
  Document doc(std::string(5000, 'x'));
  doc.undo.copyLimit = 1000;
  // Five thousand bytes are over the limit of 1000, so this step refers to pieces of the first
  // content.
  doc.selection = Selection{0, 5000};
  doc.deleteSelection();
  doc.type("kept");
  // Saved and reopened: the pieces the deletion holds belong to content the document no longer has.
  doc.buffer->rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("kept")));
  // The index of the new content is built apart from this thread, so the test waits for it before
  // it undoes anything.
  ASSERT_TRUE(quarn::test::waitForIndex(*doc.buffer));

  doc.undo.undoManager->undo();  // the typing holds copied bytes: fine
  EXPECT_EQ(doc.text(), "");
  doc.undo.undoManager->undo();  // the deletion cannot be put back
  EXPECT_EQ(doc.text(), "");
  // The whole history goes, including the redo of the typing that was undone a moment ago.
  EXPECT_FALSE(doc.undo.undoManager->canUndo());
  EXPECT_FALSE(doc.undo.undoManager->canRedo());
}

// Bytes a host has not sent yet are not waited for when an edit removes them: the step holds them by
// their pieces at once, with no read on the editing thread, and copies them later on a queue of its
// own; copied, the step outlives a save (a new baseline) as a copied step does. Bytes already here
// are copied at once, as before.
TEST(UndoCoordinatorTest, RemovedBytesStillToComeFromAHostAreCopiedLaterOffTheEditingThread) {
  std::string text;
  // Each line is ten bytes long, so the text has 1000 bytes and the offsets below fall on line
  // boundaries until the first edit.
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(1000 + i) + "\n";
  auto provider = std::make_shared<HostLikeProvider>(toBytes(text));
  Document doc(quarn::test::openIndexed(provider));
  doc.selection = Selection{0, 10};
  doc.type("typed ");
  // Taken after the document is opened and first edited, as either may read on this thread; just
  // the reads of the deletion below are to be compared.
  const int readsBefore = provider->readsOnTestThread.load();

  provider->pending = true;
  doc.selection = Selection{100, 300};
  doc.deleteSelection();
  EXPECT_EQ(provider->readsOnTestThread.load(), readsBefore);
  std::promise<void> landed;
  // Asked for after the deletion, so that its copy is among those waited for. The new baseline
  // further down must not come earlier, as the step would then still hold pieces of the old
  // content.
  UndoCoordinator::afterLaterCopies([&] { landed.set_value(); });
  ASSERT_EQ(landed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  provider->pending = false;
  const int64_t size = doc.buffer->byteCount();
  // The text now has 1000 - 10 + 6 - 200 = 796 bytes, and its last five are removed with no bytes
  // pending, so they are copied during the call.
  doc.selection = Selection{size - 5, size};
  doc.deleteSelection();
  // Compared before the text is read in full below, which would raise the count by itself.
  EXPECT_GT(provider->readsOnTestThread.load(), readsBefore);
  const std::string edited = doc.text();

  // Saved and reopened: both removals are copies now, and come back.
  doc.buffer->rebaseline(std::make_shared<InMemoryContentProvider>(toBytes(edited)));
  ASSERT_TRUE(quarn::test::waitForIndex(*doc.buffer));
  doc.undo.undoManager->undo();
  doc.undo.undoManager->undo();
  // The two undos restore the last five bytes and the 200 removed before them, leaving just the
  // first replacement in place.
  EXPECT_EQ(doc.text(), "typed " + text.substr(10));
  // The step for that replacement is still there, which shows that the history wasn't dropped when
  // the baseline changed.
  EXPECT_TRUE(doc.undo.undoManager->canUndo());
}
