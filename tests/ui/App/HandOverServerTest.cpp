#include "ui/App/HandOverServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "support/TestFiles.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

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

// The application was stopped while a later start waited for its answer; the start gave up and
// opened its files itself. Resumed, the application reads the request but opens nothing: one file
// is never open in two processes.
TEST(HandOverServerTest, ARequestWhoseSenderGaveUpIsNotOpened) {
  TempDir dir;
  SingleInstance::Outcome first = SingleInstance::start({}, placeIn(dir));
  ASSERT_TRUE(first.listener);
  std::vector<std::vector<std::filesystem::path>> offered;
  HandOverServer server(std::move(*first.listener), [&](const auto& files) {
    offered.push_back(files);
    return true;
  });
  // No event loop runs meanwhile: the application does not answer.
  SingleInstance::Place impatient = placeIn(dir);
  impatient.answerTimeout = 200ms;
  EXPECT_EQ(SingleInstance::start({"/c.txt"}, impatient).kind, SingleInstance::Outcome::Kind::notHandedOver);
  for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(offered.empty());

  // A start that still waits is answered as before.
  EXPECT_EQ(startLater(dir, {"/d.txt"}), SingleInstance::Outcome::Kind::handedOver);
  EXPECT_EQ(offered, (std::vector<std::vector<std::filesystem::path>>{{"/d.txt"}}));
}

TEST(HandOverServerTest, AThousandIdleConnectionsDoNotKeepALaterStartFromHandingOver) {
  // A descriptor for each idle connection on this side, besides the server's.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2048) GTEST_SKIP() << "too few file descriptors allowed";
  const rlimit before = files;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  TempDir dir;
  SingleInstance::Outcome first = SingleInstance::start({}, placeIn(dir));
  ASSERT_TRUE(first.listener);
  std::vector<std::vector<std::filesystem::path>> offered;
  HandOverServer server(std::move(*first.listener), [&](const auto& files) {
    offered.push_back(files);
    return true;
  });
  std::filesystem::path socket;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().extension() == ".socket") socket = entry.path();
  ASSERT_FALSE(socket.empty());

  // The same user connects a thousand times and sends nothing, while the application runs.
  auto flood = std::async(std::launch::async, [&socket] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    std::vector<int> idle;
    while (idle.size() < 1000) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        idle.push_back(fd);
      } else {
        ::close(fd);
        std::this_thread::sleep_for(1ms);
      }
    }
    return idle;
  });
  while (flood.wait_for(0ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const std::vector<int> idle = flood.get();
  EXPECT_EQ(idle.size(), 1000u);

  EXPECT_EQ(startLater(dir, {"/wanted.txt"}), SingleInstance::Outcome::Kind::handedOver);
  EXPECT_EQ(offered, (std::vector<std::vector<std::filesystem::path>>{{"/wanted.txt"}}));
  for (int fd : idle) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// Either way a start runs on its own, its window says so, whole: the warning at the message's end
// must not be cut off in a window narrower than the message.
TEST(HandOverServerTest, AStartThatRunsOnItsOwnSaysSoWholeInItsWindowUntilDismissed) {
  quarn::test::AppFixture app;
  using Kind = SingleInstance::Outcome::Kind;
  struct Case {
    Kind kind;
    std::string problem;
    std::string message;
  } cases[] = {
      {Kind::notHandedOver, "",
       "Quarn is already running in this session but did not take these files, so this window is a separate "
       "Quarn process. A file open in both is not protected from being edited twice."},
      {Kind::unreachable, "cannot use the runtime folder /run/user/1000/quarn (quarn is not a private folder)",
       "Quarn cannot tell whether it is already running in this session: cannot use the runtime folder "
       "/run/user/1000/quarn (quarn is not a private folder). This window may be a separate Quarn process, and a "
       "file open in both is not protected from being edited twice."},
  };
  for (const Case& c : cases) {
    std::optional<std::string> message = SingleInstance::separateProcessMessage({c.kind, std::nullopt, c.problem});
    ASSERT_EQ(message, c.message);
    MainWindowController window(app.windowServices());
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    showSeparateProcess(window, *message);
    QCoreApplication::processEvents();
    const ChromeLabel* label = window.layout().banner()->messageLabel();
    EXPECT_EQ(label->shownText().toStdString(), c.message);
    EXPECT_GT(window.layout().bannerHeight(), BannerView::kShownHeight);
    EXPECT_EQ(window.layout().banner()->height(), window.layout().bannerHeight());
    // Wider, the lines are fewer and the banner lower.
    const int narrow = window.layout().bannerHeight();
    window.resize(1600, 480);
    QCoreApplication::processEvents();
    EXPECT_LT(window.layout().bannerHeight(), narrow);
    EXPECT_EQ(label->shownText().toStdString(), c.message);

    QPushButton* dismiss = window.layout().banner()->secondaryButton();
    ASSERT_FALSE(dismiss->isHidden());
    EXPECT_EQ(dismiss->text().toStdString(), "Dismiss");
    dismiss->click();
    EXPECT_EQ(window.layout().bannerHeight(), 0);
  }
  for (Kind quiet : {Kind::handedOver, Kind::first, Kind::alone})
    EXPECT_EQ(SingleInstance::separateProcessMessage({quiet, std::nullopt, {}}), std::nullopt);
}
