#include "Remote/SSHByteProvider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "Model/CallbackScheduler.h"
#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/ConnectionCoordinator.h"
#include "platform/Dispatch.h"
#include "support/SSHServer.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

TEST(SSHClientTest, APathIsOneSingleQuotedWordOfTheRemoteShell) {
  struct Case {
    std::string path, word;
  };
  for (const Case& c : {Case{"/srv/a.txt", "'/srv/a.txt'"}, Case{"O'Brien.txt", "'O'\\''Brien.txt'"},
                        Case{"$(rm -rf ~) `x` \"q\"", "'$(rm -rf ~) `x` \"q\"'"}, Case{"a\nb", "'a\nb'"},
                        Case{"", "''"}}) {
    EXPECT_EQ(SSHClient::shellQuoted(c.path), c.word) << c.path;
  }
}

namespace {

// A stand-in for ssh: a shell script that prints its arguments, reads its input and ends as told.
std::string standIn(const TempDir& dir, const std::string& body) {
  const auto script = dir / "ssh";
  writeFile(script, "#!/bin/sh\n" + body + "\n");
  ::chmod(script.c_str(), 0755);
  return script.string();
}

}  // namespace

TEST(SSHByteProviderTest, SpawnSSHAnswersTheOutputOfACommandThatSucceeds) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {"success: every argument arrives as one word", "printf '%s|' \"$@\"", "-o|x y|two\nlines|"},
      {"nothing printed", "exit 0", ""},
      // The command's input is empty, never the program's own.
      {"input", "cat; echo done", "done\n"},
      {"a failure", "echo partial; exit 255", std::nullopt},
      {"killed", "kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Bytes> output = SSHByteProvider::spawnSSH({"-o", "x y", "two\nlines"}, standIn(dir, c.body));
    EXPECT_EQ(output ? std::optional(toString(*output)) : std::nullopt, c.output);
  }
  EXPECT_EQ(SSHByteProvider::spawnSSH({"x"}, (dir / "missing").string()), std::nullopt);
}

TEST(SSHByteProviderTest, ACommandPastItsLimitOrPrintingWithoutEndIsEnded) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
  };
  for (const Case& c : {Case{"silent", "sleep 30"}, Case{"endless output", "exec yes"},
                        Case{"output closed, still running", "exec >&-; sleep 30"}}) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SSHByteProvider::spawnSSH({}, standIn(dir, c.body), 500ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

namespace {

// A host played by this machine's shell: every command line must be the shared options, the host
// "box" and one command, which runs in the folder (after a rewrite, when the test gives one).
// The commands are recorded as they arrived.
struct ShellHost {
  explicit ShellHost(std::filesystem::path folder) : folder(std::move(folder)) {}

  SSHByteProvider::Run run() {
    return [this](const std::vector<std::string>& arguments) -> std::optional<Bytes> {
      std::vector<std::string> expected = SSHClient::sharedOptions();
      expected.push_back("box");
      EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end() - 1), expected);
      std::string command = arguments.back();
      {
        std::lock_guard lock(mutex);
        commands.push_back(command);
      }
      if (rewrite) command = rewrite(command);
      return SSHByteProvider::spawnSSH({"-c", "cd " + SSHClient::shellQuoted(folder) + " && " + command}, shell);
    };
  }
  std::shared_ptr<SSHByteProvider> open(const std::string& path, int64_t pageSize = 4, size_t maxPages = 64,
                                        const std::string& host = "box") {
    return SSHByteProvider::make(host, path, pageSize, maxPages, run(), retries);
  }
  bool ran(const std::string& command) {
    std::lock_guard lock(mutex);
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }
  // The commands run that hold the text.
  size_t count(std::string_view text) {
    std::lock_guard lock(mutex);
    return size_t(std::count_if(commands.begin(), commands.end(), [&](const std::string& command) {
      return command.find(text) != std::string::npos;
    }));
  }

  std::filesystem::path folder;
  // The user's login shell on the host, which runs the command.
  std::string shell = "/bin/sh";
  std::function<std::string(const std::string&)> rewrite;
  // A failed page is asked for again at once.
  SSHByteProvider::Retries retries{3, std::chrono::milliseconds(0)};
  std::mutex mutex;
  std::vector<std::string> commands;
};

std::string read(ContentProvider& provider, uint64_t lower, uint64_t upper) {
  return toString(provider.bytes({lower, upper}));
}

}  // namespace

