/*
 * Exercises the editable piece-table buffer from opening through editing, snapshots and saving to
 * replacing its content, with the read-only buffer beside it for comparison. A buffer reads from
 * its provider and scans it for line feeds in the background; edits are dropped until that scan
 * has finished, and the first accepted one switches reading to pieces. Tests therefore wait for
 * the index before they edit, and several repeat their checks after an edit that restores the
 * content, so that both ways of reading must agree. The providers defined here hold reads back,
 * report an impossible size or withdraw their bytes on demand. Progress reports arrive through the
 * main queue, which the tests have to run themselves.
 */
#include "Model/PieceTableBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "Model/DocumentReadError.h"
#include "Model/ReadOnlyTextBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::contentOf;
using quarn::test::openIndexed;
using quarn::test::ScriptedProvider;
using quarn::test::TempDir;
using quarn::test::toBytes;
using quarn::test::toString;
using quarn::test::waitForIndex;
using quarn::test::writeFile;

namespace {

using Kind = ChangeSpan::Provenance;

// Holds back reads made off the thread that created it, from the given offset on, until opened,
// and counts the bytes that thread read.
class GatedProvider final : public ContentProvider {
 public:
  // The constructing thread becomes the owner whose reads pass, so a test has to create the
  // provider on the thread it reads from.
  explicit GatedProvider(Bytes data, uint64_t gatedFrom = 0)
      : data_(std::move(data)), gatedFrom_(gatedFrom), owner_(std::this_thread::get_id()) {}
  ~GatedProvider() override { open(); }
  uint64_t byteCount() const override { return data_.size(); }
  std::string storageDescription() override { return "Gated"; }
  Bytes bytes(UByteRange in) override {
    uint64_t lo = std::min<uint64_t>(in.lower, data_.size());
    // The upper end is first raised to the lower one, so a reversed range or one past the end
    // gives no bytes instead of a negative length.
    uint64_t hi = std::min<uint64_t>(std::max(in.upper, lo), data_.size());
    // The owner must not wait: it is the thread that opens the gate later and would otherwise
    // block itself for good.
    if (std::this_thread::get_id() == owner_) {
      ownerBytes_ += hi - lo;
    } else if (in.lower >= gatedFrom_) {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [&] { return isOpen_; });
    }
    return Bytes(data_.begin() + ptrdiff_t(lo), data_.begin() + ptrdiff_t(hi));
  }
  void open() {
    std::lock_guard lock(mutex_);
    isOpen_ = true;
    // Several scan threads may be waiting, so all are woken. The flag stays set, and later reads
    // pass without waiting.
    opened_.notify_all();
  }
  uint64_t ownerBytes() const { return ownerBytes_; }

 private:
  const Bytes data_;
  const uint64_t gatedFrom_;
  const std::thread::id owner_;
  // Atomic because ownerBytes() reads it without taking the mutex.
  std::atomic<uint64_t> ownerBytes_{0};
  std::mutex mutex_;
  std::condition_variable opened_;
  // Guarded by mutex_; the wait checks it under the same lock, so an opening cannot slip in
  // unnoticed between check and sleep.
  bool isOpen_ = false;
};

// Reports a size beyond signed 64-bit offsets without holding anything.
class HugeProvider final : public ContentProvider {
 public:
  // The sum is made in unsigned arithmetic, where 2^63 fits; adding 1 to the signed maximum would
  // overflow.
  uint64_t byteCount() const override { return uint64_t(std::numeric_limits<int64_t>::max()) + 1; }
  Bytes bytes(UByteRange) override { return {}; }
  std::string storageDescription() override { return "Huge"; }
};

// Bytes in memory whose availability a test switches off.
class VanishingProvider final : public ContentProvider, public OriginalByteAvailability {
 public:
  explicit VanishingProvider(Bytes data) : inner_(std::move(data)) {}
  uint64_t byteCount() const override { return inner_.byteCount(); }
  // Bytes are still served while gone is set. Just the reported availability changes, so a test
  // can compare the content during a refusal.
  Bytes bytes(UByteRange in) override { return inner_.bytes(in); }
  std::string storageDescription() override { return "Vanishing"; }
  bool originalBytesUnavailable() override { return gone; }
  std::atomic<bool> gone{false};

 private:
  InMemoryContentProvider inner_;
};

std::vector<std::string> allLines(const TextBuffer& buffer) {
  std::vector<std::string> lines;
  // Goes by lineCount, so the empty line shown after a final line feed is not listed and an empty
  // document gives an empty list.
  for (int64_t i = 0; i < buffer.lineCount(); ++i) lines.push_back(buffer.lineText(i));
  return lines;
}

std::vector<Kind> kinds(const PieceTableBuffer& buffer) {
  std::vector<Kind> out;
  for (const ChangeSpan& span : buffer.spans()) out.push_back(span.provenance);
  return out;
}

}  // namespace

// MARK: Opening

TEST(PieceTableBufferTest, RefusesWhatItCannotOpen) {
  auto scheduler = std::make_shared<MainQueueScheduler>();
  auto small = std::make_shared<InMemoryContentProvider>(toBytes("abc"));
  struct Case {
    std::shared_ptr<ContentProvider> provider;
    int64_t chunkSize;
    std::string message;
  };
  const Case cases[] = {
      {std::make_shared<HugeProvider>(), 4096, "File is too large for this editor's byte offsets."},
      {small, 0, "Index chunk size must be positive."},
      {small, -5, "Index chunk size must be positive."},
  };
  for (const Case& c : cases) {
    try {
      // The refusal has to come out of the constructor; getting past this line means that the
      // buffer opened, and the test fails.
      PieceTableBuffer buffer(c.provider, c.chunkSize, scheduler);
      ADD_FAILURE() << "opened: " << c.message;
    } catch (const PieceTableBuffer::OpenError& error) {
      EXPECT_EQ(error.message, c.message);
      EXPECT_STREQ(error.what(), c.message.c_str());
    }
  }

  // Reports six bytes but delivers none. The probe for the mark needs the first bytes, so opening
  // fails with a read error rather than an OpenError.
  auto unreadable = std::make_shared<ScriptedProvider>(toBytes("abcdef"), [](UByteRange, Bytes) { return Bytes{}; });
  try {
    PieceTableBuffer buffer(unreadable, 4096, scheduler);
    ADD_FAILURE() << "opened an unreadable head";
  } catch (const DocumentReadError& error) {
    EXPECT_STREQ(error.what(), "Could not read the document header (byte 0).");
  }
}

