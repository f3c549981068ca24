#include "ui/App/HandOverServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;
using namespace std::chrono_literals;

namespace {

SingleInstance::Place placeIn(const TempDir& dir) { return {dir.path(), "x11::9", 30s}; }

// A later start on a thread of its own, while this thread runs the event loop.
SingleInstance::Outcome::Kind startLater(const TempDir& dir, std::vector<std::filesystem::path> files) {
  auto later =
      std::async(std::launch::async, [&dir, files] { return SingleInstance::start(files, placeIn(dir)).kind; });
  while (later.wait_for(0ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return later.get();
}

}  // namespace

TEST(HandOverServerTest, ARequestIsOpenedWhenTheApplicationCanTakeItAndAnsweredOnlyThen) {
  TempDir dir;
  SingleInstance::Outcome first = SingleInstance::start({}, placeIn(dir));
  ASSERT_TRUE(first.listener);
  std::vector<std::vector<std::filesystem::path>> offered;
  int refusals = 2;  // the quit flow runs for the first two offers
  auto server = std::make_unique<HandOverServer>(std::move(*first.listener), [&](const auto& files) {
    offered.push_back(files);
    return refusals-- <= 0;
  });
  EXPECT_EQ(startLater(dir, {"/a.txt", "/b b.txt"}), SingleInstance::Outcome::Kind::handedOver);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered.back(), (std::vector<std::filesystem::path>{"/a.txt", "/b b.txt"}));

  // Gone, it leaves nobody listening: the next start is the first.
  server.reset();
  SingleInstance::Outcome next = SingleInstance::start({}, placeIn(dir));
  EXPECT_EQ(next.kind, SingleInstance::Outcome::Kind::first);
}
