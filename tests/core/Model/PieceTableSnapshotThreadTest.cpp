// Background readers read snapshots while the main thread keeps editing the live buffer. Built
// into the ordinary suite and, with ThreadSanitizer, into a target of its own, where any data race
// between the edits and the snapshot reads fails the test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::TempDir;
using quarn::test::toString;
using quarn::test::waitForIndex;
using quarn::test::writeFile;

namespace {

struct SnapshotItem {
  std::shared_ptr<PieceTableBuffer> snapshot;
  std::shared_ptr<DocumentByteReader> reader;
  std::string expected;
  std::vector<std::string> lines;
};

// Hands one snapshot at a time from the editing thread to the reading thread; an empty snapshot
// ends it. The editor waits only until the reader has taken the snapshot, so the reads of the
// snapshot and the edits that follow are not ordered with one another: a conflict between them is
// a data race that ThreadSanitizer reports.
class Handoff {
 public:
  void give(SnapshotItem item) {
    std::unique_lock lock(mutex_);
    item_ = std::move(item);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !item_; });
  }
  SnapshotItem take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return item_.has_value(); });
    SnapshotItem item = std::move(*item_);
    item_.reset();
    changed_.notify_all();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SnapshotItem> item_;
};

std::string readAll(DocumentByteReader& reader) {
  Bytes buffer(size_t(reader.byteCount()));
  int64_t done = 0;
  while (done < int64_t(buffer.size())) {
    int64_t got =
        reader.read(done, std::span(buffer).subspan(size_t(done), std::min<size_t>(997, buffer.size() - size_t(done))));
    if (got <= 0) break;
    done += got;
  }
  buffer.resize(size_t(done));
  return toString(buffer);
}

}  // namespace

TEST(PieceTableSnapshotThreadTest, SnapshotsReadOnOtherThreadsWhileEditing) {
  TempDir dir;
  std::string original;
  for (int i = 0; i < 1500; ++i) original += "line " + std::to_string(i) + (i % 3 ? "\n" : " \xC3\xA9\r\n");
  writeFile(dir / "doc.txt", original);
  auto buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(dir / "doc.txt"), 512,
                                                   std::make_shared<MainQueueScheduler>(), 16);

  // An unedited snapshot shares the live index, which grows on its own thread while this reads it.
  PieceTableBuffer early(PieceTableBuffer::SnapshotOf{*buffer});
  std::string earlyFailure;
  std::thread earlyReader([&] {
    for (int round = 0; round < 20 && earlyFailure.empty(); ++round) {
      int64_t lines = early.lineCount();
      for (int64_t line = 0; line < lines; line += 37) {
        if (early.lineText(line).rfind("line ", 0) != 0) earlyFailure = "line " + std::to_string(line);
      }
      if (contentOf(early) != original) earlyFailure = "content";
    }
  });
  ASSERT_TRUE(waitForIndex(*buffer));
  earlyReader.join();
  EXPECT_EQ(earlyFailure, "");

  Handoff handoff;
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::thread reader([&] {
    for (;;) {
      SnapshotItem item = handoff.take();
      if (!item.snapshot) return;
      std::string problem;
      if (contentOf(*item.snapshot) != item.expected) problem = "content";
      if (readAll(*item.reader) != item.expected) problem = "search reader";
      if (item.snapshot->lineCount() != int64_t(item.lines.size())) problem = "line count";
      for (size_t line = 0; line < item.lines.size() && problem.empty(); line += 11) {
        if (item.snapshot->lineText(int64_t(line)) != item.lines[line]) problem = "line " + std::to_string(line);
        int64_t start = item.snapshot->byteOffset(int64_t(line));
        if (item.snapshot->position(start) != TextPosition{int64_t(line), 0}) problem = "position";
      }
      if (!problem.empty()) {
        std::lock_guard lock(failuresMutex);
        failures.push_back(problem);
      }
    }
  });

  std::mt19937_64 rng(5);
  for (int step = 0; step < 600; ++step) {
    int64_t length = buffer->byteCount();
    int64_t at = int64_t(rng() % uint64_t(length + 1));
    switch (rng() % 4) {
      case 0:
      case 1:
        for (char c : std::string("typed")) buffer->insert(std::string(1, c), at++);
        break;
      case 2: buffer->insert("new\r\nline \xE2\x82\xAC\n", at); break;
      case 3: buffer->deleteRange({at, at + int64_t(rng() % 40)}); break;
    }
    if (step % 15 == 0) {
      SnapshotItem item;
      item.snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
      item.reader = buffer->searchSnapshotReader();
      item.expected = contentOf(*buffer);
      for (int64_t line = 0; line < buffer->lineCount(); ++line) item.lines.push_back(buffer->lineText(line));
      handoff.give(std::move(item));
    }
  }
  handoff.give({});
  reader.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  auto fault = buffer->check();
  EXPECT_FALSE(fault) << *fault;
}
