/*
 * Checks what the controller tells its host, and when, with time moved by hand. The fixture joins
 * the controller to a session, settings kept in a temporary folder, a manual delay queue and a
 * host that logs calls as strings. A test puts a buffer in the session, switches the mode or
 * schedules a refresh, advances the queue and compares the log, so both the order and the number
 * of calls count. Calls of no interest must be taken from the log first, or they turn up in the
 * next comparison.
 */
#include "App/OutlineModeController.h"

#include <gtest/gtest.h>

#include "App/DocumentSession.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "support/ManualDelayQueue.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;

// The window's side, as a list of what it was told.
struct RecordingHost : OutlineModeHost {
  void setOutlineModeEnabled(bool enabled) override { calls.push_back(enabled ? "enabled" : "disabled"); }
  void applyOutlineModeStyle(const OutlineModeStyle& style) override {
    calls.push_back("style " + std::to_string(style.indentUnit) + " " + style.glyphs);
  }
  void outlineStructureDidChange() override { calls.push_back("structure"); }
  void refreshRibbon() override { calls.push_back("ribbon"); }
  // Hands over the log and leaves it empty, so an expectation sees only the calls made since the
  // previous take().
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

class OutlineModeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings->setTabWidth(2);
    settings->setOutlineGlyphs("-*");
    controller.host = host;
  }

  test::TempDir dir;
  std::shared_ptr<AppSettings> settings =
      std::make_shared<AppSettings>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  DocumentSession session;
  test::ManualDelayQueue queue;
  // Members are built in declaration order, so the session, settings and queue must stay above the
  // controller made from them; the host is built later and attached in SetUp(). The delay is in
  // seconds: 0.2 is the 200 ms the burst test counts.
  OutlineModeController controller{session, settings, 0.2, queue.scheduler()};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

TEST_F(OutlineModeControllerTest, TurningOnAppliesTheStateInItsOrderAndKeepsAProvider) {
  session.documentBuffer = test::openIndexed("top\n  child\n    leaf\nnext\n");
  controller.setEnabled(true);
  EXPECT_EQ(host->take(), (std::vector<std::string>{"enabled", "style 2 -*", "structure", "ribbon"}));
  ASSERT_TRUE(controller.provider());
  EXPECT_EQ(controller.provider()->buffer, session.documentBuffer);
  EXPECT_EQ(controller.provider()->unit, 2);
  EXPECT_EQ(controller.provider()->nodeBudget, 50'000);
  EXPECT_EQ(controller.provider()->scanLineLimit, 200'000);

  // New settings take effect on the next application of the state.
  settings->setTabWidth(8);
  settings->setOutlineGlyphs("+");
  // The mode is already on, yet the whole sequence is sent again with the new values, and the
  // provider's unit goes from 2 to 8.
  controller.applyState();
  EXPECT_EQ(host->take(), (std::vector<std::string>{"enabled", "style 8 +", "structure", "ribbon"}));
  EXPECT_EQ(controller.provider()->unit, 8);

  controller.setEnabled(false);
  EXPECT_EQ(host->take(), (std::vector<std::string>{"disabled", "style 8 +", "structure", "ribbon"}));
  EXPECT_FALSE(controller.provider());
}

TEST_F(OutlineModeControllerTest, WithoutADocumentOrAHostOnlyWhatCanBeDoneIsDone) {
  controller.setEnabled(true);
  EXPECT_TRUE(controller.isEnabled());
  EXPECT_FALSE(controller.provider());
  EXPECT_EQ(host->take(), (std::vector<std::string>{"enabled", "style 2 -*", "structure", "ribbon"}));

  session.documentBuffer = test::openIndexed("a\n");
  host.reset();
  // The mode is not switched again: applying the state is enough to get a provider now that the
  // session has a buffer.
  controller.applyState();
  EXPECT_TRUE(controller.provider());
  controller.scheduleStructureRefresh();
  queue.advance(1s);
  EXPECT_EQ(queue.ran(), 1u);
}

TEST_F(OutlineModeControllerTest, ABurstOfEditsRefreshesOnceAfterTheLast) {
  session.documentBuffer = test::openIndexed("a\n  b\n");
  controller.scheduleStructureRefresh();
  EXPECT_FALSE(controller.hasPendingRefresh()) << "off: nothing is scheduled";

  controller.setEnabled(true);
  host->take();
  controller.scheduleStructureRefresh();
  queue.advance(100ms);
  controller.scheduleStructureRefresh();
  // The second request, at 100 ms, restarts the wait: the refresh is due at 300 ms and this stops
  // at 299 ms. Counted from the first request it would have come at 200 ms.
  queue.advance(199ms);
  EXPECT_TRUE(host->take().empty());
  queue.advance(1ms);
  EXPECT_EQ(host->take(), (std::vector<std::string>{"structure"}));
  // One task run, not two: the replaced request never ran.
  EXPECT_EQ(queue.ran(), 1u);
  EXPECT_FALSE(controller.hasPendingRefresh());

  // Turned off before it fires: the refresh does nothing.
  controller.scheduleStructureRefresh();
  controller.setEnabled(false);
  host->take();
  queue.advance(1s);
  EXPECT_TRUE(host->take().empty());
}

TEST_F(OutlineModeControllerTest, AResetTurnsOffWithoutRefreshingTheRibbonOrTheStructure) {
  session.documentBuffer = test::openIndexed("a\n  b\n");
  controller.setEnabled(true);
  controller.scheduleStructureRefresh();
  host->take();
  // Unlike setEnabled(false), which sends four calls, this tells the host only that the mode is
  // off.
  controller.reset();
  EXPECT_FALSE(controller.isEnabled());
  EXPECT_FALSE(controller.provider());
  EXPECT_FALSE(controller.hasPendingRefresh());
  EXPECT_EQ(host->take(), (std::vector<std::string>{"disabled"}));
  queue.advance(1s);
  EXPECT_TRUE(host->take().empty());
  EXPECT_EQ(queue.waiting(), 0u);
}

TEST_F(OutlineModeControllerTest, ARefreshDueAfterTheControllerWentDoesNothing) {
  session.documentBuffer = test::openIndexed("a\n  b\n");
  {
    OutlineModeController shortLived(session, settings, 0.2, [&](std::chrono::nanoseconds delay, Task task) {
      // Kept in the queue whatever happens to the handle.
      (void)queue.schedule(delay, std::move(task));
      return std::make_shared<DelayedTask>();
    });
    shortLived.host = host;
    shortLived.setEnabled(true);
    shortLived.scheduleStructureRefresh();
  }
  host->take();
  queue.advance(1s);
  // The task did run, so the silent host shows that it copes with a controller that is gone, not
  // that it was cancelled.
  EXPECT_EQ(queue.ran(), 1u);
  EXPECT_TRUE(host->take().empty());
}

}  // namespace
}  // namespace quarn
