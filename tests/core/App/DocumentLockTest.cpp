#include "App/DocumentLock.h"

#include <gtest/gtest.h>

#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A window's document as the lock sees it: a real buffer over a file, and a verdict on the file
// the test decides.
struct LockedWindow {
  explicit LockedWindow(std::shared_ptr<PieceTableBuffer> opened)
      : buffer(std::move(opened)),
        lock({.fileURL = [this] { return file; },
              .buffer = [this] { return buffer; },
              .writability = [this](const std::optional<std::filesystem::path>&) { return verdict; }}) {}
  LockedWindow() : LockedWindow(openIndexed("text")) {}

  // Whether an edit gets through.
  bool typeAccepted() {
    const int64_t before = buffer->byteCount();
    buffer->insert("x", 0);
    return buffer->byteCount() != before;
  }

  std::optional<std::filesystem::path> file = std::filesystem::path("/d/text.log");
  FileWritability verdict = FileWritability::writable;
  std::shared_ptr<PieceTableBuffer> buffer;
  DocumentLock lock;
};

}  // namespace

TEST(DocumentLockTest, TheUsersLockRefusesEditsUntilToggledOff) {
  LockedWindow w;
  w.lock.reapply(false, false);
  EXPECT_TRUE(w.typeAccepted());
  ASSERT_TRUE(w.lock.toggle());
  EXPECT_TRUE(w.lock.isLockedByUser());
  EXPECT_TRUE(w.buffer->explicitLock);
  w.lock.reapply(false, false);
  EXPECT_FALSE(w.typeAccepted());
  // Unlocking always works, whatever the file has become meanwhile.
  w.verdict = FileWritability::immutable;
  ASSERT_TRUE(w.lock.toggle());
  EXPECT_FALSE(w.lock.isLockedByUser());
  w.verdict = FileWritability::writable;
  w.lock.reapply(false, false);
  EXPECT_TRUE(w.typeAccepted());

  // Installing another document drops the user's lock.
  ASSERT_TRUE(w.lock.toggle());
  w.lock.clearUserLock();
  w.buffer = openIndexed("other");
  w.lock.reapply(false, false);
  EXPECT_FALSE(w.lock.isLockedByUser());
  EXPECT_TRUE(w.typeAccepted());
}

TEST(DocumentLockTest, AFileThatCannotBeWrittenCannotBeLockedAndRefusesEdits) {
  for (FileWritability verdict :
       {FileWritability::immutable, FileWritability::readOnlyVolume, FileWritability::noWriteAccess}) {
    LockedWindow w;
    w.verdict = verdict;
    EXPECT_FALSE(w.lock.toggle());
    EXPECT_FALSE(w.lock.isLockedByUser());
    w.lock.reapply(false, false);
    EXPECT_FALSE(w.buffer->explicitLock);
    EXPECT_FALSE(w.typeAccepted());
    // The verdict is asked at every edit.
    w.verdict = FileWritability::writable;
    EXPECT_TRUE(w.typeAccepted());
  }
  // No file at all counts as writable.
  LockedWindow untitled;
  untitled.file.reset();
  untitled.verdict = FileWritability::unknown;
  untitled.lock.reapply(false, false);
  EXPECT_TRUE(untitled.typeAccepted());
  EXPECT_TRUE(untitled.lock.toggle());
}

TEST(DocumentLockTest, APendingReopenOrMissingBytesLockTheBufferWithoutTheUser) {
  LockedWindow w;
  // "Saved, but could not re-open": edits wait until a save succeeds and reapplies the lock.
  w.lock.reapply(false, true);
  EXPECT_FALSE(w.lock.isLockedByUser());
  EXPECT_FALSE(w.typeAccepted());
  w.lock.reapply(true, false);
  EXPECT_FALSE(w.typeAccepted());
  w.lock.reapply(false, false);
  EXPECT_TRUE(w.typeAccepted());

  // A permission handed to a buffer the window has since replaced answers no.
  auto old = w.buffer;
  w.buffer = openIndexed("replacement");
  const int64_t before = old->byteCount();
  old->insert("x", 0);
  EXPECT_EQ(old->byteCount(), before);
}

TEST(DocumentLockTest, ARealImmutableFileCannotBeLocked) {
  TempDir dir;
  writeFile(dir / "f", "text");
  if (runShell("chattr +i '" + (dir / "f").string() + "' 2>/dev/null") != 0) {
    GTEST_SKIP() << "this file system or user cannot set the immutable attribute";
  }
  struct Clear {
    std::string path;
    ~Clear() { runShell("chattr -i '" + path + "'"); }
  } clear{(dir / "f").string()};
  std::shared_ptr<PieceTableBuffer> buffer = openIndexed(std::make_shared<LocalFileProvider>(dir / "f"));
  DocumentLock lock({.fileURL = [&] { return std::optional(dir / "f"); }, .buffer = [&] { return buffer; }});
  EXPECT_FALSE(lock.isWritable());
  EXPECT_FALSE(lock.toggle());
  lock.reapply(false, false);
  const int64_t before = buffer->byteCount();
  buffer->insert("x", 0);
  EXPECT_EQ(buffer->byteCount(), before);
}
