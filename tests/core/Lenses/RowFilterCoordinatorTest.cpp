/*
 * Checks how a coordinator swaps a view's rows for filtered ones and back. Applying a query hands
 * a source to the view's setter before the call returns, while matches are found on a worker and
 * reported later through the main queue. Applying another query cancels the filter before it,
 * whose late reports must then reach nobody.
 */
#include "Lenses/RowFilterCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Rendering/FrozenRowSource.h"
#include "platform/Dispatch.h"
#include "support/SearchSupport.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::toBytes;

namespace {

using Report = std::pair<int64_t, bool>;

// Rows are one byte further apart than they are long, which leaves out the line feed between them:
// with a length of 5, row 2 is bytes 12 to 17.
std::shared_ptr<FrozenRowSource> fixedRows(int64_t count, int64_t length) {
  return std::make_shared<FrozenRowSource>(count, [length](int64_t row) {
    return ByteRange{row * (length + 1), row * (length + 1) + length};
  });
}

struct View {
  std::shared_ptr<RowSource> shown;
  int setCount = 0;
  int rowCountChanges = 0;
  std::vector<Report> counts;

  RowFilterCoordinator::SetSource setSource() {
    // Captures this View by address, so the View must stay in place for as long as the coordinator
    // may call the setter.
    return [this](std::shared_ptr<RowSource> source) {
      shown = std::move(source);
      ++setCount;
    };
  }
};

TEST(RowFilterCoordinatorTest, WithoutAQueryOrAReaderTheBaseIsShownUnfiltered) {
  auto base = fixedRows(3, 2);
  auto reader = std::make_shared<ArrayByteReader>(toBytes("aa\nbb\ncc"));
  RowFilterCoordinator coordinator;
  // An empty query counts as none.
  for (const std::optional<std::string>& query : {std::optional<std::string>(), std::optional<std::string>("")}) {
    View view;
    EXPECT_EQ(coordinator.apply(query, base, reader, view.setSource(), nullptr, nullptr), base);
    EXPECT_EQ(view.shown, base);
    EXPECT_EQ(coordinator.filter(), nullptr);
  }
  View view;
  // Without base rows there is nothing to show, so the setter is not called; a missing reader
  // still shows the base.
  EXPECT_EQ(coordinator.apply("a", nullptr, reader, view.setSource(), nullptr, nullptr), nullptr);
  EXPECT_EQ(view.setCount, 0);
  EXPECT_EQ(coordinator.apply("a", base, nullptr, view.setSource(), nullptr, nullptr), base);
  EXPECT_EQ(view.shown, base);
  EXPECT_EQ(coordinator.filter(), nullptr);
}

TEST(RowFilterCoordinatorTest, ReplacedFilterIsCancelledAndItsProgressReachesNobody) {
  // 200,000 rows of "match" (1.2 MB): the first filter publishes from its first block (1 MiB), then
  // waits at the gate before reading its second.
  const int64_t rows = 200'000;
  std::string document;
  for (int64_t i = 0; i < rows; ++i) document += "match\n";
  auto bytes = std::make_shared<ArrayByteReader>(toBytes(document));
  auto gated = std::make_shared<test::GatedReader>(bytes, 500'000);
  auto base = fixedRows(rows, 5);

  RowFilterCoordinator coordinator;
  View view;
  auto first = std::dynamic_pointer_cast<FilteredRowSource>(coordinator.apply(
      "match", base, gated, view.setSource(), [&] { ++view.rowCountChanges; },
      [&](int64_t count, bool done) {
        view.counts.push_back({count, done});
      }));
  ASSERT_TRUE(first);
  EXPECT_EQ(view.shown, first);
  // The filter publishes from its worker as it goes, so its count before the gate is not asked.
  ASSERT_TRUE(gated->waitUntilReached());
  EXPECT_GT(first->rowCount(), 0);

  // Reads through the ungated reader, so it can finish whatever the gate does. "tch" is found in
  // every row, as "match" was.
  auto second = coordinator.apply(
      "tch", base, bytes, view.setSource(), [&] { ++view.rowCountChanges; },
      [&](int64_t count, bool done) {
        view.counts.push_back({count, done});
      });
  // Opened after the replacement, so that the first filter goes on from a point where it has been
  // cancelled.
  gated->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !view.counts.empty() && view.counts.back().second; }, 60s));
  // Delivers whatever is still queued, so that a stray report would be in the tallies checked
  // below.
  MainQueue::drain();

  EXPECT_EQ(view.shown, second);
  EXPECT_EQ(coordinator.filter(), second);
  EXPECT_EQ(second->rowCount(), rows);
  EXPECT_FALSE(first->isComplete());
  // Only the second filter was heard: its publications at rows 0, 4096, ... and its completion.
  const int64_t publications =
      (rows + FilteredRowSource::kPublicationInterval - 1) / FilteredRowSource::kPublicationInterval;
  // 200,000 rows at intervals of 4096 round up to 49 publications, and completion makes 50. The
  // first one comes after row 0 and so counts one match.
  ASSERT_EQ(int64_t(view.counts.size()), publications + 1);
  EXPECT_EQ(view.counts.front(), Report(1, false));
  EXPECT_EQ(view.counts.back(), Report(rows, true));
  EXPECT_EQ(view.rowCountChanges, publications + 1);
}

}  // namespace