TEST(SSHByteProviderTest, TheSizeIsTheNumberWcPrintedAndAnythingElseOpensNothing) {
  TempDir dir;
  ShellHost host(dir.path());
  struct Case {
    std::string printed;
    std::optional<uint64_t> size;
  };
  for (const Case& c : {Case{"printf '  1234\\n'", 1234}, Case{"printf '+7'", 7}, Case{"printf '\\t0\\r\\n'", 0},
                        Case{"printf 9223372036854775807", uint64_t(INT64_MAX)},
                        Case{"printf 9223372036854775808", std::nullopt}, Case{"echo letters", std::nullopt},
                        Case{"true", std::nullopt}, Case{"echo 12 34", std::nullopt},
                        Case{"printf -- -5", std::nullopt}, Case{"echo +", std::nullopt},
                        Case{"echo 12; exit 1", std::nullopt}}) {
    SCOPED_TRACE(c.printed);
    host.rewrite = [&](const std::string&) { return c.printed; };
    auto provider = host.open("f.txt");
    EXPECT_EQ(provider ? std::optional(provider->byteCount()) : std::nullopt, c.size);
  }
  EXPECT_EQ(host.commands.front(), SSHByteProvider::openCommand("f.txt"));
  EXPECT_TRUE(host.commands.front().starts_with("exec 3<'f.txt' && ")) << host.commands.front();
  EXPECT_TRUE(host.commands.front().ends_with("; wc -c <&3; }")) << host.commands.front();
  EXPECT_EQ(host.count("dd"), 0u);

  // A host ssh would read as an option starts nothing.
  host.commands.clear();
  EXPECT_EQ(host.open("f.txt", 4, 64, "-oProxyCommand=touch ran"), nullptr);
  EXPECT_TRUE(host.commands.empty());
}

TEST(SSHByteProviderTest, PagesAreFetchedOnDemandAndThoseReadAgainAreKeptLongest) {
  TempDir dir;
  writeFile(dir / "f.txt", "0123456789");
  writeFile(dir / "empty", "");
  ShellHost host(dir.path());
  auto provider = host.open("f.txt", 4, 2);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->storageDescription(), "Remote · no agent (ssh)");
  EXPECT_EQ(provider->byteCount(), 10u);

  struct Step {
    uint64_t lower, upper;
    std::string bytes;
    size_t fetchesSoFar;
  };
  for (const Step& step : {Step{0, 10, "0123456789", 3},  // pages 1 and 2 are kept
                           Step{8, 10, "89", 3},            // page 2 is read again
                           Step{1, 2, "1", 4},              // page 0 again, 1 is dropped
                           Step{5, 6, "5", 5},              // page 1 again, 0 is dropped: 2 was read again
                           Step{9, 100, "9", 5}, Step{10, 20, "", 5}, Step{50, 60, "", 5}, Step{7, 7, "", 5}}) {
    SCOPED_TRACE(std::to_string(step.lower) + ".." + std::to_string(step.upper));
    EXPECT_EQ(read(*provider, step.lower, step.upper), step.bytes);
    EXPECT_EQ(host.count("dd "), step.fetchesSoFar);
  }
  EXPECT_TRUE(host.ran(SSHByteProvider::pageCommand("f.txt", 4, 2, true)));

  auto empty = host.open("empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->byteCount(), 0u);
  EXPECT_EQ(read(*empty, 0, 100), "");
  EXPECT_EQ(host.count("dd "), 5u);
  EXPECT_EQ(host.open("missing"), nullptr);
}

// The line index reads the whole file once, a page at a time, through the same pages the views
// show: the pages on the screen stay, and a repaint fetches none of them again.
TEST(SSHByteProviderTest, AScanThroughTheWholeFileKeepsThePagesTheViewsShow) {
  TempDir dir;
  const std::string text = tenByteLines(100);  // 250 pages of 4 bytes
  writeFile(dir / "f.txt", text);
  ShellHost host(dir.path());
  auto provider = host.open("f.txt", 4, 16);
  ASSERT_TRUE(provider);
  // The view drew pages 0 and 1 twice.
  for (int repaint = 0; repaint < 2; ++repaint) EXPECT_EQ(read(*provider, 0, 8), text.substr(0, 8));
  auto index = LineIndex::make(provider, 4 * 1024 * 1024, std::make_shared<MainQueueScheduler>(), {});
  index->start();
  ASSERT_TRUE(MainQueue::runUntil([&] { return index->isFinished() || index->isFailed(); }, 120s));
  EXPECT_EQ(index->lineCount(), 100);
  const size_t fetched = host.count("dd ");
  EXPECT_EQ(fetched, 250u);
  EXPECT_EQ(read(*provider, 0, 8), text.substr(0, 8));
  EXPECT_EQ(host.count("dd "), fetched);
}

