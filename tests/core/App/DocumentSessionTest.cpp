#include "App/DocumentSession.h"

#include <gtest/gtest.h>

#include <limits>

#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::openIndexed;
using quarn::test::toBytes;

namespace {

class HugeProvider final : public ContentProvider {
 public:
  uint64_t byteCount() const override { return uint64_t(std::numeric_limits<int64_t>::max()) + 1; }
  Bytes bytes(UByteRange) override { return {}; }
  std::string storageDescription() override { return "Huge"; }
};

}  // namespace

TEST(DocumentSessionTest, CancelIndexingStopsTheBuffersIndex) {
  DocumentSession empty;
  empty.cancelIndexing();  // nothing to cancel

  DocumentSession session;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "row " + std::to_string(i) + "\n";
  session.documentBuffer = std::make_shared<PieceTableBuffer>(
      std::make_shared<InMemoryContentProvider>(toBytes(content)), 1, std::make_shared<MainQueueScheduler>());
  std::vector<LineIndex::Progress> reports;
  session.documentBuffer->setOnIndexProgress([&](const LineIndex::Progress& p) { reports.push_back(p); });
  session.cancelIndexing();
  EXPECT_TRUE(session.documentBuffer->index()->isCancelled());
  MainQueue::drain();
  for (const auto& report : reports) EXPECT_FALSE(report.finished);
}

TEST(DocumentSessionTest, RebaselineMovesTheBufferOntoNewContent) {
  DocumentSession session;
  EXPECT_NO_THROW(session.rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("x")), "/nowhere"));

  session.documentBuffer = openIndexed("before");
  session.documentBuffer->insert("edited ", 0);
  try {
    session.rebaseline(std::make_shared<HugeProvider>(), "/saved");
    ADD_FAILURE() << "accepted a provider beyond signed offsets";
  } catch (const PieceTableBuffer::OpenError& error) {
    EXPECT_EQ(error.message, "File is too large for this editor's byte offsets.");
  }
  EXPECT_EQ(contentOf(*session.documentBuffer), "edited before");
  EXPECT_TRUE(session.documentBuffer->isDirty());

  session.rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("edited before")), "/saved");
  EXPECT_FALSE(session.documentBuffer->isDirty());
  EXPECT_FALSE(session.documentBuffer->isEdited());
  EXPECT_EQ(contentOf(*session.documentBuffer), "edited before");
}