// Opening reads the three bytes of the mark probe and nothing more before it returns; the rest
// of the content is read by the background index, which here is held back until the test is done
// looking at a buffer that is readable but not yet editable.
TEST(PieceTableBufferTest, OpensAtOnceAndIndexesInTheBackground) {
  // The mark stands in a literal of its own because the f of "first" is a hex digit and would be
  // drawn into the escape before it.
  std::string content =
      "\xEF\xBB\xBF"
      "first\nsecond\nthird";
  // Gated from offset 0, so no read by a scan thread returns before open().
  auto provider = std::make_shared<GatedProvider>(toBytes(content));
  PieceTableBuffer buffer(provider, 4, std::make_shared<MainQueueScheduler>());
  EXPECT_LE(provider->ownerBytes(), 3u);
  EXPECT_EQ(buffer.bomLength(), 3);
  EXPECT_EQ(buffer.byteCount(), int64_t(content.size()) - 3);
  EXPECT_FALSE(buffer.isFullyIndexed());
  EXPECT_FALSE(buffer.isEditable());
  // Document offset 0 is byte 3 of the storage. This read runs on the owner thread and so passes
  // the closed gate.
  EXPECT_EQ(toString(buffer.bytes({0, 5})), "first");

  // The three kinds of edit are dropped without an error, and none of them may leave the buffer
  // marked as dirty or edited.
  buffer.insert("x", 0);
  buffer.insertBytes(toBytes("y"), 0);
  buffer.deleteRange({0, 3});
  EXPECT_FALSE(buffer.isDirty());
  EXPECT_FALSE(buffer.isEdited());

  // Must come before the wait: with the gate closed the scan could not end.
  provider->open();
  ASSERT_TRUE(waitForIndex(buffer));
  EXPECT_TRUE(buffer.isEditable());
  EXPECT_EQ(allLines(buffer), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(contentOf(buffer), "first\nsecond\nthird");
}

// While the index runs, the last line it has counted ends where the next one starts, not at the
// end of the document.
TEST(PieceTableBufferTest, LinesOfAPartlyIndexedDocument) {
  std::string content = "ab\ncd\nef\ngh\n";
  // With chunks of 4 bytes the first two are scanned and the one from 8 is held. They contain the
  // line feeds at 2 and 5, so two lines are complete.
  auto gated = std::make_shared<GatedProvider>(toBytes(content), 8);
  PieceTableBuffer buffer(gated, 4, std::make_shared<MainQueueScheduler>());
  auto gatedFile = std::make_shared<GatedProvider>(toBytes(content), 8);
  ReadOnlyTextBuffer readOnly(gatedFile, 4, std::make_shared<MainQueueScheduler>());
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((buffer.lineCount() < 2 || readOnly.lineCount() < 2) && std::chrono::steady_clock::now() < deadline) {
    // The main queue is not run here: the line counts have to grow on their own, without progress
    // reports being delivered.
    std::this_thread::sleep_for(1ms);
  }
  for (const TextBuffer* text : {static_cast<const TextBuffer*>(&buffer), static_cast<const TextBuffer*>(&readOnly)}) {
    ASSERT_EQ(text->lineCount(), 2);
    EXPECT_FALSE(text->isFullyIndexed());
    EXPECT_EQ(text->displayByteRange(0), (ByteRange{0, 3}));
    EXPECT_EQ(text->displayByteRange(1), (ByteRange{3, 6}));
    // A line not counted yet gets an empty range at the end of the document, as a line past the
    // last one does.
    EXPECT_EQ(text->displayByteRange(2), (ByteRange{12, 12}));
    EXPECT_EQ(text->textByteRange(1), (ByteRange{3, 5}));
    EXPECT_EQ(text->lineText(1), "cd");
  }
  gated->open();
  gatedFile->open();
  ASSERT_TRUE(waitForIndex(buffer));
  EXPECT_EQ(buffer.displayByteRange(3), (ByteRange{9, 12}));
}

TEST(PieceTableBufferTest, HidesAUTF8ByteOrderMark) {
  auto marked = openIndexed(
      "\xEF\xBB\xBF"
      "ab");
  EXPECT_TRUE(marked->hasBOM());
  EXPECT_EQ(marked->bomLength(), 3);
  EXPECT_EQ(marked->byteCount(), 2);
  EXPECT_EQ(marked->byte(0), 'a');
  // The source count is that of the storage, mark included: 3 and 2 bytes.
  EXPECT_EQ(marked->sourceByteCount(), 5);
  // Save spans are storage ranges and keep the mark as a span of its own, so that saving writes it
  // back. The change spans below leave it out and give a length, then start and end in the source.
  EXPECT_EQ(marked->saveSpans(), (std::vector<SaveSpan>{SaveSpan::original({0, 3}), SaveSpan::original({3, 5})}));
  EXPECT_EQ(marked->spans(), (std::vector<ChangeSpan>{{Kind::original, 2, 3, 5}}));

  marked->insert("Z", 0);
  // The Z ends at 1, so a line feed at 2 does not continue it and becomes a second added piece,
  // taking byte 1 of the added text.
  marked->insert("\n", 2);
  EXPECT_EQ(contentOf(*marked), "Za\nb");
  EXPECT_EQ(marked->saveSpans(),
            (std::vector<SaveSpan>{SaveSpan::original({0, 3}), SaveSpan::added({0, 1}), SaveSpan::original({3, 4}),
                                   SaveSpan::added({1, 2}), SaveSpan::original({4, 5})}));
  EXPECT_EQ(allLines(*marked), (std::vector<std::string>{"Za", "b"}));
  EXPECT_EQ(marked->position(3), (TextPosition{1, 0}));
  EXPECT_EQ(marked->byteOffset(1), 3);

  // Two of the three bytes are not a mark and stay visible as content.
  auto half = openIndexed("\xEF\xBB");
  EXPECT_EQ(half->bomLength(), 0);
  EXPECT_EQ(half->byteCount(), 2);

  auto markOnly = openIndexed("\xEF\xBB\xBF");
  EXPECT_EQ(markOnly->byteCount(), 0);
  EXPECT_EQ(markOnly->lineCount(), 0);
  EXPECT_EQ(markOnly->displayLineCount(), 1);
  EXPECT_TRUE(markOnly->spans().empty());
  // With no content left to save, the mark alone must still survive a save.
  EXPECT_EQ(markOnly->saveSpans(), (std::vector<SaveSpan>{SaveSpan::original({0, 3})}));
}

TEST(PieceTableBufferTest, EmptyDocument) {
  auto buffer = openIndexed("");
  EXPECT_EQ(buffer->byteCount(), 0);
  EXPECT_EQ(buffer->lineCount(), 0);
  EXPECT_EQ(buffer->displayLineCount(), 1);
  EXPECT_EQ(buffer->lineText(0), "");
  EXPECT_EQ(buffer->byteOffset(0), 0);
  EXPECT_EQ(buffer->position(5), (TextPosition{0, 0}));
  // Lines and columns past the end are brought back to the nearest place that exists, here 0.
  EXPECT_EQ(buffer->offset(3, 3), 0);
  EXPECT_TRUE(buffer->spans().empty());
  EXPECT_TRUE(buffer->saveSpans().empty());

  // There is no original piece to split, so the added text becomes the single span.
  buffer->insert("hi", 0);
  EXPECT_EQ(buffer->spans(), (std::vector<ChangeSpan>{{Kind::added, 2, 0, 2}}));
  EXPECT_EQ(buffer->lineCount(), 1);
  EXPECT_EQ(buffer->lineText(0), "hi");
}

// MARK: When edits are refused

TEST(PieceTableBufferTest, IgnoresEditsWhileNotEditable) {
  struct Case {
    const char* name;
    std::function<void(PieceTableBuffer&, VanishingProvider&)> refuse;
    std::function<void(PieceTableBuffer&, VanishingProvider&)> allow;
  };
  const Case cases[] = {
      {"explicit lock", [](PieceTableBuffer& b, VanishingProvider&) { b.explicitLock = true; },
       [](PieceTableBuffer& b, VanishingProvider&) { b.explicitLock = false; }},
      {"permission", [](PieceTableBuffer& b, VanishingProvider&) { b.editPermission = [] { return false; }; },
       [](PieceTableBuffer& b, VanishingProvider&) { b.editPermission = [] { return true; }; }},
      {"original bytes unavailable", [](PieceTableBuffer&, VanishingProvider& p) { p.gone = true; },
       [](PieceTableBuffer&, VanishingProvider& p) { p.gone = false; }},
  };
  for (const Case& c : cases) {
    auto provider = std::make_shared<VanishingProvider>(toBytes("one\ntwo\n"));
    auto buffer = openIndexed(provider);
    // Gives "ontypede" as the first line. An edit made before the refusal shows that what is there
    // already stays as it is.
    buffer->insert("typed", 2);
    ASSERT_TRUE(buffer->isDirty()) << c.name;
    std::string before = contentOf(*buffer);
    auto spans = buffer->spans();

    c.refuse(*buffer, *provider);
    EXPECT_FALSE(buffer->isEditable()) << c.name;
    buffer->insert("x", 0);
    buffer->insertBytes(toBytes("y"), 1);
    buffer->deleteRange({0, 4});
    EXPECT_EQ(contentOf(*buffer), before) << c.name;
    EXPECT_EQ(buffer->spans(), spans) << c.name;

    c.allow(*buffer, *provider);
    EXPECT_TRUE(buffer->isEditable()) << c.name;
    // Takes "onty" off the front. The edits refused before must not show up now, neither the x and
    // y nor the earlier deletion.
    buffer->deleteRange({0, 4});
    EXPECT_EQ(contentOf(*buffer), "pede\ntwo\n") << c.name;
  }

  // Refused before the first edit, nothing changes at all.
  auto locked = openIndexed("abc");
  locked->explicitLock = true;
  // The check has to come before the switch to pieces; otherwise a refused insertion would still
  // count as the first edit.
  locked->insert("x", 0);
  EXPECT_FALSE(locked->isDirty());
  EXPECT_FALSE(locked->isEdited());
}

// A failed index leaves the document readable as far as it got and read-only for good; the owner
// hears of the failure.
TEST(PieceTableBufferTest, FailedIndexIsReadOnlyAndReported) {
  // With chunks of 3 bytes, 0 to 3 and 3 to 6 are read and the last one, ending at 9, fails. The
  // probe for the mark stays below the limit, so opening succeeds.
  auto provider = std::make_shared<ScriptedProvider>(
      toBytes("ab\ncd\nef\n"), [](UByteRange in, Bytes honest) { return in.upper > 6 ? Bytes{} : honest; });
  auto buffer = std::make_shared<PieceTableBuffer>(provider, 3, std::make_shared<MainQueueScheduler>());
  std::vector<LineIndex::Progress> reports;
  // Setting the callback after the scan has begun loses nothing, because reports wait in the main
  // queue until runUntil below runs it.
  buffer->setOnIndexProgress([&](const LineIndex::Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(MainQueue::runUntil([&] { return !reports.empty() && reports.back().failed; }, 30s));
  EXPECT_FALSE(reports.back().finished);
  EXPECT_TRUE(buffer->index()->failureMessage().has_value());
  EXPECT_FALSE(buffer->isFullyIndexed());
  EXPECT_FALSE(buffer->isEditable());
  buffer->insert("x", 0);
  EXPECT_FALSE(buffer->isDirty());
  EXPECT_EQ(buffer->lineText(0), "ab");
  // Ends exactly at 6, the last range end the provider still serves.
  EXPECT_EQ(toString(buffer->bytes({0, 6})), "ab\ncd\n");
  EXPECT_EQ(toString(buffer->bytes({0, 9})), "");  // unreadable, and no exception
  EXPECT_EQ(buffer->byte(7), std::nullopt);
}

TEST(PieceTableBufferTest, ReportsIndexProgressToLateCallbacks) {
  auto buffer = openIndexed("a\nb\nc");
  std::vector<LineIndex::Progress> reports;
  // The index has already finished, so no further step would trigger a report; the callback is
  // sent the present state instead.
  buffer->setOnIndexProgress([&](const LineIndex::Progress& p) { reports.push_back(p); });
  EXPECT_TRUE(reports.empty());  // never inside the call
  MainQueue::drain();
  ASSERT_EQ(reports.size(), 1u);
  // The c has no line feed but counts as the third line.
  EXPECT_EQ(reports[0].lineCount, 3);
  EXPECT_TRUE(reports[0].finished);
  EXPECT_FALSE(reports[0].failed);
}

// MARK: Typing runs

TEST(PieceTableBufferTest, TypingGrowsOnePiece) {
  auto buffer = openIndexed("0123456789");
  buffer->insert("x", 4);
  buffer->insert("y", 5);
  buffer->insert("z", 6);
  EXPECT_EQ(contentOf(*buffer), "0123xyz456789");
  EXPECT_EQ(kinds(*buffer), (std::vector<Kind>{Kind::original, Kind::added, Kind::original}));
  // Three bytes at 0 to 3 of the added text: each insertion began where the one before ended, so
  // the piece was lengthened instead of a new one being made.
  EXPECT_EQ(buffer->spans()[1], (ChangeSpan{Kind::added, 3, 0, 3}));

  // Reading elsewhere (a caret move the buffer never hears of) does not end the run.
  EXPECT_EQ(buffer->lineText(0), "0123xyz456789");
  buffer->insert("w", 7);
  EXPECT_EQ(buffer->spans().size(), 3u);

  buffer->endCoalescing();
  // The v directly follows the w in the document and in the added text, so a piece of its own
  // comes from the ended run alone.
  buffer->insert("v", 8);
  EXPECT_EQ(buffer->spans().size(), 4u);
  EXPECT_EQ(contentOf(*buffer), "0123xyzwv456789");
}

TEST(PieceTableBufferTest, WhatEndsATypingRun) {
  struct Case {
    const char* name;
    // Runs between the two insertions. Typing "a" leaves three pieces, 01, a and the rest, and the
    // counts below build on that.
    std::function<void(PieceTableBuffer&)> between;
    size_t pieces;  // after typing "a" at 2, the step, and "b" right after the "a"
  };
  // Where the run goes on, "b" joins "a" and the count stays 3. A deletion at 5 splits the rest
  // into 23 and 56789, making 4, and "b" in a piece of its own makes 5. The line feed joins "a"
  // but ends the run, so just "b" adds a piece.
  const Case cases[] = {
      {"nothing", [](PieceTableBuffer&) {}, 3},
      {"line feed", [](PieceTableBuffer& b) { b.insert("\n", 3); }, 4},  // the line feed still extends
      {"insertion elsewhere", [](PieceTableBuffer& b) { b.insert("q", 0); }, 5},
      {"deletion",
       [](PieceTableBuffer& b) {
         b.deleteRange({5, 6});
       },
       5},
      {"bytes", [](PieceTableBuffer& b) { b.insertBytes(toBytes("B"), 3); }, 5},
      {"end of coalescing", [](PieceTableBuffer& b) { b.endCoalescing(); }, 4},
      {"empty deletion",
       [](PieceTableBuffer& b) {
         b.deleteRange({5, 5});
       },
       3},
      {"deletion past the end",
       [](PieceTableBuffer& b) {
         b.deleteRange({50, 60});
       },
       3},
      {"empty insertion", [](PieceTableBuffer& b) { b.insert("", 0); }, 3},
  };
  for (const Case& c : cases) {
    auto buffer = openIndexed("0123456789");
    buffer->insert("a", 2);
    c.between(*buffer);
    // Looked up in the content because the step may have moved the "a": the q at the front shifts
    // it from 2 to 3.
    int64_t at = int64_t(contentOf(*buffer).find('a')) + 1;
    // In this case and the next the step put one byte right behind the "a"; typing goes on after
    // that byte.
    if (c.name == std::string("line feed")) at += 1;
    if (c.name == std::string("bytes")) at += 1;
    buffer->insert("b", at);
    EXPECT_EQ(buffer->spans().size(), c.pieces) << c.name;
    auto fault = buffer->check();
    EXPECT_FALSE(fault) << c.name << ": " << *fault;
  }
}

// The first edit switches from the provider to pieces; an insertion into the single original
// piece splits it so that the line-feed counts still add up.
TEST(PieceTableBufferTest, FirstEditSplitsTheOriginalPiece) {
  auto buffer = openIndexed("a\nb\nc\nd\n");
  EXPECT_FALSE(buffer->isEdited());
  // Offset 3 lies before the second line feed, so the pieces are "a", line feed, "b", then X, then
  // the rest with three line feeds: 1 + 0 + 3 = 4.
  buffer->insertBytes(toBytes("X"), 3);
  EXPECT_TRUE(buffer->isEdited());
  EXPECT_TRUE(buffer->isDirty());
  auto pieces = buffer->pieceTree().pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].newlineCount + pieces[1].newlineCount + pieces[2].newlineCount, 4);
  EXPECT_EQ(pieces[0].newlineCount, 1);
  EXPECT_EQ(allLines(*buffer), (std::vector<std::string>{"a", "bX", "c", "d"}));
  EXPECT_FALSE(buffer->check());
}

TEST(PieceTableBufferTest, DeletingEverythingLeavesAnEmptyDocument) {
  auto buffer = openIndexed("abc\ndef");
  buffer->insert("++", 3);
  // Both ends are cut to the document, 0 to 8, so one call clears original and added pieces alike.
  buffer->deleteRange({-10, 100});
  // Nothing may remain, not even a piece of length zero.
  EXPECT_TRUE(buffer->pieceTree().isEmpty());
  EXPECT_EQ(buffer->byteCount(), 0);
  EXPECT_EQ(buffer->lineCount(), 0);
  EXPECT_EQ(buffer->displayLineCount(), 1);
  EXPECT_EQ(buffer->lineText(0), "");
  // An offset past the end is moved to it, which is 0 here.
  buffer->insert("new", 99);
  EXPECT_EQ(contentOf(*buffer), "new");
}

// MARK: Lines

TEST(PieceTableBufferTest, LineTextDropsACarriageReturnOnlyBeforeALineFeed) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // Just one carriage return goes with the line feed, so a doubled one leaves "a" and a carriage
  // return. Bytes that are not UTF-8 become replacement characters: one each for FF and FE, but a
  // single one for a character broken off after two bytes.
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}}, {"a\r\nb\r", {"a", "b\r"}},
      {"a\r\r\n", {"a\r"}},   {"\r\n\r\n", {"", ""}},
      {"x\rb\n", {"x\rb"}},   {"bad \xFF\xFE here\n\xE2\x82", {"bad \xEF\xBF\xBD\xEF\xBF\xBD here", "\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    auto buffer = openIndexed(c.content);
    EXPECT_EQ(allLines(*buffer), c.lines) << c.content;
    // The same after an edit that leaves the content as it was: pieces must agree.
    buffer->insert("#", 0);
    // Insertion and deletion cancel out, but the buffer now reads through pieces rather than
    // straight from the provider.
    buffer->deleteRange({0, 1});
    EXPECT_EQ(allLines(*buffer), c.lines) << c.content;
  }
}

