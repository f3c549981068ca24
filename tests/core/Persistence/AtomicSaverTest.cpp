/*
 * Checks that a save replaces its destination in one step, or fails and leaves it as it was. The
 * content goes to a staging file in a hidden folder beside the destination, and a rename then puts
 * it in place. Three routes lead there: a body that writes to a file handle, a writer callback,
 * and a staging file made beforehand and then committed. Small helpers save, catch the error text
 * and read metadata back, so the tests can compare the file before and after. Step callbacks and a
 * hook on the system calls inject errors or outside changes at chosen moments. Each test works in
 * its own temporary folder.
 */
#include "Persistence/AtomicSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "Persistence/DurableByteStream.h"
#include "platform/SystemCalls.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;
using AtomicSaver::MetadataPolicy;

namespace {

// Uses lstat, so a symbolic link would be reported as itself and not as its target. A failed call
// records a test failure but does not stop the test: the caller then goes on with a zeroed struct.
struct stat statusOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

void save(const std::filesystem::path& to, std::string_view contents, MetadataPolicy policy = MetadataPolicy::preserve,
          const AtomicSaver::StepCallback& step = nullptr) {
  AtomicSaver::write(to, policy, step, [&](FileHandle& handle) { handle.write(toBytes(contents)); });
}

// Takes the same arguments as save and returns the text of the error it throws, so that a test can
// compare whole messages.
std::string saveError(const std::filesystem::path& to, std::string_view contents,
                      MetadataPolicy policy = MetadataPolicy::preserve,
                      const AtomicSaver::StepCallback& step = nullptr) {
  return errorText([&] { save(to, contents, policy, step); });
}

// A POSIX access control list in the kernel's extended-attribute form: owner rw, user `uid` r,
// group r, mask r, others nothing.
Bytes aclGrantingRead(uint32_t uid) {
  Bytes blob;
  // Writes the low byte first, as the attribute format demands on machines of either byte order:
  // 4321 is 0x10E1 and becomes E1 10 00 00.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i) blob.push_back(uint8_t(v >> (8 * i)));
  };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    put16(tag);
    put16(perm);
    put32(id);
  };
  // The header holds format version 2. Five entries of eight bytes follow (tag, permissions, id),
  // so the blob is 4 + 5 * 8 = 44 bytes. The kernel expects the entries in ascending order of
  // their tags.
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);  // owner
  // This is the one entry whose id has a meaning. The others carry 0xFFFFFFFF, the undefined id.
  entry(0x02, 4, uid);         // named user
  entry(0x04, 4, 0xFFFFFFFF);  // owning group
  entry(0x10, 4, 0xFFFFFFFF);  // mask
  entry(0x20, 0, 0xFFFFFFFF);  // others
  return blob;
}

std::optional<Bytes> attribute(const std::filesystem::path& path, const char* name) {
  // A value longer than 4096 bytes makes the call fail, so it comes back as nullopt just like a
  // missing attribute.
  Bytes value(4096);
  ssize_t n = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(size_t(n));
  return value;
}

}  // namespace