// A page is exactly the bytes it should hold or nothing: the read that needs it is empty, and the
// other pages still read.
TEST(SSHByteProviderTest, APageOfTheWrongLengthOrNotBase64LeavesTheReadEmpty) {
  TempDir dir;
  ShellHost host(dir.path());
  struct Case {
    const char* name;
    std::string page1;  // what the host prints for page 1 ("4567")
    std::string bytes;  // read from 4 to 8
  };
  const Case cases[] = {
      {"wrapped in lines", "printf 'NDU2\\nNw==\\n'", "4567"},
      {"short", "printf NDU2", ""},
      {"long", "printf NDU2Nzg=", ""},
      {"not base64", "echo '!!!'", ""},
      {"a failure", "echo NDU2Nw==; exit 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "f.txt", "0123456789");
    // The host prints this in place of the page's Base64, before the identity of the file read.
    host.rewrite = [&](const std::string& command) {
      if (command.find("skip=1 ") == std::string::npos) return command;
      const std::string page = "dd <&3 bs=4 skip=1 count=1 2>/dev/null | base64";
      std::string rewritten = command;
      return rewritten.replace(rewritten.find(page), page.size(), "{ " + c.page1 + "; }");
    };
    auto provider = host.open("f.txt");
    ASSERT_TRUE(provider);
    EXPECT_EQ(read(*provider, 0, 10), c.bytes.empty() ? "" : "0123456789");
    EXPECT_EQ(read(*provider, 4, 8), c.bytes);
    EXPECT_EQ(read(*provider, 0, 4), "0123");
    EXPECT_EQ(read(*provider, 8, 10), "89");
  }
}

// Nothing holds the file open between page runs: another program may put a new file at its path,
// rewrite it, truncate it or append to it, before a run or while it reads. A page is read with the
// identity of the very file it came from; one whose file is not the one opened is no page, and the
// provider says so once, whether the file only grew, and asks the host for nothing more; the pages
// it holds, the file as it was opened, still read. A file swapped away and back while a page is
// read is read as it was opened. A host whose `stat` printed nothing at open gets the plain page
// command.
TEST(SSHByteProviderTest, APageIsReadOnlyFromTheFileThatWasOpened) {
  TempDir dir;
  ShellHost host(dir.path());
  const auto renamedOver = [&](const std::string& content) {
    writeFile(dir / "f.new", content);
    std::filesystem::rename(dir / "f.new", dir / "f.txt");
  };
  // Shell run on the host within the page run, after the file was opened and before its page is
  // read ("before"), and after it ("after").
  struct During {
    std::string before, after;
  };
  struct Case {
    const char* name;
    std::function<void()> change;  // between the open and the read
    During during;
    std::string page;  // read from 4 to 8
    HostFileChange found;
  };
  const Case cases[] = {
      {"renamed over", [&] { renamedOver("X0123456789"); }, {}, "", HostFileChange::changed},
      {"deleted", [&] { std::filesystem::remove(dir / "f.txt"); }, {}, "", HostFileChange::changed},
      {"rewritten in place, as long",
       [&] { rewriteInPlace(dir / "f.txt", "abcdefghij"); },
       {},
       "",
       HostFileChange::changed},
      // `cat new > file` and `cp new file` keep the inode: longer, it reads as grown, which only the
      // bytes can tell from an append.
      {"rewritten in place, longer", [&] { writeFile(dir / "f.txt", "X0123456789"); }, {}, "", HostFileChange::grew},
      {"appended to", [&] { std::ofstream(dir / "f.txt", std::ios::app) << "ab"; }, {}, "", HostFileChange::grew},
      {"truncated", [&] { std::filesystem::resize_file(dir / "f.txt", 6); }, {}, "", HostFileChange::changed},
      {"copied and truncated (log rotation)",
       [&] {
         std::filesystem::copy_file(dir / "f.txt", dir / "f.txt.1");
         std::filesystem::resize_file(dir / "f.txt", 0);
       },
       {},
       "",
       HostFileChange::changed},
      {"truncated while read", {}, {": > f.txt; ", ""}, "", HostFileChange::changed},
      {"rewritten shorter while read", {}, {"printf abcdefgh > f.txt; ", ""}, "", HostFileChange::changed},
      {"swapped away and back while read",
       [&] { writeFile(dir / "f.other", "X0123456789"); },
       {"mv f.txt f.kept; mv f.other f.txt; ", "; mv f.txt f.other; mv f.kept f.txt"},
       "4567",
       HostFileChange::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* leftover : {"f.txt.1", "f.other", "f.kept"}) std::filesystem::remove(dir / leftover);
    writeFile(dir / "f.txt", "0123456789");
    host.rewrite = nullptr;
    auto provider = host.open("f.txt");
    ASSERT_TRUE(provider);
    int told = 0;
    provider->setOnReplacedOnHost([&] { ++told; });
    EXPECT_EQ(read(*provider, 0, 4), "0123");
    EXPECT_FALSE(provider->isReplacedOnHost());
    if (c.change) c.change();
    host.rewrite = [&](const std::string& command) {
      if (command.find("skip=1 ") == std::string::npos) return command;
      std::string rewritten = command;
      rewritten.insert(rewritten.find("dd <&3"), c.during.before);
      return rewritten + c.during.after;
    };
    const size_t runs = host.count("dd ");
    EXPECT_EQ(read(*provider, 4, 8), c.page);
    EXPECT_EQ(provider->changeOnHost(), c.found);
    EXPECT_EQ(provider->originalBytesUnavailable(), c.found != HostFileChange::none);
    if (c.found == HostFileChange::none) continue;
    EXPECT_EQ(host.count("dd "), runs + 1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(read(*provider, 4, 10), "");
    EXPECT_TRUE(provider->pendingRanges({4, 10}).empty());
    provider->warm({4, 10});
    EXPECT_EQ(host.count("dd "), runs + 1);
    EXPECT_EQ(read(*provider, 0, 4), "0123");
    EXPECT_EQ(told, 1);
    int toldLate = 0;
    provider->setOnReplacedOnHost([&] { ++toldLate; });
    EXPECT_EQ(toldLate, 1);
  }

  writeFile(dir / "f.txt", "0123456789");
  host.rewrite = [](const std::string& command) {
    return command.starts_with("exec 3<") ? std::string("wc -c < 'f.txt'") : command;
  };
  auto unchecked = host.open("f.txt");
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->identityOnHost(), std::nullopt);
  EXPECT_EQ(read(*unchecked, 0, 10), "0123456789");
  EXPECT_TRUE(host.ran(SSHByteProvider::pageCommand("f.txt", 4, 2, false)));
  EXPECT_FALSE(unchecked->isReplacedOnHost());
}

// Whatever login shell the host's user has among those found here, a file is opened and its pages
// are read with their identity; a page of a file that is gone says so.
TEST(SSHByteProviderTest, ThePageRunsWorkInEveryLoginShell) {
  TempDir dir;
  int tried = 0;
  for (const char* shell : {"/bin/sh", "/bin/bash", "/bin/dash", "/bin/zsh", "/usr/bin/zsh", "/bin/ksh", "/bin/mksh"}) {
    if (::access(shell, X_OK) != 0) continue;
    SCOPED_TRACE(shell);
    ++tried;
    ShellHost host(dir.path());
    host.shell = shell;
    writeFile(dir / "f.txt", "0123456789");
    auto provider = host.open("f.txt", 4, 1);  // one page kept
    ASSERT_TRUE(provider);
    EXPECT_NE(provider->identityOnHost(), std::nullopt);
    EXPECT_EQ(read(*provider, 0, 10), "0123456789");
    EXPECT_FALSE(provider->isReplacedOnHost());
    std::filesystem::remove(dir / "f.txt");
    EXPECT_FALSE(host.open("f.txt"));
    EXPECT_EQ(read(*provider, 0, 4), "");
    EXPECT_EQ(provider->changeOnHost(), HostFileChange::changed);
  }
  EXPECT_GT(tried, 0);
}

// The host's shell reads every path as one word: what the name holds reaches wc and dd as it is
// and runs nothing.
TEST(SSHByteProviderTest, AnyPathReachesWcAndDdAsOneWordAndRunsNothing) {
  TempDir dir;
  ShellHost host(dir.path());
  for (const std::string name : {"O'Brien.txt", "two  words.txt", "$(touch ran)", "`touch ran`", "line\nfeed",
                                  "a; touch ran", "\"q\" && touch ran", "-dash"}) {
    SCOPED_TRACE(name);
    writeFile(dir / name, "abcdefghij" + name);
    auto provider = host.open(name);
    ASSERT_TRUE(provider);
    EXPECT_EQ(read(*provider, 0, provider->byteCount()), "abcdefghij" + name);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  }
  EXPECT_EQ(host.commands.front(), SSHByteProvider::openCommand("O'Brien.txt"));
  EXPECT_TRUE(host.commands.front().starts_with("exec 3<'O'\\''Brien.txt' && ")) << host.commands.front();
  EXPECT_TRUE(host.ran(SSHByteProvider::pageCommand("O'Brien.txt", 4, 0, true)));
}

namespace {

// A real sshd on loopback whose PATH has no quarn: the host has no agent.
class SSHByteProviderSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start("", &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
  }

  std::unique_ptr<SSHServer> server;
  TempDir dir;
};

}  // namespace