// A carriage return and its line feed in different pieces, in both orders of origin.
TEST(PieceTableBufferTest, CarriageReturnAndLineFeedSplitAcrossPieces) {
  auto lfAdded = openIndexed("one\rtwo");
  lfAdded->insert("\n", 4);
  EXPECT_EQ(allLines(*lfAdded), (std::vector<std::string>{"one", "two"}));
  // The display range takes in both line-end bytes, 3 and 4; the text range drops them although
  // they come from different sources.
  EXPECT_EQ(lfAdded->displayByteRange(0), (ByteRange{0, 5}));
  EXPECT_EQ(lfAdded->textByteRange(0), (ByteRange{0, 3}));

  auto crAdded = openIndexed("one\ntwo");
  crAdded->insert("\r", 3);
  crAdded->insert("x", 0);
  EXPECT_EQ(allLines(*crAdded), (std::vector<std::string>{"xone", "two"}));
  // The x moved everything by one: carriage return at 4, line feed at 5, second line at 6.
  EXPECT_EQ(crAdded->position(6), (TextPosition{1, 0}));
  EXPECT_EQ(crAdded->offset(0, 100), 5);  // lands on the line feed; the carriage return is a column
}

// A line longer than the text limit is cut for its text, but all of it stays readable by offset.
TEST(PieceTableBufferTest, LongLinesAreCutForTextButReachableByOffset) {
  const int64_t limit = TextBuffer::kMaxLineTextBytes;
  std::string longLine(300000, 'x');
  auto buffer = openIndexed("head\n" + longLine + "\r\ntail");
  // Compared inside EXPECT_TRUE, so a failure does not print the long strings.
  EXPECT_TRUE(buffer->lineText(1) == std::string(size_t(limit), 'x'));
  auto range = buffer->textByteRange(1);
  ASSERT_TRUE(range);
  // The range is not cut at the limit: it starts behind "head" and its line feed at 5 and spans
  // the full 300,000 bytes. The display range adds the two bytes of the line end.
  EXPECT_EQ(*range, (ByteRange{5, 300005}));
  EXPECT_EQ(toString(buffer->bytes({range->upper - 3, range->upper + 2})), "xxx\r\n");
  EXPECT_EQ(buffer->displayByteRange(1), (ByteRange{5, 300007}));

  // A cut inside a character drops the partial character instead of showing a replacement.
  std::string wide = std::string(size_t(limit - 1), 'y') + "\xE2\x82\xAC" + "end";
  // The three-byte character starts at limit - 1, so the cut keeps its first byte alone, and that
  // byte is dropped.
  auto cutInside = openIndexed(wide);
  EXPECT_TRUE(cutInside->lineText(0) == std::string(size_t(limit - 1), 'y'));
  // With the "!" added and two y removed, the character starts at limit - 2 and the cut leaves two
  // of its three bytes. The line is now also put together from several pieces.
  cutInside->insert("!", 0);
  cutInside->deleteRange({1, 3});
  EXPECT_TRUE(cutInside->lineText(0) == "!" + std::string(size_t(limit - 3), 'y'));
}

