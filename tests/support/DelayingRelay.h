#pragma once
// A slow link for remote tests: a TCP relay on 127.0.0.1 between ssh and a server on this machine
// that delivers every byte, in either direction, a fixed delay after it arrived, the way a link
// with that round trip would. The link can also be held still: nothing moves either way until it
// is let go, so a test knows a page cannot arrive meanwhile.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::test {

class DelayingRelay {
 public:
  // Listens on a free loopback port and relays each connection to `targetPort` on 127.0.0.1;
  // nothing (and the reason in whyNot) when it cannot listen.
  static std::unique_ptr<DelayingRelay> start(int targetPort, std::chrono::milliseconds delay, std::string* whyNot);
  // Ends every connection and joins every thread.
  ~DelayingRelay();
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  int port() const { return port_; }
  // From now on nothing is delivered either way, until release().
  void hold() { held_ = true; }
  void release() { held_ = false; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }

 private:
  DelayingRelay(int listener, int port, int targetPort, std::chrono::milliseconds delay);
  void acceptLoop();
  // Moves what `from` sends to `to`, each chunk `delay_` after it was read; shuts `to` for
  // writing once `from` ended and all was delivered.
  void pump(int from, int to);

  const int listener_;
  const int port_;
  const int targetPort_;
  const std::chrono::milliseconds delay_;
  std::atomic<bool> held_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex lock_;  // guards the two below
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

}  // namespace quarn::test
