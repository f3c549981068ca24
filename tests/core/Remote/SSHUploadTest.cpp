// The upload without the agent, its script run by this machine's shell (its Linux branch) through
// a stand-in for ssh that checks the command line and runs the remote command locally.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Remote/SSHByteProvider.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder holding a fake ssh, a folder that plays the remote host
// and a path for the staged file. An upload starts the fake ssh, which hands the remote script to
// /bin/sh, so the script works on real files under host_ with the staged bytes as its input.
class SSHUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string options;
    for (const std::string& option : SSHClient::sharedOptions()) options += (options.empty() ? "" : " ") + option;
    // Eight arguments are expected: six options, the host and the script. Any other command line
    // exits with 99, which makes an upload that should succeed fail. The exec lets the script's
    // own exit status become that of ssh.
    writeFile(ssh_,
              "#!/bin/sh\n"
              "[ \"$#\" = 8 ] && [ \"$7\" = box ] || exit 99\n"
              "[ \"$1 $2 $3 $4 $5 $6\" = '" +
                  options +
                  "' ] || exit 99\n"
                  "exec /bin/sh -c \"$8\"\n");
    ::chmod(ssh_.c_str(), 0755);
    fs::create_directory(host_);
  }

  // Without an identity the script gets quarn_check=no and does not compare the target with an
  // earlier opened file.
  RemoteUploadResult upload(const fs::path& target, const fs::path& staged, int64_t byteCount,
                            std::optional<std::string> identity = std::nullopt) {
    return SSHByteProvider::uploader(ssh_.string())({"box", target.string(), staged, byteCount, std::move(identity)});
  }
  // What the host prints as the file's identity when it is opened without the agent.
  std::string identityOf(const fs::path& target) {
    // The provider's ssh call is replaced by a local shell that runs the last argument, the remote
    // command. The identity therefore comes from the host's side of the code, in the form the
    // upload script later compares.
    auto provider = SSHByteProvider::make("box", target.string(), 4, 2, [](const std::vector<std::string>& arguments) {
      return SSHByteProvider::spawnSSH({"-c", arguments.back()}, "/bin/sh");
    });
    EXPECT_TRUE(provider && provider->identity);
    // EXPECT_TRUE does not stop the function, so the provider is tested again before it is
    // dereferenced.
    return provider && provider->identity ? *provider->identity : "";
  }
  // The staging folders left in the host's folder.
  size_t leftovers() const {
    // Looks at the direct entries of host_ and goes by name alone, so a staging folder counts
    // whatever it holds.
    size_t found = 0;
    for (const auto& entry : fs::directory_iterator(host_))
      if (entry.path().filename().string().find(".quarn-tmp-") != std::string::npos) ++found;
    return found;
  }
  static mode_t modeOf(const fs::path& path) {
    // lstat reports on a link itself and not on what it points to. The zeroed struct makes a
    // failed call read as mode 0.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
  // The path stands between single quotes in the shell command, so it must not contain one. A
  // failed assertion leaves this helper but not the calling test.
  static void setOld(const fs::path& path) { ASSERT_EQ(runShell("touch -d 2001-01-01 '" + path.string() + "'"), 0); }

  // The three paths below are built from dir_, so it has to be declared, and thus initialised,
  // before them.
  TempDir dir_;
  fs::path ssh_ = dir_ / "ssh";
  fs::path host_ = dir_ / "host";
  fs::path staged_ = dir_ / "staged";
};

}  // namespace