TEST(PieceTableBufferTest, OffsetsAndPositions) {
  auto buffer = openIndexed("ab\ncdef\nxyzw\n\nlast");
  // The first round reads from the provider, the second through pieces; the same numbers must come
  // out of both.
  for (bool edited : {false, true}) {
    if (edited) {
      buffer->insert("Q", 1);
      buffer->deleteRange({1, 2});
      ASSERT_TRUE(buffer->isEdited());
    }
    EXPECT_EQ(buffer->offset(2, 100), 12) << edited;  // line 2 holds 4 bytes and a line feed
    EXPECT_EQ(buffer->offset(2, 2), 10) << edited;
    EXPECT_EQ(buffer->offset(99, 0), buffer->byteCount()) << edited;
    EXPECT_EQ(buffer->offset(-3, -3), 0) << edited;
    EXPECT_EQ(buffer->offset(3, 5), 13) << edited;
    EXPECT_EQ(buffer->offset(4, 2), 16) << edited;
    // The largest line number must be limited before anything is added to it, or the sum would
    // overflow.
    EXPECT_EQ(buffer->offset(std::numeric_limits<int64_t>::max(), 0), buffer->byteCount()) << edited;
    const std::pair<int64_t, TextPosition> positions[] = {
        {-5, {0, 0}}, {0, {0, 0}},  {2, {0, 2}},  {3, {1, 0}},  {12, {2, 4}},
        {13, {3, 0}}, {14, {4, 0}}, {18, {4, 4}}, {99, {4, 4}},
    };
    for (const auto& [offset, position] : positions) EXPECT_EQ(buffer->position(offset), position) << offset;
    const int64_t starts[] = {0, 3, 8, 13, 14};
    for (int64_t line = 0; line < 5; ++line) EXPECT_EQ(buffer->byteOffset(line), starts[line]) << line;
    // A line that does not exist gives 0 here, whereas offset() above moves it to the end of the
    // document.
    EXPECT_EQ(buffer->byteOffset(5), 0);
    EXPECT_EQ(buffer->byteOffset(-1), 0);
  }
}