TEST_F(SSHByteProviderSSHTest, WithoutQuarnOnTheHostFilesAreReadByPlainSSHAndSavedByUpload) {
  auto host = std::make_shared<ConnectionCoordinator>(server->host(), ConnectionCoordinator::kDefaultAgentPath,
                                                      ConnectionCoordinator::sshClosures(server->sshExecutable()));
  // The agent that cannot start is not waited for until its ping's limit: a limit far beyond
  // any load's few ssh runs shows a wait for it, however slow the machine.
  host->pingTimeout = 400;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(host->connect());
  EXPECT_EQ(host->mode(), RemoteMode::sshOnly);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200s);

  const Bytes content = randomBytes(2 * 65'536 + 1000, 3);
  const uint64_t size = content.size();
  writeFile(dir / "three pages.bin", content);
  writeFile(dir / "empty", "");
  auto provider = host->openProvider((dir / "three pages.bin").string(), std::nullopt);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->storageDescription(), "Remote · no agent (ssh)");
  EXPECT_EQ(provider->byteCount(), size);
  EXPECT_EQ(provider->bytes({0, size}), content);
  EXPECT_EQ(provider->bytes({size - 5, size + 100}), Bytes(content.end() - 5, content.end()));
  EXPECT_TRUE(provider->bytes({size, size + 10}).empty());
  auto empty = host->openProvider((dir / "empty").string(), std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->byteCount(), 0u);
  EXPECT_TRUE(empty->bytes({0, 10}).empty());
  EXPECT_EQ(host->openProvider((dir / "missing").string(), std::nullopt), nullptr);

  // The upload's standard input reaches the script through ssh.
  const Bytes saved = randomBytes(70'000, 4);
  writeFile(dir / "staged", saved);
  ASSERT_EQ(runShell("touch -d 2001-01-01 '" + (dir / "three pages.bin").string() + "'"), 0);
  const auto before = std::filesystem::file_time_type::clock::now() - 2s;
  EXPECT_EQ(SSHByteProvider::uploader(server->sshExecutable())(
                {server->host(), (dir / "three pages.bin").string(), dir / "staged", int64_t(saved.size()), std::nullopt}),
            RemoteUploadResult::uploaded);
  EXPECT_EQ(toBytes(readFile(dir / "three pages.bin")), saved);
  EXPECT_GT(std::filesystem::last_write_time(dir / "three pages.bin"), before);
}