TEST(AtomicSaverTest, StagesInAPrivateFolderBesideTheDestination) {
  TempDir dir;
  writeFile(dir / "doc.txt", "old");
  std::vector<std::string> seen;
  // The checks run inside the body because the staging folder exists just while the save is under
  // way. After the save it must be gone.
  AtomicSaver::write(dir / "doc.txt", MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
    seen = stagingFolders(dir.path());
    // Guards the uses of seen[0] below. A failed ASSERT returns from the lambda alone, so the save
    // itself would still carry on.
    ASSERT_EQ(seen.size(), 1u);
    // The name is a fixed prefix and a random UUID in upper case: its third group starts with the
    // version digit 4, its fourth with the variant digit 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(
        seen[0], std::regex(R"(\.quarn-save-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})")))
        << seen[0];
    // The mask 07777 drops the file type bits but keeps the set-id and sticky bits, so a stray one
    // of those would fail the comparison too.
    EXPECT_EQ(statusOf(dir / seen[0]).st_mode & 07777, 0700u);
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(dir / seen[0]))
      inside.push_back(entry.path().filename());
    EXPECT_EQ(inside, std::vector<std::string>{"contents"});
    EXPECT_EQ(statusOf(dir / seen[0] / "contents").st_mode & 07777, 0600u);
    handle.write(toBytes("new content"));
  });
  EXPECT_EQ(readFile(dir / "doc.txt"), "new content");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(AtomicSaverTest, ANewFileIsPrivateUnderEitherPolicy) {
  TempDir dir;
  ::umask(022);
  save(dir / "preserved.txt", "a", MetadataPolicy::preserve);
  save(dir / "private.txt", "b", MetadataPolicy::private_);
  // Under the umask of 022 an ordinarily created file would get 0666 & ~022 = 0644. Seeing 0600
  // shows that the saver picks the mode itself, even with the preserve policy, which has no old
  // file to copy from here.
  EXPECT_EQ(statusOf(dir / "preserved.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(statusOf(dir / "private.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(dir / "private.txt"), "b");
}

TEST(AtomicSaverTest, PreserveKeepsOwnershipPermissionsAttributesAndTheACLButNotTheTimes) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  // The last three carry the set-user-id, set-group-id and sticky bits, which are easily lost: a
  // change of owner clears the set-id bits, so the saver has to restore the mode after the owner.
  const mode_t modes[] = {0644, 0600, 0755, 04755, 02750, 01777};
  for (mode_t mode : modes) {
    SCOPED_TRACE(mode);
    writeFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // Giving a file to another user needs root rights. Without them the owner checks below still
    // run, but compare the test user's own ids.
    if (runningAsRoot()) {
      ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);  // a change of owner clears the set-id bits
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.quarn.note", "kept", 4, 0), 0);
    // One billion seconds after the epoch lies far in the past, so the later check on the
    // modification time holds without waiting for the clock to move on. It is set after the write,
    // which would have reset it.
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    const struct stat before = statusOf(path);

    save(path, "new content");

    const struct stat after = statusOf(path);
    EXPECT_EQ(readFile(path), "new content");
    // The old file still exists while the staging file is made, so the two cannot share an inode
    // number. An equal number would mean the file had been overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(attribute(path, "user.quarn.note"), toBytes("kept"));
    // The saved file carries the time of the save, not the old one.
    EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }

  // The access control list goes along, where the file system keeps one.
  writeFile(path, "old");
  // Agrees with the list set next: once a file has one, the group bits of its mode show the mask,
  // so owner 6, mask 4 and others 0 read as 0640.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Bytes acl = aclGrantingRead(4321);
  if (::lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no POSIX access control lists here: " << std::strerror(errno);
  }
  // Reads the list back instead of using the blob, so the comparison rests on the form in which
  // the file system returns it.
  std::optional<Bytes> expected = attribute(path, "system.posix_acl_access");
  save(path, "new");
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), expected);
  EXPECT_EQ(statusOf(path).st_mode & 07777, 0640u);
}

TEST(AtomicSaverTest, PrivateDropsPermissionsAttributesAndTheInheritedACL) {
  TempDir dir;
  const auto path = dir / "journal";
  writeFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::lsetxattr(path.c_str(), "user.quarn.note", "x", 1, 0), 0);
  // A folder whose default list would hand every new file to another user.
  Bytes acl = aclGrantingRead(4321);
  // Where the file system keeps no such lists, just the last check is left out; the rest of the
  // test still counts.
  bool haveACL = ::lsetxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;

  save(path, "secret", MetadataPolicy::private_);

  EXPECT_EQ(readFile(path), "secret");
  EXPECT_EQ(statusOf(path).st_mode & 07777, 0600u);
  EXPECT_EQ(attribute(path, "user.quarn.note"), std::nullopt);
  // The mode alone would not reveal an inherited list: 0600 can also be a list with an empty mask,
  // which a later chmod would bring back to life. The attribute itself must be absent.
  if (haveACL) {
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), std::nullopt);
  }
}