TEST(PieceTableBufferTest, SnapsToScalarBoundaries) {
  // The character takes bytes 1 to 4, so 2, 3 and 4 lie inside it; true snaps forward to 5, false
  // back to 1.
  auto buffer = openIndexed("a\xF0\x9F\x98\x80z");
  for (int64_t inside : {2, 3, 4}) {
    EXPECT_EQ(buffer->snapToScalarBoundary(inside, true), 5) << inside;
    EXPECT_EQ(buffer->snapToScalarBoundary(inside, false), 1) << inside;
  }
  EXPECT_EQ(buffer->snapToScalarBoundary(1, true), 1);
  EXPECT_EQ(buffer->snapToScalarBoundary(-4, true), 0);
  EXPECT_EQ(buffer->snapToScalarBoundary(40, false), 6);
  auto leading = openIndexed("\x98\x80z");
  // No first byte of a character precedes these continuation bytes, so the search backwards has to
  // stop at the start of the document.
  EXPECT_EQ(leading->snapToScalarBoundary(1, false), 0);
}

// MARK: Snapshots

TEST(PieceTableBufferTest, SnapshotsNeverChange) {
  auto buffer = openIndexed("one\ntwo\nthree\n");
  // Taken before the first edit, so it reads from the provider and must not notice that the live
  // buffer later switches to pieces.
  PieceTableBuffer unedited(PieceTableBuffer::SnapshotOf{*buffer});
  buffer->insert("1", 3);
  PieceTableBuffer typed(PieceTableBuffer::SnapshotOf{*buffer});
  EXPECT_EQ(typed.pieceTree().rootIdentity(), buffer->pieceTree().rootIdentity());  // shared, not copied
  buffer->insert("2", 4);  // extends the typed piece in the live buffer only
  buffer->insert("\nfour", buffer->byteCount());
  buffer->deleteRange({0, 2});
  // The reader keeps the state of this moment, 19 bytes; the "later" inserted next must not reach
  // it.
  auto reader = buffer->searchSnapshotReader();
  buffer->insert("later", 0);

  EXPECT_EQ(contentOf(unedited), "one\ntwo\nthree\n");
  EXPECT_EQ(unedited.lineCount(), 3);
  EXPECT_FALSE(unedited.isEdited());
  EXPECT_EQ(contentOf(typed), "one1\ntwo\nthree\n");
  EXPECT_EQ(allLines(typed), (std::vector<std::string>{"one1", "two", "three"}));
  EXPECT_EQ(typed.spans().size(), 3u);
  Bytes read(64);
  // Cuts the buffer to what was read, so that unused zero bytes do not enter the comparison.
  read.resize(size_t(reader->read(0, read)));
  EXPECT_EQ(toString(read), "e12\ntwo\nthree\n\nfour");
  EXPECT_EQ(reader->byteCount(), 19);
  EXPECT_EQ(contentOf(*buffer), "latere12\ntwo\nthree\n\nfour");
  EXPECT_FALSE(buffer->check());
  EXPECT_FALSE(typed.check());

  // A snapshot's own edits stay its own.
  typed.insert("S", 0);
  EXPECT_EQ(contentOf(typed), "Sone1\ntwo\nthree\n");
  EXPECT_EQ(contentOf(*buffer), "latere12\ntwo\nthree\n\nfour");
}

