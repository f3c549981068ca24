// The minimap's change marks are computed on a snapshot on the scheduler's queue while the main
// thread keeps editing the live document. Built into the ordinary suite and into the
// ThreadSanitizer target, where a data race between the edits and the diff fails the test.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Rendering/MinimapOverlayScheduler.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::TempDir;

TEST(MinimapOverlayThreadTest, MarksComeFromSnapshotsWhileEditing) {
  TempDir dir;
  std::string original;
  for (int i = 0; i < 2000; ++i) original += "line " + std::to_string(i) + "\n";
  quarn::test::writeFile(dir / "doc.txt", original);
  auto buffer = quarn::test::openIndexed(std::make_shared<LocalFileProvider>(dir / "doc.txt"), 512);

  auto scheduler = MinimapOverlayScheduler::make();
  scheduler->debounce = 0ns;
  scheduler->snapshotProvider = [&] { return MinimapOverlayScheduler::changedLinesJob(*buffer); };
  int64_t deliveredGeneration = 0;
  MinimapOverlayScheduler::LineRanges last;
  scheduler->onRanges = [&](const MinimapOverlayScheduler::LineRanges& ranges) {
    deliveredGeneration = scheduler->generation();
    last = ranges;
  };

  std::mt19937 random(11);
  for (int step = 0; step < 400; ++step) {
    const int64_t at = int64_t(random() % uint64_t(buffer->byteCount() + 1));
    if (random() % 3 == 0 && at < buffer->byteCount()) {
      buffer->deleteRange({at, std::min(buffer->byteCount(), at + 1 + int64_t(random() % 30))});
    } else {
      buffer->insert(random() % 2 ? "x" : "new\n", at);
    }
    scheduler->schedule();
    MainQueue::drain();  // starts the job, which then runs beside the next edits
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return deliveredGeneration == scheduler->generation(); }, 30s));
  EXPECT_EQ(last, MinimapOverlayScheduler::changedLinesJob(*buffer)());
  EXPECT_FALSE(last.empty());
}