TEST(AtomicSaverTest, RefusesDestinationsThatAreNotRegularFiles) {
  TempDir dir;
  writeFile(dir / "target", "target bytes");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string notRegular =
      "Atomic save requires a regular file, not a symlink or device. Use Save As with the real target path.";
  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  // The last two fail at different stages. A missing folder gives "no such file", which inspection
  // accepts as a new destination, so the error comes when the staging folder is made. A path that
  // leads through a regular file already fails the inspection.
  const Case cases[] = {
      {dir / "link", notRegular},
      {dir / "folder", notRegular},
      {dir / "pipe", notRegular},
      {"/dev/null", notRegular},
      {std::filesystem::path(std::string((dir / "a").string() + std::string(1, '\0') + "b")), "Invalid save path"},
      {dir / "missing-folder" / "doc.txt", "Could not create a temporary file in " + (dir / "missing-folder").string() +
                                               ": No such file or directory"},
      {dir / "target" / "doc.txt", "Inspect save destination failed: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(saveError(c.path, "new"), c.message);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(readFile(dir / "target"), "target bytes");
  // The system calls take strings that end at the first null byte, so a path with one inside would
  // have been saved as plain "a".
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(AtomicSaverTest, PermissionFailuresWithoutPrivileges) {
  TempDir dir;
  // The user without privileges must be able to pass through the outer folder, or the three cases
  // would fail there and not at their own folders.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // A folder the user may not write into, one the user may not even look into, and a shared
  // folder holding a file of another owner that the user may write but not give back to its owner.
  std::filesystem::create_directory(dir / "readonly");
  writeFile(dir / "readonly" / "doc.txt", "old");
  ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0755), 0);
  // The file is writable for everyone, so the refusal comes from the folder, in which the staging
  // folder cannot be created.
  ASSERT_EQ(::chmod((dir / "readonly" / "doc.txt").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "closed");
  writeFile(dir / "closed" / "doc.txt", "old");
  // Without the search right on the folder even lstat fails, so this case ends at the inspection,
  // before anything is staged.
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0700), 0);
  std::filesystem::create_directory(dir / "shared");
  writeFile(dir / "shared" / "doc.txt", "old");
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
  // Staging works here, but the new file would belong to the user who saves and cannot be handed
  // back to root. The save must fail rather than silently change the owner.
  ASSERT_EQ(::chmod((dir / "shared" / "doc.txt").c_str(), 0666), 0);
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to create files of another owner";

  // Collects one message per folder in a single string; the expected text below relies on the
  // order of the loop.
  std::optional<std::string> result = runWithoutPrivileges([&] {
    std::string out;
    for (const char* folder : {"readonly", "closed", "shared"})
      out += saveError(dir / folder / "doc.txt", "new") + "\n";
    return out;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "Could not create a temporary file in " + (dir / "readonly").string() +
                         ": Permission denied\n"
                         "Inspect save destination failed: Permission denied\n"
                         "Could not preserve save owner, group, or permissions\n");
  for (const char* folder : {"readonly", "closed", "shared"}) {
    EXPECT_EQ(readFile(dir / folder / "doc.txt"), "old");
    EXPECT_TRUE(stagingFolders(dir / folder).empty()) << folder;
  }
}

TEST(AtomicSaverTest, ADestinationChangedOrCreatedDuringTheSaveIsNotReplaced) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  const std::string changed = "Save destination changed during the save; it was not replaced";

  // Another program writes the file (same size) while the body runs.
  writeFile(path, "old");
  EXPECT_EQ(errorText([&] {
              AtomicSaver::write(path, MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
                handle.write(toBytes("new"));
                // "EXT" is as long as "old", so comparing sizes alone would miss the change.
                writeFile(path, "EXT");
              });
            }),
            changed);
  EXPECT_EQ(readFile(path), "EXT");

  // ... or just before a later step; or it is replaced, or deleted.
  using Change = std::function<void()>;
  // Two of these leave the bytes alone: chmod turns 0644 into 0700, and the replacement holds the
  // same "old" in another inode. Comparing content would miss both.
  const std::pair<const char*, Change> changes[] = {
      {"write", [&] { writeFile(path, "XYZ"); }},
      {"chmod", [&] { std::filesystem::permissions(path, std::filesystem::perms::owner_all); }},
      {"replace",
       [&] {
         writeFile(dir / "other", "old");
         std::filesystem::rename(dir / "other", path);
       }},
      {"delete", [&] { std::filesystem::remove(path); }},
  };
  // A change made in the callback of the rename step must be noticed as well, so the saver has to
  // look at the destination again after that callback and before the rename.
  for (AtomicSaver::Step at :
       {AtomicSaver::Step::copyMetadata, AtomicSaver::Step::synchronize, AtomicSaver::Step::rename}) {
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(name) + " at step " + std::to_string(int(at)));
      writeFile(path, "old");
      ::chmod(path.c_str(), 0644);
      std::string expectedContent;
      EXPECT_EQ(saveError(path, "new", MetadataPolicy::preserve,
                          [&](AtomicSaver::Step step) {
                            if (step != at) return;
                            change();
                            // Records what the other program left, or an empty string after the
                            // deletion, so the check below shows that the refused save neither
                            // touched the file nor brought it back.
                            expectedContent = std::filesystem::exists(path) ? readFile(path) : "";
                          }),
                changed);
      EXPECT_EQ(std::filesystem::exists(path) ? readFile(path) : "", expectedContent);
      EXPECT_TRUE(stagingFolders(dir.path()).empty());
    }
  }

  // A destination that did not exist and was created meanwhile.
  std::filesystem::remove(path);
  EXPECT_EQ(errorText([&] {
              AtomicSaver::write(path, MetadataPolicy::private_, nullptr, [&](FileHandle& handle) {
                handle.write(toBytes("new"));
                writeFile(path, "theirs");
              });
            }),
            "Save destination appeared during the save; it was not replaced");
  EXPECT_EQ(readFile(path), "theirs");
  // ... or in the instant between the last check and the rename.
  std::filesystem::remove(path);
  {
    // The hook acts when the rename is about to happen, after the saver's last look at the path.
    // The refusal must therefore come from the rename itself, which may not replace an existing
    // file.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      if (call == sys::Call::rename) writeFile(path, "theirs, at the last moment");
      return 0;
    });
    EXPECT_EQ(saveError(path, "new", MetadataPolicy::private_),
              "Save destination appeared during the save; it was not replaced");
  }
  EXPECT_EQ(readFile(path), "theirs, at the last moment");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());

  // A destination replaced between its inspection and its opening.
  writeFile(path, "old");
  writeFile(dir / "swap", "swapped in");
  int opens = 0;
  {
    sys::ScopedFaultHook hook([&](sys::Call call) {
      // The first open is that of the destination, after lstat has described the old file. The
      // count matters: on a further open "swap" would be gone and the rename would throw.
      if (call == sys::Call::open && ++opens == 1) std::filesystem::rename(dir / "swap", path);
      return 0;
    });
    EXPECT_EQ(saveError(path, "new"), "Save destination changed while it was being opened");
  }
  EXPECT_EQ(readFile(path), "swapped in");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(AtomicSaverTest, FailuresOfTheBodyOrAStepPassThroughAndLeaveTheDestination) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  writeFile(path, "old");
  struct Custom : std::runtime_error {
    Custom() : std::runtime_error("the body's own error") {}
  };
  EXPECT_EQ(errorText([&] {
              AtomicSaver::write(path, MetadataPolicy::preserve, nullptr, [](FileHandle& handle) {
                handle.write(toBytes("partial"));
                throw Custom();
              });
            }),
            "the body's own error");
  EXPECT_EQ(errorText([&] {
              // The saver seeks on the handle once the body has returned, so a body that closes it
              // gets an error and the empty file is not put in place.
              AtomicSaver::write(path, MetadataPolicy::preserve, nullptr, [](FileHandle& handle) { handle.close(); });
            }),
            "seek failed: Bad file descriptor");
  // These four steps come before the rename takes effect, so an error thrown at one of them must
  // leave the old bytes, as checked after the loop.
  for (AtomicSaver::Step at : {AtomicSaver::Step::makePrivate, AtomicSaver::Step::copyMetadata,
                               AtomicSaver::Step::synchronize, AtomicSaver::Step::rename}) {
    EXPECT_EQ(saveError(path, "new", MetadataPolicy::preserve,
                        [&](AtomicSaver::Step step) {
                          if (step == at) throw Custom();
                        }),
              "the body's own error");
  }
  EXPECT_EQ(readFile(path), "old");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(AtomicSaverTest, EachFailingSystemCallGetsItsMessage) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  struct Case {
    sys::Call call;
    int nth;  // which call of that kind fails
    int error;
    std::string message;
  };
  // The rows follow the course of a save, and nth counts calls of one kind. Open 1 is the
  // destination, 2 the staging folder, 3 the staging file; fchmod 1 and 2 restrict folder and
  // file, 3 applies the old mode. A failing fstat or repeated lstat is reported as a changed
  // destination: what cannot be confirmed counts as changed.
  const Case cases[] = {
      {sys::Call::lstat, 1, EACCES, "Inspect save destination failed: Permission denied"},
      {sys::Call::open, 1, EMFILE, "Open save metadata failed: Too many open files"},
      {sys::Call::fstat, 1, EIO, "Save destination changed while it was being opened"},
      {sys::Call::mkdir, 1, ENOSPC,
       "Could not create a temporary file in " + dir.path().string() + ": No space left on device"},
      {sys::Call::open, 2, EMFILE, "Open private save directory failed: Too many open files"},
      {sys::Call::fchmod, 1, EPERM, "Restrict save permissions failed: Operation not permitted"},
      {sys::Call::removexattr, 1, EIO, "Restrict save ACL failed: Input/output error"},
      {sys::Call::open, 3, EDQUOT, "Create private save file failed: Disk quota exceeded"},
      {sys::Call::fchmod, 2, EPERM, "Restrict save permissions failed: Operation not permitted"},
      {sys::Call::write, 1, ENOSPC, "write failed: No space left on device"},
      {sys::Call::lseek, 1, EIO, "seek failed: Input/output error"},
      {sys::Call::lstat, 2, EIO, "Save destination changed during the save; it was not replaced"},
      {sys::Call::listxattr, 1, EIO, "Preserve save metadata failed: Input/output error"},
      {sys::Call::setxattr, 1, ENOSPC, "Preserve save metadata failed: No space left on device"},
      {sys::Call::fchmod, 3, EIO, "Preserve save metadata failed: Input/output error"},
      {sys::Call::fsync, 1, EIO, "fsync failed: Input/output error"},
      {sys::Call::close, 1, EIO, "close failed: Input/output error"},
      {sys::Call::lstat, 3, EIO, "Save destination changed during the save; it was not replaced"},
      {sys::Call::rename, 1, EXDEV, "rename failed: Invalid cross-device link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(path, "old");
    // Gives the save an attribute to copy, so that the setxattr row has a call to fail.
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.quarn.note", "x", 1, 0), 0);
    int seen = 0;
    // The count rises just for calls of the wanted kind, because && stops at the first mismatch.
    // For open with nth 2, the first open passes, the second fails with EMFILE, and later ones
    // pass again, including those of the cleanup.
    sys::ScopedFaultHook hook([&](sys::Call call) { return call == c.call && ++seen == c.nth ? c.error : 0; });
    EXPECT_EQ(saveError(path, "new"), c.message);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
}

// Flushing the folder comes after the rename: the destination already holds the new bytes, so a
// failure there is a save that happened, with a warning, never a failed save. A file system that
// cannot flush folders at all gets no warning.
TEST(AtomicSaverTest, AFailedFolderFlushIsASaveWithAWarning) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  const std::string warning =
      "The file was saved, but its folder could not be flushed to disk (Input/output error); the save may not "
      "survive a crash.";
  const std::function<AtomicSaver::SaveOutcome()> routes[] = {
      [&] {
        return AtomicSaver::write(path, MetadataPolicy::preserve, nullptr,
                                  [](FileHandle& h) { h.write(toBytes("new")); });
      },
      [&] { return DurableByteStream::write(path, [](FileByteWriter& writer) { writer.write("new"); }); },
      [&] {
        // The staging object lives until the lambda returns, after the commit. Its destructor then
        // removes the folder, which the check for leftovers relies on.
        AtomicSaver::StagingFile staging(path);
        staging.handle.write(toBytes("new"));
        return AtomicSaver::commit(staging.url, path);
      },
  };
  for (const auto& route : routes) {
    // EIO is a real failure and gives the warning, EINVAL is the answer of a file system that
    // cannot flush folders, and 0 lets the flush through for comparison.
    for (int error : {EIO, EINVAL, 0}) {
      SCOPED_TRACE(error);
      writeFile(path, "old");
      // The staging file's flush comes first, the folder's last.
      int fsyncs = 0;
      sys::ScopedFaultHook hook([&](sys::Call call) { return call == sys::Call::fsync && ++fsyncs == 2 ? error : 0; });
      AtomicSaver::SaveOutcome outcome = route();
      // Exactly two flushes prove that the fault hit the folder and not the staging file, whose
      // failure would have failed the save.
      EXPECT_EQ(fsyncs, 2);
      EXPECT_EQ(outcome.warning, error == EIO ? std::optional<std::string>(warning) : std::nullopt);
      EXPECT_EQ(readFile(path), "new");
      EXPECT_TRUE(stagingFolders(dir.path()).empty());
    }
  }
}