TEST_F(SSHUploadTest, TheScriptReplacesOrCreatesARegularFileWholeAndRefusesEverythingElse) {
  const std::string newContent = "new content\n";
  writeFile(staged_, newContent);
  // The content is 12 bytes, so the two cases with a wrong count announce 13 and 11.
  const int64_t size = int64_t(newContent.size());
  // before prepares the target and after inspects what the upload left. Both receive the full
  // path, since it is known only once the temporary folder exists.
  struct Case {
    const char* name;
    std::string target;
    std::function<void(const fs::path&)> before;
    int64_t byteCount;
    RemoteUploadResult result;
    std::function<void(const fs::path&)> after;
  };
  const auto keepsOld = [](const fs::path& target) { EXPECT_EQ(readFile(target), "old\n"); };
  const Case cases[] = {
      {"replace: the target's mode stays, the time is the save's", "a.txt",
       [](const fs::path& target) {
         writeFile(target, "old\n");
         ::chmod(target.c_str(), 0604);
         // The time is set after the write, which would otherwise move it back to now.
         setOld(target);
       },
       size, RemoteUploadResult::uploaded,
       [&](const fs::path& target) {
         EXPECT_EQ(readFile(target), newContent);
         // 0604 differs from the 0600 that the script's umask gives a new file, so this mode can
         // only have come from the old target.
         EXPECT_EQ(modeOf(target), 0604u);
         // The old target was dated 2001, so a script that carried its time over would fail here.
         EXPECT_GT(fs::last_write_time(target), fs::file_time_type::clock::now() - 1h);
       }},
      {"create", "new.txt", [](const fs::path&) {}, size, RemoteUploadResult::uploaded,
       [&](const fs::path& target) {
         EXPECT_EQ(readFile(target), newContent);
         // With umask 077 the group and other bits are cleared, which leaves 0600 from the usual
         // 0666.
         EXPECT_EQ(modeOf(target), 0600u);
       }},
      {"a quote, blanks, $(…), backquotes and a line feed in the name", "it's $(touch ran) `touch ran`\nx.txt",
       [](const fs::path& target) { writeFile(target, "old\n"); }, size, RemoteUploadResult::uploaded,
       [&](const fs::path& target) {
         EXPECT_EQ(readFile(target), newContent);
         EXPECT_FALSE(fs::exists(target.parent_path() / "ran"));
       }},
      {"an input shorter than the byte count", "a.txt", [](const fs::path& target) { writeFile(target, "old\n"); },
       size + 1, RemoteUploadResult::failed, keepsOld},
      {"an input longer than the byte count", "a.txt", [](const fs::path& target) { writeFile(target, "old\n"); },
       size - 1, RemoteUploadResult::failed, keepsOld},
      {"a symbolic link", "link",
       [](const fs::path& target) {
         // The link's text is relative and resolves beside the link, so both files lie in the host
         // folder. The upload must neither replace the link nor write through it.
         writeFile(target.parent_path() / "linked", "old\n");
         fs::create_symlink("linked", target);
       },
       size, RemoteUploadResult::notRegularFile,
       [](const fs::path& target) {
         EXPECT_TRUE(fs::is_symlink(target));
         EXPECT_EQ(readFile(target.parent_path() / "linked"), "old\n");
       }},
      {"a folder", "folder", [](const fs::path& target) { fs::create_directory(target); }, size,
       RemoteUploadResult::notRegularFile,
       [](const fs::path& target) { EXPECT_TRUE(fs::is_empty(target)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share the name a.txt and each counts leftovers, so the host folder is rebuilt
    // for every case.
    fs::remove_all(host_);
    fs::create_directory(host_);
    const fs::path target = host_ / c.target;
    c.before(target);
    EXPECT_EQ(upload(target, staged_, c.byteCount), c.result);
    c.after(target);
    // Checked for refusals and failures too: the script has to remove its staging folder on every
    // path taken here.
    EXPECT_EQ(leftovers(), 0u);
  }

  // A device is no regular file either.
  EXPECT_EQ(upload("/dev/null", staged_, size), RemoteUploadResult::notRegularFile);
  // Run as root, a final mv could put a plain file in place of the device, so its type is checked
  // as well as the result.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(SSHUploadTest, ATargetChangedWhileTheInputArrivesIsLeftAsTheOtherWriterMadeIt) {
  const fs::path target = host_ / "a.txt";
  writeFile(target, "first\n");
  // Both contents are 6 bytes long, so size cannot show the change. The old date ensures that the
  // rewrite gives a different modification time.
  setOld(target);
  // A named pipe as the staged file lets the test decide when the input arrives. The writer's open
  // blocks until the upload opens the reading end.
  ASSERT_EQ(::mkfifo(staged_.c_str(), 0600), 0);
  // The first half arrives, another program rewrites the target (same size), then the rest.
  std::thread writer([&] {
    const int fd = ::open(staged_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::write(fd, "new ", 4), 4);
    // The script is past its first look at the target once its staged file holds bytes.
    for (int turn = 0; turn < 10'000; ++turn) {
      bool arrived = false;
      for (const auto& entry : fs::directory_iterator(host_)) {
        // The folder can exist before its contents file does. With an error code file_size then
        // returns its maximum value, which is not 4, and the loop tries again.
        std::error_code error;
        if (entry.path().filename().string().find(".quarn-tmp-") != std::string::npos &&
            fs::file_size(entry.path() / "contents", error) == 4) {
          arrived = true;
        }
      }
      if (arrived) break;
      std::this_thread::sleep_for(1ms);
    }
    // The pipe is still open for writing, so the script has not seen the end of its input. The
    // rewrite therefore falls between its first look at the target and its last.
    writeFile(target, "other\n");
    EXPECT_EQ(::write(fd, "text\n", 5), 5);
    ::close(fd);
  });
  // The count is the sum of both writes, 4 + 5, so the size check passes and the changed target is
  // the reason for the refusal.
  EXPECT_EQ(upload(target, staged_, 9), RemoteUploadResult::changedWhileSaving);
  // Joined before the function ends, since destroying a thread that is still joinable terminates
  // the program.
  writer.join();
  EXPECT_EQ(readFile(target), "other\n");
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(SSHUploadTest, NothingRunsForANegativeSizeAnOptionLikeHostOrAMissingStagedFile) {
  writeFile(staged_, "x");
  writeFile(ssh_, "#!/bin/sh\ntouch '" + (dir_ / "ran").string() + "'\n");
  EXPECT_EQ(upload(host_ / "a.txt", staged_, -1), RemoteUploadResult::failed);
  // Calls the uploader directly because upload() always names the host box. A host that begins
  // with a dash would be read by ssh as an option.
  EXPECT_EQ(SSHByteProvider::uploader(ssh_.string())({"-oProxyCommand=x", (host_ / "a.txt").string(), staged_, 1, std::nullopt}),
            RemoteUploadResult::failed);
  EXPECT_EQ(upload(host_ / "a.txt", dir_ / "missing", 1), RemoteUploadResult::failed);
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
  // A program that cannot be started is reported as a failed upload. It comes after the check for
  // ran because it uses another path.
  EXPECT_EQ(SSHByteProvider::uploader((dir_ / "no-ssh").string())({"box", (host_ / "a.txt").string(), staged_, 1, std::nullopt}),
            RemoteUploadResult::failed);
}

// The script as the host receives it: the target and its staging folder as one word each, the
// expected size, and the attributes the staged file takes from the target.
TEST_F(SSHUploadTest, TheScriptNamesTheTargetAndItsStagingFolderAsOneWordEach) {
  const std::vector<std::string> arguments = SSHByteProvider::uploadArguments("box", "/srv/O'Brien.txt", 42, "abc");
  ASSERT_EQ(arguments.size(), 8u);
  EXPECT_EQ(arguments[6], "box");
  // A quote inside a word is written by closing the quotes, adding an escaped quote and opening
  // them again, so O'Brien becomes O'\''Brien.
  const std::string& script = arguments[7];
  EXPECT_TRUE(
      script.starts_with("umask 077\nquarn_target='/srv/O'\\''Brien.txt'\n"
                         "quarn_dir='/srv/O'\\''Brien.txt.quarn-tmp-abc'\nquarn_check=no\nquarn_expected=''\n"
                         "case \"$quarn_target\" in"))
      << script;
  // Passing an identity turns the check on, and its text is quoted in the same way as the paths.
  const std::string checked = SSHByteProvider::uploadArguments("box", "/srv/a", 1, "abc", "12:1:it's")[7];
  EXPECT_NE(checked.find("\nquarn_check=yes\nquarn_expected='12:1:it'\\''s'\n"), std::string::npos) << checked;
  EXPECT_NE(script.find("\n[ \"$(wc -c < \"$quarn_tmp\")\" -eq 42 ] || exit 1\n"), std::string::npos);
  EXPECT_NE(script.find("cp --attributes-only --preserve=mode,ownership,xattr -- "), std::string::npos);
  // The rename has to come last: until then the target is untouched, and the exit status of mv
  // becomes that of the script.
  EXPECT_TRUE(script.ends_with("\nmv -- \"$quarn_tmp\" \"$quarn_target\"")) << script;
  // Building the arguments throws for such a host, while the uploader reports it as failed.
  EXPECT_THROW(SSHByteProvider::uploadArguments("-x", "/srv/a", 1, "abc"), SSHClient::InvalidHost);
}

// The file the document was opened from must still be there: changed, replaced or removed since,
// it is left as it is and nothing is staged.
TEST_F(SSHUploadTest, ATargetThatIsNoLongerTheOpenedFileIsRefusedBeforeAnythingIsWritten) {
  writeFile(staged_, "new\n");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
    RemoteUploadResult result;
    std::optional<std::string> after;  // the target's content; nothing when absent
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, RemoteUploadResult::uploaded, "new\n"},
      {"appended to", [](const fs::path& target) { ASSERT_EQ(runShell("echo x >> '" + target.string() + "'"), 0); },
       RemoteUploadResult::changedSinceOpened, "old\nx\n"},
      {"touched", [](const fs::path& target) { setOld(target); }, RemoteUploadResult::changedSinceOpened, "old\n"},
      {"replaced by a copy with its times",
       [](const fs::path& target) {
         // cp -p keeps the content, size and modification time, but the copy is a different file
         // on disk. Comparing size and time alone would miss it.
         ASSERT_EQ(runShell("cp -p '" + target.string() + "' '" + target.string() + ".copy' && mv '" + target.string() +
                            ".copy' '" + target.string() + "'"),
                   0);
       },
       RemoteUploadResult::changedSinceOpened, "old\n"},
      {"removed", [](const fs::path& target) { fs::remove(target); }, RemoteUploadResult::changedSinceOpened,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = host_ / "a.txt";
    writeFile(target, "old\n");
    // The half second means that the unchanged case also needs the opening and the uploading
    // script to express fractions of a second alike.
    ASSERT_EQ(runShell("touch -d '2001-01-01 10:00:00.5' '" + target.string() + "'"), 0);
    // Taken after the time is set and before the interference, so it describes the file as it was
    // opened.
    const std::string identity = identityOf(target);
    c.meanwhile(target);
    EXPECT_EQ(upload(target, staged_, 4, identity), c.result);
    EXPECT_EQ(fs::exists(target) ? std::optional(readFile(target)) : std::nullopt, c.after);
    EXPECT_EQ(leftovers(), 0u);
  }
  // An identity the host could not tell matches nothing.
  writeFile(host_ / "a.txt", "old\n");
  EXPECT_EQ(upload(host_ / "a.txt", staged_, 4, ""), RemoteUploadResult::changedSinceOpened);
  EXPECT_EQ(readFile(host_ / "a.txt"), "old\n");
}

// A killed upload leaves its staging folder beside the target; a later upload into that folder
// removes the user's leftovers that nobody has written to for an hour, and nothing else.
TEST_F(SSHUploadTest, AnUploadSweepsTheStagingLeftOverByUploadsKilledAnHourAgo) {
  writeFile(staged_, "new\n");
  // Builds a staging folder of a chosen age. Creating the contents file updates the folder's own
  // time, so the folder is dated last.
  const auto leftover = [&](const std::string& name, const char* age, const char* contentsAge) {
    const fs::path folder = host_ / name;
    fs::create_directories(folder);
    writeFile(folder / "contents", "half of a save");
    EXPECT_EQ(runShell(std::string("touch -d '") + contentsAge + "' '" + (folder / "contents").string() + "'"), 0);
    EXPECT_EQ(runShell(std::string("touch -d '") + age + "' '" + folder.string() + "'"), 0);
    return folder;
  };
  const fs::path old = leftover("a.txt.quarn-tmp-1", "2 hours ago", "2 hours ago");
  // The sweep goes by the staging marker in the name, so leftovers of other targets in the same
  // folder are removed too.
  const fs::path ofAnotherFile = leftover("b.txt.quarn-tmp-2", "3 hours ago", "3 hours ago");
  const fs::path fresh = leftover("a.txt.quarn-tmp-3", "10 minutes ago", "10 minutes ago");
  // Writing to an existing file does not change its folder's time. The folder looks two hours old
  // here, and only the contents show that an upload is still running.
  const fs::path stillWriting = leftover("a.txt.quarn-tmp-4", "2 hours ago", "1 minute ago");
  const fs::path holdingMore = leftover("a.txt.quarn-tmp-5", "2 hours ago", "2 hours ago");
  writeFile(holdingMore / "mine", "kept");
  // Adding the file made the folder new again. Without this it would be kept for its age and not
  // for the extra file it holds.
  EXPECT_EQ(runShell("touch -d '2 hours ago' '" + holdingMore.string() + "'"), 0);
  // Lies one level down, outside the folder that receives the upload, so the sweep must not reach
  // it.
  const fs::path deeper = leftover("sub/a.txt.quarn-tmp-6", "2 hours ago", "2 hours ago");
  const fs::path notOurs = leftover("other.quarn-save-7", "2 hours ago", "2 hours ago");
  // Carries the marker in its name but is a link to a folder, so it must stay, as must what it
  // leads to.
  fs::create_directory_symlink(host_ / "sub", host_ / "link.quarn-tmp-8");
  std::optional<fs::path> othersOwn;
  // Giving files to another user takes root, so this case is set up and checked only then.
  if (::geteuid() == 0) {
    othersOwn = leftover("c.txt.quarn-tmp-9", "2 hours ago", "2 hours ago");
    ASSERT_EQ(runShell("chown -R nobody '" + othersOwn->string() + "' && touch -d '2 hours ago' '" +
                       othersOwn->string() + "'"),
              0);
  }

  EXPECT_EQ(upload(host_ / "a.txt", staged_, 4), RemoteUploadResult::uploaded);
  EXPECT_EQ(readFile(host_ / "a.txt"), "new\n");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(ofAnotherFile));
  for (const fs::path& kept : {fresh, stillWriting, holdingMore, deeper, notOurs}) {
    EXPECT_TRUE(fs::exists(kept / "contents")) << kept;
  }
  EXPECT_TRUE(fs::exists(holdingMore / "mine"));
  // is_symlink examines the link itself, whereas exists would follow it to the folder behind it.
  EXPECT_TRUE(fs::is_symlink(host_ / "link.quarn-tmp-8"));
  if (othersOwn) {
    EXPECT_TRUE(fs::exists(*othersOwn / "contents"));
  }
}
