#include "App/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::SingleInstance;
using quarn::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The first process's side, run on a thread: answers each request it reads with `answer` (nothing
// closes the connection unanswered) until told to stop.
class Server {
 public:
  Server(Listener listener, bool answer) : listener_(std::move(listener)) {
    thread_ = std::thread([this, answer] {
      while (!stop_) {
        int fd = listener_.accept();
        if (fd < 0) {
          std::this_thread::sleep_for(5ms);
          continue;
        }
        Connection connection(fd);
        Connection::State state = Connection::State::reading;
        while (state == Connection::State::reading && !stop_) {
          state = connection.read();
          if (state == Connection::State::reading) std::this_thread::sleep_for(5ms);
        }
        if (state != Connection::State::complete) continue;
        requests.push_back(decodeRequest(connection.bytes()).value_or(std::vector<fs::path>{"<malformed>"}));
        if (answer) connection.accept();
      }
    });
  }
  ~Server() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Listener& listener() { return listener_; }

  std::vector<std::vector<fs::path>> requests;

 private:
  Listener listener_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

Place placeIn(const fs::path& folder, std::chrono::milliseconds answerTimeout = 30s) {
  return Place{folder, "x11::7", answerTimeout};
}

fs::path socketIn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".socket") return entry.path();
  return {};
}

}  // namespace