TEST(AtomicSaverTest, CommitPutsAStagingFileMadeElsewhereInPlace) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  writeFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::lsetxattr(path.c_str(), "user.quarn.note", "kept", 4, 0), 0);
  const ino_t oldInode = statusOf(path).st_ino;
  {
    AtomicSaver::StagingFile staging(path);
    staging.handle.write(toBytes("uploaded"));
    AtomicSaver::commit(staging.url, path);
    EXPECT_EQ(stagingFolders(dir.path()).size(), 1u);  // the owner removes it
  }
  EXPECT_EQ(readFile(path), "uploaded");
  EXPECT_NE(statusOf(path).st_ino, oldInode);
  // The mode and the note belonged to the replaced file, so a commit carries metadata over as a
  // save with the preserve policy does.
  EXPECT_EQ(statusOf(path).st_mode & 07777, 0640u);
  EXPECT_EQ(attribute(path, "user.quarn.note"), toBytes("kept"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());

  // Onto a path that does not exist yet.
  {
    AtomicSaver::StagingFile staging(dir / "new.txt");
    staging.handle.write(toBytes("fresh"));
    AtomicSaver::commit(staging.url, dir / "new.txt");
  }
  EXPECT_EQ(readFile(dir / "new.txt"), "fresh");

  // Bad staging paths; a failed commit leaves the staging file to its owner.
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(path, dir / "link");
  // The destination cannot be its own staging file. The link points to that same file, and the
  // error about too many levels shows that it is not followed when opened.
  const std::pair<std::filesystem::path, std::string> bad[] = {
      {path, "Invalid save staging file"},
      {dir / "folder", "Open save staging file failed: Is a directory"},
      {dir / "link", "Open save staging file failed: Too many levels of symbolic links"},
      {dir / "missing", "Open save staging file failed: No such file or directory"},
  };
  for (const auto& [staged, message] : bad) {
    EXPECT_EQ(errorText([&] { AtomicSaver::commit(staged, path); }), message) << staged;
    EXPECT_EQ(readFile(path), "uploaded");
  }
  // Declared outside the block with the hook so that it outlives the failed commit and its file
  // can still be looked for afterwards.
  AtomicSaver::StagingFile staging(path);
  staging.handle.write(toBytes("late"));
  {
    // Another program writes the destination while the commit synchronises.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      // The flush of the staging file lies between the first inspection of the destination and the
      // last check before the rename, so that last check has to catch this change.
      if (call == sys::Call::fsync) writeFile(path, "changed meanwhile");
      return 0;
    });
    EXPECT_EQ(errorText([&] { AtomicSaver::commit(staging.url, path); }),
              "Save destination changed during the save; it was not replaced");
  }
  EXPECT_TRUE(std::filesystem::exists(staging.url));
  EXPECT_EQ(readFile(path), "changed meanwhile");
}

TEST(AtomicSaverTest, TheWriterFormCommitsOrFailsWithTheWritersFirstError) {
  TempDir dir;
  const auto path = dir / "out.csv";
  writeFile(path, "old");
  DurableByteStream::write(path, [](FileByteWriter& writer) {
    for (int i = 0; i < 100'000; ++i) writer.write("row\n");
  });
  // 100,000 rows of four bytes make 400,000. Bytes still waiting in the writer when the file was
  // put in place would leave it shorter.
  EXPECT_EQ(std::filesystem::file_size(path), 400'000u);

  writeFile(path, "old");
  // Fails just the write calls, so the old content can still be read back below while the hook is
  // active.
  sys::ScopedFaultHook hook([](sys::Call call) { return call == sys::Call::write ? ENOSPC : 0; });
  EXPECT_EQ(
      errorText([&] { DurableByteStream::write(path, [](FileByteWriter& writer) { writer.write("never stored"); }); }),
      "write failed: No space left on device");
  EXPECT_EQ(readFile(path), "old");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}