// MARK: Save plan

TEST(PieceTableBufferTest, SavePlanHoldsOriginalRangesAndAddedBytes) {
  auto buffer = openIndexed("hello world");
  // Takes out the space. The text then typed at 5 goes between the two original ranges, 0 to 5 and
  // 6 to 11, so byte 5 of the storage is in no segment.
  buffer->deleteRange({5, 6});
  buffer->insert(", ", 5);
  buffer->insert("!", buffer->byteCount());
  EXPECT_EQ(contentOf(*buffer), "hello, world!");
  auto plan = buffer->savePlan();
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0], SaveSegment::original({0, 5}));
  EXPECT_EQ(plan[1], SaveSegment::added(toBytes(", ")));
  EXPECT_EQ(plan[2], SaveSegment::original({6, 11}));
  EXPECT_EQ(plan[3], SaveSegment::added(toBytes("!")));
  uint8_t out[8] = {};
  // Offsets here count in the added text, ", !" in order of typing, and not in the document. From
  // 1 on two bytes are left although there is room for eight; from 3 on there are none.
  ASSERT_EQ(buffer->copyAddedBytes(1, out), 2);
  EXPECT_EQ(toString(Bytes(out, out + 2)), " !");
  EXPECT_EQ(buffer->copyAddedBytes(3, out), 0);
  EXPECT_EQ(toString(buffer->spanBytes(buffer->spans()[1])), ", ");
  EXPECT_EQ(toString(buffer->spanBytes(buffer->spans()[2])), "world");
}

// MARK: Rebaseline