TEST(SingleInstanceTest, TheDisplayDecidesWhichApplicationAStartJoins) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"DISPLAY", ":1"}}, "x11::1"},
      {{{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "wayland:wayland-0"},
      {{{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}}, "x11::1"},
      {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt},
      {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
      {{{"DISPLAY", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto variable = [&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(displayKey(variable), c.key) << c.environment.size() << " " << c.key.value_or("none");
  }
}

TEST(SingleInstanceTest, RequestsCarryAbsolutePathsAndNothingElse) {
  const std::vector<fs::path> files = {"/a b/c.txt", "/x\ny", "/ünï/çødé.log"};
  EXPECT_EQ(decodeRequest(encodeRequest(files)), files);
  EXPECT_EQ(decodeRequest(encodeRequest({})), std::vector<fs::path>{});
  const std::string good = encodeRequest({"/a"});
  for (const std::string& bad :
       {std::string("HELLO\n/a") + '\0', good.substr(0, good.size() - 1), encodeRequest({"relative.txt"}), good + '\0',
        good + std::string(kRequestLimit, 'x') + '\0'})
    EXPECT_EQ(decodeRequest(bad), std::nullopt) << bad.substr(0, 20);
}

TEST(SingleInstanceTest, TheFirstStartListensAndALaterOneHandsItsFilesOver) {
  TempDir dir;
  Outcome first = start({"/first.txt"}, placeIn(dir.path()));
  ASSERT_EQ(first.kind, Outcome::Kind::first);
  ASSERT_TRUE(first.listener);
  // The socket is the user's alone.
  const fs::path socket = socketIn(dir.path());
  ASSERT_FALSE(socket.empty());
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  {
    Server server(std::move(*first.listener), true);
    Outcome later = start({"/a.txt", "/b.txt"}, placeIn(dir.path()));
    EXPECT_EQ(later.kind, Outcome::Kind::handedOver);
    EXPECT_EQ(start({}, placeIn(dir.path())).kind, Outcome::Kind::handedOver);
    server.stop();
    EXPECT_EQ(server.requests, (std::vector<std::vector<fs::path>>{{"/a.txt", "/b.txt"}, {}}));
  }
  // Closed, the first process's socket is gone: the next start is the first.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
  EXPECT_EQ(start({}, placeIn(dir.path())).kind, Outcome::Kind::first);
}

TEST(SingleInstanceTest, AStartThatFindsNobodyAnsweringDoesNotWaitForever) {
  struct Case {
    const char* name;
    // What the first process does once it listens; its thread, if it needs one.
    std::function<std::thread(Listener&)> first;
    Outcome::Kind later;
  };
  const std::vector<Case> cases = {
      // Ending: it stops listening and lets the waiting request go unanswered.
      {"ended before answering",
       [](Listener& listener) {
         return std::thread([&listener] {
           int fd = -1;
           while ((fd = listener.accept()) < 0) std::this_thread::sleep_for(5ms);
           listener.close();
           ::close(fd);
         });
       },
       Outcome::Kind::first},
      // Stuck: it listens but never answers; the later start runs on its own and says so.
      {"never answering", [](Listener&) { return std::thread(); }, Outcome::Kind::notHandedOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome first = start({}, placeIn(dir.path()));
    ASSERT_TRUE(first.listener);
    std::thread acting = c.first(*first.listener);
    Outcome later = start({"/a.txt"}, placeIn(dir.path(), 500ms));
    if (acting.joinable()) acting.join();
    EXPECT_EQ(later.kind, c.later);
    EXPECT_EQ(later.listener.has_value(), c.later == Outcome::Kind::first);
  }
}

TEST(SingleInstanceTest, TheSocketOfAKilledProcessIsRemovedAndTheNextStartIsTheFirst) {
  TempDir dir;
  pid_t killed = ::fork();
  if (killed == 0) {
    Outcome first = start({}, placeIn(dir.path()));
    ::_exit(first.kind == Outcome::Kind::first ? 0 : 1);  // no destructor removes the socket
  }
  int status = 0;
  ::waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path stale = socketIn(dir.path());
  ASSERT_FALSE(stale.empty());
  Outcome next = start({"/a.txt"}, placeIn(dir.path()));
  EXPECT_EQ(next.kind, Outcome::Kind::first);
  // The name now belongs to the new listener, which removes it when it closes.
  ASSERT_TRUE(next.listener);
  next.listener->close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
}

TEST(SingleInstanceTest, ConnectionsOfAnotherUserAreClosedUnread) {
  if (!quarn::test::runningAsRoot()) GTEST_SKIP() << "needs root to connect as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  Outcome first = start({}, placeIn(dir.path()));
  ASSERT_TRUE(first.listener);
  const fs::path socket = socketIn(dir.path());
  ::chmod(socket.c_str(), 0666);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    const std::string request = encodeRequest({"/etc/shadow"});
    // The owner may close before the request is sent: that must not kill the stranger.
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer[4];
    // Closed unanswered: an end of file, or a reset for the request it never read.
    ::_exit(::read(fd, answer, sizeof answer) > 0 ? 4 : 0);
  }
  int status = 0;
  // The stranger's connection is closed, and nothing is left to accept.
  for (int i = 0; i < 2000 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
    EXPECT_EQ(first.listener->accept(), -1);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstanceTest, WhatIsLeftAtTheSocketOrLockPathIsMadeAnewNeverFollowed) {
  struct Case {
    const char* name;
    // Plants an entry at the socket or the lock path; `outside` is a folder beside the private one.
    std::function<void(const fs::path& socket, const fs::path& lock, const fs::path& outside)> plant;
  };
  auto symlinkTo = [](const fs::path& target, const fs::path& at) { fs::create_symlink(target, at); };
  const std::vector<Case> cases = {
      {"a file at the socket", [](const fs::path& s, const fs::path&, const fs::path&) { quarn::test::writeFile(s, ""); }},
      {"a link at the socket to a file",
       [&](const fs::path& s, const fs::path&, const fs::path& o) { symlinkTo(o / "precious.txt", s); }},
      {"a link at the socket to nothing",
       [&](const fs::path& s, const fs::path&, const fs::path& o) { symlinkTo(o / "missing", s); }},
      {"a folder at the socket",
       [](const fs::path& s, const fs::path&, const fs::path&) { fs::create_directories(s / "inside"); }},
      {"a link at the lock to a file",
       [&](const fs::path&, const fs::path& l, const fs::path& o) { symlinkTo(o / "precious.txt", l); }},
      {"a folder at the lock", [](const fs::path&, const fs::path& l, const fs::path&) { fs::create_directory(l); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir / "private";
    const fs::path outside = dir / "outside";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    fs::create_directory(outside);
    quarn::test::writeFile(outside / "precious.txt", "keep me");
    // Where this display's socket and lock are: the first start shows it, and leaves on closing.
    Outcome probe = start({}, placeIn(folder));
    ASSERT_TRUE(probe.listener);
    const fs::path socket = socketIn(folder);
    const fs::path lock = fs::path(socket).replace_extension(".lock");
    probe.listener->close();
    fs::remove(lock);

    c.plant(socket, lock, outside);
    Outcome first = start({"/a.txt"}, placeIn(folder, 2s));
    EXPECT_EQ(first.kind, Outcome::Kind::first);
    ASSERT_TRUE(first.listener);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
    // Nothing a link led to was touched, and a later start joins the new listener.
    EXPECT_EQ(quarn::test::readFile(outside / "precious.txt"), "keep me");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), fs::directory_iterator()),
              std::vector<fs::path>{outside / "precious.txt"});
    Server server(std::move(*first.listener), true);
    EXPECT_EQ(start({"/b.txt"}, placeIn(folder, 2s)).kind, Outcome::Kind::handedOver);
  }
}

TEST(SingleInstanceTest, ALiveSocketReachedOnlyThroughALinkIsNotJoined) {
  TempDir dir;
  const fs::path folder = dir / "private";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(folder);
  fs::create_directories(elsewhere);
  // Another listener of this user, in another folder, answering every request.
  Outcome other = start({}, placeIn(elsewhere));
  ASSERT_TRUE(other.listener);
  const fs::path otherSocket = socketIn(elsewhere);
  Server otherServer(std::move(*other.listener), true);
  fs::create_symlink(otherSocket, folder / otherSocket.filename());

  Outcome here = start({"/a.txt"}, placeIn(folder, 2s));
  EXPECT_EQ(here.kind, Outcome::Kind::first);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(folder / otherSocket.filename())));
  otherServer.stop();
  EXPECT_TRUE(otherServer.requests.empty());
}

// The folder itself, planted or spoilt in the user's runtime folder: what is not a folder is removed
// and made anew (a link never followed), a folder open to others tightened and cleared of what
// others own. Either way the first start listens and the next one hands over.
TEST(SingleInstanceTest, APlantedRuntimeFolderIsMadeAnewAndTheStartsStillMeet) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& outside)> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a folder", [](const fs::path& at, const fs::path& o) { fs::create_directory_symlink(o, at); }},
      {"a file", [](const fs::path& at, const fs::path&) { quarn::test::writeFile(at, "x"); }},
      {"a pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a group-writable folder",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms(0770));
         quarn::test::writeFile(at / "theirs", "x");
         if (::chown((at / "theirs").c_str(), 65534, 65534) != 0) std::printf("chown failed: theirs stays ours\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    quarn::test::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", (dir / "run").string());
    environment.set("XDG_CACHE_HOME", (dir / "cache").string());
    fs::create_directory(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    fs::create_directory(dir / "outside");
    const fs::path folder = dir / "run" / "quarn";
    c.plant(folder, dir / "outside");

    Outcome first = start({"/a.txt"}, Place{std::nullopt, "x11::7", 2s});
    ASSERT_EQ(first.kind, Outcome::Kind::first) << first.problem;
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "cache"));
    if (quarn::test::runningAsRoot()) {
      EXPECT_FALSE(fs::exists(folder / "theirs"));
    }
    Server server(std::move(*first.listener), true);
    EXPECT_EQ(start({"/b.txt"}, Place{std::nullopt, "x11::7", 2s}).kind, Outcome::Kind::handedOver);
  }
}

