/*
 * Checks that a posted notification reaches the observers of its name in the order they were
 * added, and that an observer lasts as long as its token. Tokens are reset, moved and destroyed,
 * also in the middle of a post and while other threads post.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quarn;

TEST(NotificationCenterTest, PostsReachObserversOfTheNameInOrderWithTheObject) {
  NotificationCenter center;
  std::vector<std::string> calls;
  auto first = center.addObserver("quarn.a", [&](const Notification& n) { calls.push_back("first " + n.name); });
  auto other = center.addObserver("quarn.b", [&](const Notification&) { calls.push_back("other"); });
  auto second = center.addObserver("quarn.a", [&](const Notification& n) {
    // any_cast throws unless the object still holds an int, so this checks the type as well as the
    // value.
    calls.push_back("second " + std::to_string(std::any_cast<int>(n.object)));
  });
  center.post("quarn.a", 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"first quarn.a", "second 7"}));
  EXPECT_EQ(center.observerCount("quarn.a"), 2u);
  center.post("quarn.unobserved");
}

TEST(NotificationCenterTest, TokensRemoveTheirObserverAlsoDuringAPost) {
  NotificationCenter center;
  int firstCalls = 0, secondCalls = 0;
  // Declared ahead of the first observer, whose closure resets it by reference.
  NotificationCenter::Token second;
  // The first observer removes the second one before its turn in the same post.
  auto first = center.addObserver("x", [&](const Notification&) {
    ++firstCalls;
    second.reset();
  });
  second = center.addObserver("x", [&](const Notification&) { ++secondCalls; });
  EXPECT_TRUE(second.isActive());
  center.post("x");
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_FALSE(second.isActive());

  {
    auto scoped = center.addObserver("x", [&](const Notification&) { ++secondCalls; });
    // The registration moves along: the old token turns inactive, and the observer goes when the
    // new one leaves the block.
    NotificationCenter::Token moved = std::move(scoped);
    EXPECT_FALSE(scoped.isActive());
    center.post("x");
    EXPECT_EQ(secondCalls, 1);
  }
  center.post("x");
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(center.observerCount("x"), 1u);

  // An observer may remove itself while it runs.
  NotificationCenter::Token self;
  int selfCalls = 0;
  // The closure refers to the variable, which is assigned before the first post runs it.
  self = center.addObserver("y", [&](const Notification&) {
    ++selfCalls;
    self.reset();
  });
  center.post("y");
  center.post("y");
  EXPECT_EQ(selfCalls, 1);
}

TEST(NotificationCenterTest, ObserversComeAndGoWhileOtherThreadsPost) {
  NotificationCenter center;
  std::atomic<int> received{0};
  std::atomic<bool> stop{false};
  auto steady = center.addObserver("tick", [&](const Notification&) { ++received; });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) center.post("tick");
    });
  }
  std::thread churn([&] {
    while (!stop) {
      auto transient = center.addObserver("tick", [](const Notification&) {});
    }
  });
  for (auto& poster : posters) poster.join();
  // Set only after the posters are done, so observers keep coming and going during all 4 * 2000
  // posts.
  stop = true;
  churn.join();
  EXPECT_EQ(received.load(), 8000);
  EXPECT_EQ(center.observerCount("tick"), 1u);
}
