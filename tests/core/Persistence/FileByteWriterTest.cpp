/*
 * Tests FileByteWriter, which gathers bytes in memory and writes them to a file handle once a
 * threshold is reached or finish is called. A hook on the system calls counts the writes or makes
 * them fail, which shows when the buffer is emptied and that a first failure ends further writing.
 */
#include "Persistence/FileByteWriter.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "platform/SystemCalls.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

TEST(FileByteWriterTest, WritesOutWhenAMebibyteIsBuffered) {
  TempDir dir;
  FileHandle handle(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  FileByteWriter writer(handle);
  int writes = 0;
  sys::ScopedFaultHook hook([&](sys::Call call) {
    writes += call == sys::Call::write;
    return 0;
  });
  // One byte short of 1'048'576, so it stays in memory until the next byte fills the buffer.
  writer.write(Bytes(1'048'575, 'a'));
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0u);
  writer.write(uint8_t('b'));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "out"), 1'048'576u);
  EXPECT_EQ(writer.bufferedByteCount(), 0u);

  writer.write("tail");
  writer.finish();
  // Nothing is left to write here, so the count stays at two.
  writer.finish();
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(std::filesystem::file_size(dir / "out"), 1'048'580u);
  EXPECT_EQ(writer.firstError(), nullptr);
}

TEST(FileByteWriterTest, KeepsTheFirstErrorAndDropsEverythingAfterIt) {
  TempDir dir;
  FileHandle handle(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  FileByteWriter writer(handle, 4);
  int attempts = 0;
  sys::ScopedFaultHook hook([&](sys::Call call) {
    if (call != sys::Call::write) return 0;
    return ++attempts == 1 ? ENOSPC : EIO;
  });
  writer.write("abcdef");
  ASSERT_NE(writer.firstError(), nullptr);
  // Six bytes pass the threshold of four, and the failed write leaves them buffered. Accepting
  // "more" would make it ten.
  EXPECT_EQ(writer.bufferedByteCount(), 6u);
  writer.write("more");
  writer.finish();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(writer.bufferedByteCount(), 6u);
  EXPECT_EQ(errorText([&] { writer.checkForError(); }), "write failed: No space left on device");
  EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0u);
}