namespace {

// Waits (on this thread, stepping) until the condition holds; false once the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return condition();
}

}  // namespace

// The host fails a page's read now and then: the page is asked for again, after a pause, up to
// three more times before the read that needs it fails.
TEST_F(SSHByteProviderSSHTest, APageThatFailsIsAskedForAgainBeforeTheReadFails) {
  const Bytes content = randomBytes(3 * 65'536, 7);
  writeFile(dir / "three pages.bin", content);
  struct Case {
    int failures;   // of page 1, before the host serves it
    bool reads;     // the whole file reads
    int page1Runs;  // `dd` runs for page 1
  };
  for (const Case& c : {Case{0, true, 1}, Case{2, true, 3}, Case{3, true, 4}, Case{4, false, 4}}) {
    SCOPED_TRACE(c.failures);
    const std::filesystem::path marks = dir / ("marks-" + std::to_string(c.failures));
    std::filesystem::create_directory(marks);
    server->addHostTool("dd",
                        "for a; do case \"$a\" in skip=*) page=${a#skip=} ;; esac; done\n"
                        "n=$(cat '" +
                            marks.string() +
                            "/runs'$page 2>/dev/null || echo 0)\n"
                            "echo $((n + 1)) >'" +
                            marks.string() +
                            "/runs'$page\n"
                            "[ \"$page\" = 1 ] && [ \"$n\" -lt " +
                            std::to_string(c.failures) +
                            " ] && exit 1\n"
                            "exec \"$real\" \"$@\"");
    auto provider =
        SSHByteProvider::make(server->host(), (dir / "three pages.bin").string(), SSHByteProvider::kPageSize,
                              SSHByteProvider::kMaxPages, SSHByteProvider::runner(server->sshExecutable()), {3, 10ms});
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->bytes({0, content.size()}), c.reads ? content : Bytes{});
    EXPECT_EQ(readFile(marks / "runs1"), std::to_string(c.page1Runs) + "\n");
    EXPECT_EQ(readFile(marks / "runs0"), "1\n");
  }
}

