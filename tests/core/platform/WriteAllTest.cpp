/*
 * Checks that writeAll delivers a whole buffer through a pipe, and otherwise returns the errno
 * value of the failed write.
 */
#include "platform/WriteAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "Remote/SignalGuard.h"
#include "support/AgentPeer.h"

using namespace quarn;
using namespace quarn::test;

TEST(WriteAllTest, EveryByteArrivesThroughAPipeSmallerThanTheBuffer) {
  TestPipe pipe;
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 131 + i / 977) & 0xFF);
  std::string received;
  // Must read alongside the write: 1 MiB overfills a usual pipe, and writeAll would block for
  // good.
  std::thread reader([&] { received = drain(pipe.read); });
  EXPECT_EQ(writeAll(pipe.write, sent.data(), sent.size()), 0);
  pipe.closeWrite();
  reader.join();
  EXPECT_EQ(received, sent);
}

TEST(WriteAllTest, AFailedWriteReturnsItsError) {
  // Otherwise SIGPIPE would end the process before EPIPE could be returned.
  SignalGuard::ignoreSIGPIPE();
  TestPipe pipe;
  pipe.closeRead();
  EXPECT_EQ(writeAll(pipe.write, "x", 1), EPIPE);
  EXPECT_EQ(writeAll(-1, "x", 1), EBADF);
  // Nothing to write asks nothing of the descriptor.
  EXPECT_EQ(writeAll(-1, "", 0), 0);
}