// Without a runtime folder, or with one that cannot be had, the starts meet in the cache folder,
// one folder per host; a folder of another user in the shared temporary folder plays no part. When
// neither can be had, the start says why.
TEST(SingleInstanceTest, WithoutARuntimeFolderTheStartsMeetInTheCacheFolder) {
  TempDir dir;
  quarn::test::ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", std::nullopt);
  environment.set("XDG_CACHE_HOME", (dir / "cache").string());
  environment.set("TMPDIR", (dir / "tmp").string());
  fs::create_directory(dir / "tmp");
  fs::create_directory(dir / "tmp" / ("quarn-" + std::to_string(::geteuid())));
  if (::chown((dir / "tmp" / ("quarn-" + std::to_string(::geteuid()))).c_str(), 65534, 65534) != 0)
    std::printf("chown failed: the planted folder is the user's own\n");

  Outcome first = start({"/a.txt"}, Place{std::nullopt, "x11::7", 2s});
  ASSERT_EQ(first.kind, Outcome::Kind::first) << first.problem;
  const std::vector<fs::path> folders(fs::directory_iterator(dir / "cache" / "Quarn"), fs::directory_iterator());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with("runtime-")) << folders[0];
  const fs::path socket = socketIn(folders[0]);
  EXPECT_FALSE(socket.empty());
  EXPECT_EQ(fs::status(socket.parent_path()).permissions(), fs::perms::owner_all);
  Server server(std::move(*first.listener), true);
  EXPECT_EQ(start({"/b.txt"}, Place{std::nullopt, "x11::7", 2s}).kind, Outcome::Kind::handedOver);

  // A runtime folder that cannot be made (its parent is a file) falls back to the same place.
  quarn::test::writeFile(dir / "file", "x");
  environment.set("XDG_RUNTIME_DIR", (dir / "file").string());
  Outcome again = start({"/c.txt"}, Place{std::nullopt, "x11::7", 2s});
  EXPECT_EQ(again.kind, Outcome::Kind::handedOver) << again.problem;
  server.stop();
  EXPECT_EQ(server.requests, (std::vector<std::vector<fs::path>>{{"/b.txt"}, {"/c.txt"}}));

  // Neither: the start runs on its own and says why.
  environment.set("XDG_CACHE_HOME", (dir / "file" / "cache").string());
  Outcome alone = start({"/d.txt"}, Place{std::nullopt, "x11::7", 2s});
  EXPECT_EQ(alone.kind, Outcome::Kind::unreachable);
  EXPECT_EQ(alone.problem, "cannot use the runtime folder " + (dir / "file" / "quarn").string() +
                               " (mkdir failed: Not a directory); cannot make the folder " +
                               (dir / "file" / "cache" / "Quarn").string() + " (mkdir " + (dir / "file").string() +
                               " failed: File exists)");
  EXPECT_FALSE(alone.listener);
}