// The index reads a page per chunk: the first lines are known as soon as the first page has
// arrived, while the host still holds every other page back.
TEST_F(SSHByteProviderSSHTest, TheFirstLinesAreKnownOnceTheFirstPageHasArrived) {
  const std::string text = tenByteLines(40'000);  // seven pages
  writeFile(dir / "lines.txt", text);
  const std::filesystem::path release = dir / "release";
  server->addHostTool("dd", "case \" $* \" in *' skip=0 '*) ;; *) while [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done ;; esac\nexec \"$real\" \"$@\"");
  auto provider = SSHByteProvider::make(server->host(), (dir / "lines.txt").string(), SSHByteProvider::kPageSize,
                                        SSHByteProvider::kMaxPages, SSHByteProvider::runner(server->sshExecutable()));
  ASSERT_TRUE(provider);
  std::mutex lock;
  LineIndex::Progress last;
  auto index = LineIndex::make(provider, 4 * 1024 * 1024, std::make_shared<MainQueueScheduler>(),
                               [&](const LineIndex::Progress& progress) {
                                 std::lock_guard guard(lock);
                                 last = progress;
                               });
  index->start();
  const auto progress = [&] {
    std::lock_guard guard(lock);
    return last;
  };
  ASSERT_TRUE(MainQueue::runUntil([&] { return progress().lineCount >= 6'553; }, 60s));
  EXPECT_FALSE(progress().finished);
  writeFile(release, "");
  ASSERT_TRUE(MainQueue::runUntil([&] { return progress().finished; }, 60s));
  EXPECT_EQ(progress().lineCount, 40'000);
}

// A page that never comes fails the index at its start; the lines before it stay known.
TEST_F(SSHByteProviderSSHTest, APageThatNeverArrivesStopsTheIndexThereAndKeepsTheLinesBefore) {
  writeFile(dir / "lines.txt", tenByteLines(40'000));
  server->addHostTool("dd", "case \" $* \" in *' skip=3 '*) exit 1 ;; esac\nexec \"$real\" \"$@\"");
  auto provider =
      SSHByteProvider::make(server->host(), (dir / "lines.txt").string(), SSHByteProvider::kPageSize,
                            SSHByteProvider::kMaxPages, SSHByteProvider::runner(server->sshExecutable()), {3, 10ms});
  ASSERT_TRUE(provider);
  std::optional<LineIndex::Progress> ended;
  auto index = LineIndex::make(provider, 4 * 1024 * 1024, std::make_shared<MainQueueScheduler>(),
                               [&](const LineIndex::Progress& progress) {
                                 if (progress.finished || progress.failed) ended = progress;
                               });
  index->start();
  ASSERT_TRUE(MainQueue::runUntil([&] { return ended.has_value(); }, 120s));
  EXPECT_TRUE(ended->failed);
  EXPECT_FALSE(ended->finished);
  // Every line that ends before page 3 (3 × 65,536 bytes of ten-byte lines).
  EXPECT_EQ(ended->lineCount, 19'660);
  EXPECT_EQ(index->failureMessage(), "Could not read the document at byte 196608. Reopen the file to retry.");
}

// A log still being written on the host: the first page read after an append finds the file
// longer than it was opened, which only its bytes could tell from a file rewritten in place. The
// index stops there, never reading the longer file as the one opened, and the provider says the
// file grew.
TEST_F(SSHByteProviderSSHTest, ALogAppendedToWhileItIsReadIsNeverReadAsTheOneOpened) {
  const std::filesystem::path file = dir / "growing.log";
  writeFile(file, tenByteLines(40'000));  // six whole pages and 6,784 bytes
  server->addHostTool("dd", "case \" $* \" in *' skip=3 '*) echo 'appended line' >>'" + file.string() +
                                "' ;; esac\nexec \"$real\" \"$@\"");
  auto provider = SSHByteProvider::make(server->host(), file.string(), SSHByteProvider::kPageSize,
                                        SSHByteProvider::kMaxPages, SSHByteProvider::runner(server->sshExecutable()),
                                        {3, 10ms});
  ASSERT_TRUE(provider);
  PieceTableBuffer buffer(provider, 4 * 1024 * 1024, std::make_shared<MainQueueScheduler>());
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer.isFullyIndexed() || buffer.index()->isFailed(); }, 120s));
  EXPECT_TRUE(buffer.index()->isFailed());
  EXPECT_EQ(provider->changeOnHost(), HostFileChange::grew);
  EXPECT_GT(std::filesystem::file_size(file), 400'000u);
  EXPECT_FALSE(buffer.isEditable());
}

// The page runs of one host share its connection, which serves only so many sessions: however
// many pages and files are wanted, eight run at once.
TEST_F(SSHByteProviderSSHTest, AtMostEightPageRunsOfAHostRunAtOnce) {
  const Bytes content = randomBytes(20 * 65'536, 9);
  writeFile(dir / "a.bin", content);
  writeFile(dir / "b.bin", content);
  const std::filesystem::path marks = dir / "marks";
  std::filesystem::create_directory(marks);
  // Each run notes how many run with it, then holds its session until the test lets it go (for
  // at most 150 s). Starting eight sessions can take long on a loaded machine, so the runs get a
  // limit well past that instead of the usual 30 s.
  server->addHostTool("dd", "m='" + marks.string() +
                                "'\ntouch \"$m/running.$$\"\n"
                                "ls \"$m\" | grep -c '^running' >>\"$m/counts\"\n"
                                "end=$(($(date +%s) + 150))\n"
                                "while [ ! -e \"$m/release\" ] && [ \"$(date +%s)\" -lt $end ]; do sleep 0.05; done\n"
                                "\"$real\" \"$@\"\nstatus=$?\nrm -f \"$m/running.$$\"\nexit $status");
  const std::string ssh = server->sshExecutable();
  const SSHByteProvider::Run patient = [ssh](const std::vector<std::string>& arguments) {
    return SSHByteProvider::spawnSSH(arguments, ssh, 180s);
  };
  auto a = SSHByteProvider::make(server->host(), (dir / "a.bin").string(), SSHByteProvider::kPageSize,
                                 SSHByteProvider::kMaxPages, patient);
  auto b = SSHByteProvider::make(server->host(), (dir / "b.bin").string(), SSHByteProvider::kPageSize,
                                 SSHByteProvider::kMaxPages, patient);
  ASSERT_TRUE(a && b);
  Bytes readA, readB;
  std::thread first([&] { readA = a->bytes({0, content.size()}); });
  std::thread second([&] { readB = b->bytes({0, content.size()}); });
  const auto running = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(marks))
      if (entry.path().filename().string().starts_with("running")) ++count;
    return count;
  };
  EXPECT_TRUE(eventually([&] { return running() >= 8; }, 170s));
  // A ninth run, had one got past the limit, would start while the eight hold their sessions.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(running(), 8u);
  writeFile(marks / "release", "");
  first.join();
  second.join();
  EXPECT_EQ(readA, content);
  EXPECT_EQ(readB, content);
  size_t most = 0;
  std::istringstream counts(readFile(marks / "counts"));
  for (size_t count; counts >> count;) most = std::max(most, count);
  EXPECT_EQ(most, 8u);
}

// More readers than the global pool has workers each wait for a page of one host, as the views'
// and the indexes' reads of a large file may: the host's runs, and the waits for their ssh to end,
// never need a free worker, so every page arrives, right.
TEST(SSHByteProviderTest, PagesArriveWhileEveryPoolWorkerWaitsForOne) {
  constexpr int kPages = 600;  // more than the pool ever starts
  constexpr int64_t kPageSize = 16;
  struct Shared {
    TempDir dir;
    std::unique_ptr<ShellHost> host;
    std::shared_ptr<SSHByteProvider> provider;
    std::mutex lock;
    std::vector<std::string> pages = std::vector<std::string>(kPages);
    int read = 0;
  };
  auto shared = std::make_shared<Shared>();
  std::string content;
  for (int page = 0; page < kPages; ++page) {
    char text[kPageSize + 1];
    std::snprintf(text, sizeof text, "page %010d\n", page);
    content += text;
  }
  writeFile(shared->dir / "f.txt", content);
  shared->host = std::make_unique<ShellHost>(shared->dir.path());
  shared->provider = shared->host->open("f.txt", kPageSize, kPages);
  ASSERT_TRUE(shared->provider);
  for (int page = 0; page < kPages; ++page) {
    GlobalQueue::async([shared, page] {
      std::string got = read(*shared->provider, uint64_t(page * kPageSize), uint64_t((page + 1) * kPageSize));
      std::lock_guard lock(shared->lock);
      shared->pages[size_t(page)] = std::move(got);
      ++shared->read;
    });
  }
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(shared->lock);
        return shared->read == kPages;
      },
      300s));
  std::lock_guard lock(shared->lock);
  for (int page = 0; page < kPages; ++page) {
    EXPECT_EQ(shared->pages[size_t(page)], content.substr(size_t(page * kPageSize), kPageSize)) << page;
  }
}

// The views warm more pages of a host than its runs allow at once and fill its queue: a read
// someone waits for, asked for after them, is the next run to start, before every warm still
// queued. The views then move on past nine places, as a drag of the scroll bar does: the warms of
// the places they left are dropped unrun, and the page where they stopped is fetched next.
TEST(SSHByteProviderTest, AReadSomeoneWaitsForGoesBeforeTheWarmsAndWarmsLeftBehindAreDropped) {
  constexpr int64_t kPageSize = 16, kPages = 200;
  TempDir dir;
  std::string content;
  for (int64_t page = 0; page < kPages; ++page) {
    char text[kPageSize + 1];
    std::snprintf(text, sizeof text, "page %010d\n", int(page));
    content += text;
  }
  writeFile(dir / "f.txt", content);
  ShellHost host(dir.path());
  // Each page run notes its page as it starts and holds its slot until the test lets that page go.
  struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> began;
    std::set<int64_t> released;
    bool all = false;
    size_t ended = 0;
  } runs;
  const SSHByteProvider::Run served = host.run();
  const SSHByteProvider::Run run = [&](const std::vector<std::string>& arguments) {
    const std::string& command = arguments.back();
    const size_t skip = command.find(" skip=");
    if (skip == std::string::npos) return served(arguments);
    const int64_t page = std::stoll(command.substr(skip + 6));
    {
      std::unique_lock lock(runs.mutex);
      runs.began.push_back(page);
      runs.changed.notify_all();
      runs.changed.wait(lock, [&] { return runs.all || runs.released.contains(page); });
    }
    std::optional<Bytes> output = served(arguments);
    std::lock_guard lock(runs.mutex);
    ++runs.ended;
    runs.changed.notify_all();
    return output;
  };
  const auto began = [&](size_t count) {
    std::unique_lock lock(runs.mutex);
    return runs.changed.wait_for(lock, 60s, [&] { return runs.began.size() >= count; });
  };
  const auto release = [&](int64_t page) {
    std::lock_guard lock(runs.mutex);
    runs.released.insert(page);
    runs.changed.notify_all();
  };
  auto provider = SSHByteProvider::make("box", "f.txt", kPageSize, size_t(kPages), run, {0, 0ms});
  ASSERT_TRUE(provider);

  // The views show pages 0 to 19: six of their warms run, the rest wait.
  provider->warm({0, 20 * kPageSize});
  ASSERT_TRUE(began(SSHByteProvider::kWarmsAtOnce));
  std::string read150;
  std::thread reader([&] { read150 = read(*provider, 150 * kPageSize, 151 * kPageSize); });
  ASSERT_TRUE(began(SSHByteProvider::kWarmsAtOnce + 1));
  {
    std::lock_guard lock(runs.mutex);
    EXPECT_EQ(runs.began.back(), 150);
  }
  release(150);
  reader.join();
  EXPECT_EQ(read150, content.substr(150 * kPageSize, kPageSize));

  // Nine places further on, one page each: the first place and the second are left behind.
  std::vector<int64_t> places;
  for (int64_t place = 1; place <= 9; ++place) {
    places.push_back(40 + 15 * place);
    provider->warm({places.back() * kPageSize, places.back() * kPageSize + 1});
  }
  std::vector<int64_t> firstRuns;
  {
    std::lock_guard lock(runs.mutex);
    firstRuns.assign(runs.began.begin(), runs.began.begin() + SSHByteProvider::kWarmsAtOnce);
  }
  // A warm that ends makes room for the newest place.
  release(firstRuns.front());
  ASSERT_TRUE(began(SSHByteProvider::kWarmsAtOnce + 2));
  {
    std::lock_guard lock(runs.mutex);
    EXPECT_EQ(runs.began.back(), places.back());
    runs.all = true;
    runs.changed.notify_all();
  }
  // Then the other places still near what was asked for last: each of the last eight once.
  const size_t expected = SSHByteProvider::kWarmsAtOnce + 1 + 8;
  std::unique_lock lock(runs.mutex);
  ASSERT_TRUE(runs.changed.wait_for(lock, 60s, [&] { return runs.ended >= expected; }));
  std::vector<int64_t> later(runs.began.begin() + SSHByteProvider::kWarmsAtOnce + 1, runs.began.end());
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, std::vector<int64_t>(places.begin() + 1, places.end()));
  for (int64_t page : firstRuns) EXPECT_LT(page, 20);
}