TEST(PieceTableBufferTest, RebaselineStartsOverOnTheNewContent) {
  TempDir dir;
  writeFile(dir / "doc.txt", "old\ncontent\n");
  auto buffer = openIndexed(std::make_shared<LocalFileProvider>(dir / "doc.txt"), 3);
  std::vector<LineIndex::Progress> reports;
  buffer->setOnIndexProgress([&](const LineIndex::Progress& p) { reports.push_back(p); });
  bool permitted = true;
  buffer->editPermission = [&] { return permitted; };
  buffer->insert("new ", 0);
  ASSERT_TRUE(buffer->isDirty());

  writeFile(dir / "saved.txt",
            "\xEF\xBB\xBF"
            "new old\ncontent\n");
  buffer->rebaseline(std::make_shared<LocalFileProvider>(dir / "saved.txt"));
  // Holds at once, before the new index has finished: the new file is the saved state, so the
  // earlier edits are no longer pending.
  EXPECT_FALSE(buffer->isDirty());
  EXPECT_FALSE(buffer->isEdited());
  EXPECT_EQ(buffer->bomLength(), 3);
  EXPECT_EQ(contentOf(*buffer), "new old\ncontent\n");
  reports.clear();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !reports.empty() && reports.back().finished; }, 30s));
  EXPECT_EQ(reports.back().lineCount, 2);
  // The edits are gone from the spans: one original span of 16 bytes, behind the mark at 3 to 19
  // of the new file.
  EXPECT_EQ(buffer->spans(), (std::vector<ChangeSpan>{{Kind::original, 16, 3, 19}}));
  EXPECT_TRUE(buffer->isEditable());
  permitted = false;  // the permission survived the rebaseline
  EXPECT_FALSE(buffer->isEditable());
  permitted = true;
  buffer->insert("!", 0);
  EXPECT_EQ(buffer->saveSpans(),
            (std::vector<SaveSpan>{SaveSpan::original({0, 3}), SaveSpan::added({0, 1}), SaveSpan::original({3, 19})}));

  // Read-only until the new index has finished.
  auto slow = std::make_shared<GatedProvider>(toBytes("!new old\ncontent\n"));
  buffer->rebaseline(slow);
  EXPECT_FALSE(buffer->isEditable());
  // Without a finished index there are no change spans yet, but the save spans already cover the
  // whole new file.
  EXPECT_TRUE(buffer->spans().empty());
  EXPECT_EQ(buffer->saveSpans(), (std::vector<SaveSpan>{SaveSpan::original({0, 17})}));
  buffer->insert("x", 0);
  EXPECT_FALSE(buffer->isDirty());
  // Reading works while the scan is held back, since this thread owns the provider and passes the
  // gate.
  EXPECT_EQ(contentOf(*buffer), "!new old\ncontent\n");
  slow->open();
  ASSERT_TRUE(waitForIndex(*buffer));
  EXPECT_TRUE(buffer->isEditable());
  EXPECT_EQ(buffer->spans(), (std::vector<ChangeSpan>{{Kind::original, 17, 0, 17}}));
}

TEST(PieceTableBufferTest, FailedRebaselineChangesNothing) {
  auto buffer = openIndexed("keep\nme");
  buffer->insert("edited ", 0);
  auto spans = buffer->spans();
  auto index = buffer->index();
  // One is refused for its size, the other because its first bytes cannot be read. Both checks
  // have to pass before the buffer gives up anything of its old state.
  std::shared_ptr<ContentProvider> refused[] = {
      std::make_shared<HugeProvider>(),
      std::make_shared<ScriptedProvider>(toBytes("xyz"), [](UByteRange, Bytes) { return Bytes{}; }),
  };
  for (const auto& provider : refused) {
    EXPECT_THROW(buffer->rebaseline(provider), QuarnError);
    EXPECT_EQ(contentOf(*buffer), "edited keep\nme");
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_EQ(buffer->spans(), spans);
    // Compares the pointers: the very same index must still be in use, not a new one over the old
    // content.
    EXPECT_EQ(buffer->index(), index);
    EXPECT_TRUE(buffer->isEditable());
  }
}

// MARK: Failing providers

TEST(PieceTableBufferTest, FailingReadsGiveShorterResults) {
  // Atomic because the scan threads read it through the provider while the index is being built.
  std::atomic<bool> failing{false};
  auto provider = std::make_shared<ScriptedProvider>(
      toBytes("abc\ndef\nghi\n"), [&](UByteRange, Bytes honest) { return failing ? Bytes{} : honest; });
  auto buffer = openIndexed(provider, 4);
  buffer->insert("+", 5);
  failing = true;
  // The first piece fails, so the result is empty although the "+" at 5 could be had from memory;
  // bytes behind a gap are not moved forward.
  EXPECT_EQ(toString(buffer->bytes({0, 13})), "");
  EXPECT_EQ(buffer->byte(0), std::nullopt);
  EXPECT_EQ(buffer->byte(5), '+');  // added bytes are in memory
  EXPECT_EQ(buffer->lineText(1), "");
  EXPECT_EQ(buffer->lineCount(), 3);  // counts come from the index, not from reads
  EXPECT_EQ(buffer->position(9), (TextPosition{2, 0}));
  uint8_t out[4];
  EXPECT_EQ(buffer->read(0, out), 0);
  failing = false;
  // A failed read leaves nothing behind; the next one asks the provider again.
  EXPECT_EQ(buffer->lineText(1), "d+ef");
}

// MARK: Text buffers

TEST(PieceTableBufferTest, DisplayRangesOfLines) {
  struct Case {
    std::string content;
    std::vector<std::pair<int64_t, ByteRange>> ranges;
  };
  // A line before the first or past the last gives an empty range at the end. After a final line
  // feed, as in the second case, the empty line shown there gets 3 to 3.
  const Case cases[] = {
      {"ab\nc", {{0, {0, 3}}, {1, {3, 4}}, {2, {4, 4}}, {-1, {4, 4}}}},
      {"ab\n", {{0, {0, 3}}, {1, {3, 3}}}},
      {"", {{0, {0, 0}}, {1, {0, 0}}, {-1, {0, 0}}}},
      {"a\r\nb\r", {{0, {0, 3}}, {1, {3, 5}}}},
  };
  for (const Case& c : cases) {
    auto pieces = openIndexed(c.content);
    TempDir dir;
    writeFile(dir / "f", c.content);
    ReadOnlyTextBuffer readOnly(std::make_shared<LocalFileProvider>(dir / "f"), 2,
                                std::make_shared<MainQueueScheduler>());
    ASSERT_TRUE(MainQueue::runUntil([&] { return readOnly.isFullyIndexed(); }, 30s));
    // The piece table is read from its provider in the first pass and through pieces in the
    // second; the edits at the end of the loop make the switch.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [line, range] : c.ranges) {
        EXPECT_EQ(pieces->displayByteRange(line), range) << c.content << " line " << line << " pass " << pass;
        EXPECT_EQ(readOnly.displayByteRange(line), range) << c.content << " line " << line;
      }
      EXPECT_EQ(allLines(*pieces), allLines(readOnly)) << c.content;
      pieces->insert("#", 0);
      pieces->deleteRange({0, 1});
    }
  }
}

TEST(PieceTableBufferTest, ClosingADocumentWhileItIndexesStopsTheScanButASnapshotGoingDoesNot) {
  Bytes data(1 << 16, 'a');
  // A line feed as each tenth byte makes 6,553 full lines and leaves 6 bytes without one.
  for (size_t i = 9; i < data.size(); i += 10) data[i] = '\n';
  auto gatedProvider = [&](quarn::test::Gate& gate, std::atomic<int>& readsPastGate) {
    return std::make_shared<ScriptedProvider>(data, [&](UByteRange range, Bytes bytes) {
      // The scan threads get through the first 1,024 bytes freely and are then held, so the scan
      // is certain to be unfinished when the test goes on.
      if (range.lower >= 1024) {
        gate.pass();
        ++readsPastGate;
      }
      return bytes;
    });
  };

  quarn::test::Gate gate;
  std::atomic<int> readsPastGate{0};
  std::shared_ptr<ContentProvider> provider = gatedProvider(gate, readsPastGate);
  // Watches the provider without keeping it alive. The pointer above is moved into the buffer, so
  // the provider goes when buffer and scan have let go of it.
  std::weak_ptr<ContentProvider> released = provider;
  auto buffer = std::make_shared<PieceTableBuffer>(std::move(provider), 64, std::make_shared<MainQueueScheduler>());
  // Dropping the buffer before a thread stands at the gate would not show that a running scan
  // stops.
  gate.waitUntilEntered();
  buffer.reset();
  gate.open();
  for (int i = 0; i < 60'000 && !released.expired(); ++i) {
    // The queue is run because work waiting there may still hold on to the scan. The loop gives up
    // after 60,000 rounds rather than hang.
    MainQueue::drain();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(released.expired());
  // The scan stopped at its next chunk instead of reading the other thousand: each of its threads
  // finished the chunk it held at the gate.
  EXPECT_LE(readsPastGate.load(), defaultScanThreads() + 1);

  quarn::test::Gate snapshotGate;
  std::atomic<int> snapshotReads{0};
  auto live = std::make_shared<PieceTableBuffer>(gatedProvider(snapshotGate, snapshotReads), 64,
                                                 std::make_shared<MainQueueScheduler>());
  snapshotGate.waitUntilEntered();
  { PieceTableBuffer snapshot(PieceTableBuffer::SnapshotOf{*live}); }
  // The snapshot is gone by now while the scan is still held. Had its end stopped the scan, the
  // wait below would fail.
  snapshotGate.open();
  ASSERT_TRUE(waitForIndex(*live));
  EXPECT_TRUE(live->isFullyIndexed());
  // The full lines and the 6 bytes behind the last line feed.
  EXPECT_EQ(live->lineCount(), int64_t(data.size() / 10) + 1);
}

TEST(PieceTableBufferTest, AGrownFileOpensWithItsIndexContinued) {
  test::TempDir dir;
  const std::string before = "\xEF\xBB\xBFone\ntwo\nthree";
  test::writeFile(dir / "app.log", before);
  auto old = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "app.log"));
  old->insert("edit ", 0);  // edits are the old document's own
  test::writeFile(dir / "app.log", before + " more\nfour\n");
  auto grown = PieceTableBuffer::grown(*old, std::make_shared<LocalFileProvider>(dir / "app.log"));
  ASSERT_TRUE(grown);
  // The scan starts where the old file ended, at storage offset 16 with the mark counted, instead
  // of at 0.
  EXPECT_EQ(grown->index()->scanStart(), int64_t(before.size()));
  ASSERT_TRUE(MainQueue::runUntil([&] { return grown->isFullyIndexed(); }, std::chrono::seconds(10)));
  EXPECT_EQ(test::contentOf(*grown), "one\ntwo\nthree more\nfour\n");
  EXPECT_EQ(grown->lineCount(), 4);
  // The old file ended inside this line, so its start comes from the old index and its end from
  // the new scan.
  EXPECT_EQ(grown->lineText(2), "three more");
  EXPECT_FALSE(grown->isEdited());
  EXPECT_FALSE(grown->isDirty());
  EXPECT_TRUE(grown->hasBOM());

  // A file rewritten rather than grown, or a document still indexing, is opened anew.
  test::writeFile(dir / "app.log", "ONE\ntwo\nthree more\nfour\nfive\n");
  // The rewritten file has 29 bytes against 27, so its size alone would pass for growth; the
  // changed content has to be noticed.
  EXPECT_FALSE(PieceTableBuffer::grown(*grown, std::make_shared<LocalFileProvider>(dir / "app.log")));
  // Several scan threads can be held at the gate: it lives as long as they need it, and the test
  // waits for the scan to end before its files go.
  auto gate = std::make_shared<test::Gate>();
  const std::string content(100'000, 'x');
  auto held = std::make_shared<ScriptedProvider>(test::toBytes(content), [gate](UByteRange r, Bytes b) {
    if (r.lower >= 8192) gate->pass();
    return b;
  });
  auto indexing = std::make_shared<PieceTableBuffer>(held, 1024, std::make_shared<MainQueueScheduler>());
  gate->waitUntilEntered();
  // The new content does continue the old one, by one y, so the unfinished index is the sole
  // ground for refusing.
  EXPECT_FALSE(PieceTableBuffer::grown(
      *indexing, std::make_shared<InMemoryContentProvider>(test::toBytes(content + "y"))));
  gate->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return indexing->isFullyIndexed(); }, std::chrono::seconds(10)));
}
