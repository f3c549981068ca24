#pragma once
// The application's end of the link to a remote agent: one ssh child per host, requests written
// as frames to its standard input, answers read from its standard output on a serial queue of
// the transport's own and matched to their request by id. Any thread may send; each call blocks
// its caller until its answer (request) or its whole series of answers (stream) has arrived, the
// time limit has passed, or the link has closed. Failures come back as `error` answers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Remote/AgentProtocol.h"
#include "Remote/Frame.h"
#include "Remote/SSHClient.h"
#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"

namespace quarn {

class AgentTransport : public std::enable_shared_from_this<AgentTransport> {
 public:
  // Time limits of the callers, in seconds.
  static constexpr double kPingTimeout = 15;
  static constexpr double kRequestTimeout = 30;  // stat, open, close, readRange, list
  static constexpr double kWriteTimeout = 600;
  // For indexLines and search: a limit on silence, restarted by every answer, so the index of a
  // file that takes longer than this as a whole still completes.
  static constexpr double kStreamTimeout = 120;

  // The errors the transport makes itself when the link fails before the agent's answer arrived.
  static constexpr const char* kConnectionClosed = "connection closed";
  static constexpr const char* kTimedOut = "timeout";
  static constexpr const char* kWriteFailedPrefix = "Could not write agent request: ";
  // The error text is one of those: whatever the request asked may or may not have happened.
  static bool isLinkFailure(const std::string& message);

  class LaunchError : public QuarnError {
   public:
    using QuarnError::QuarnError;
  };

  // Starts "<ssh> <sshArguments>" and returns a transport reading from it. Throws LaunchError
  // when the executable cannot be started (every pipe end is closed then) and
  // SSHClient::InvalidHost for a host that begins with "-".
  static std::shared_ptr<AgentTransport> launch(const std::string& sshHost, const std::string& remoteAgentPath,
                                                const std::string& sshExecutable = SSHClient::kExecutable);
  // Over descriptors the transport takes over: `input` is read for answers, `output` is written
  // with requests. The process, when given, is terminated when the transport closes. The body
  // limit of requests is lowered only by tests.
  static std::shared_ptr<AgentTransport> make(int input, int output, std::shared_ptr<ChildProcess> process,
                                              int64_t maxBodyBytes = Frame::kMaxBodyBytes);

  // The ten arguments of the agent command; throws SSHClient::InvalidHost.
  static std::vector<std::string> sshArguments(const std::string& host, const std::string& remoteAgentPath);
  // The ten arguments of the plain login probe; throws SSHClient::InvalidHost.
  static std::vector<std::string> sshProbeArguments(const std::string& host);

  ~AgentTransport();
  AgentTransport(const AgentTransport&) = delete;
  AgentTransport& operator=(const AgentTransport&) = delete;

  // One request, one answer.
  AgentResponse request(const AgentRequest& request, double timeout);
  // A request answered by a series (indexLines, search). Every answer, and the error that ends a
  // failed or silent series, goes to onResponse: on the read queue for answers from the agent, on
  // the calling thread for the errors the transport makes itself.
  void stream(const AgentRequest& request, double timeout, const std::function<void(const AgentResponse&)>& onResponse);
  // Terminates the child, closes its input and ends every request in flight with
  // "connection closed". Idempotent.
  void close();

  bool isClosed();
  const std::shared_ptr<ChildProcess>& process() const { return process_; }

  // Where the pages the views warm and the reads ahead of the files on this host are fetched:
  // nobody waits for them, so they take only so many requests at a time, and reads someone waits
  // for (made on their own threads) never queue behind a flood of them on the link.
  ThreadPool& warms() { return warms_; }
  static constexpr size_t kWarmsAtOnce = 6;

 private:
  class Pending;
  struct Link;

  AgentTransport(int output, std::shared_ptr<ChildProcess> process, std::shared_ptr<Link> link, int64_t maxBodyBytes);
  void startReading();
  void ingest(std::span<const uint8_t> data);
  // Empty on success, else the error text.
  std::optional<std::string> writeFrame(const RequestEnvelope& envelope);
  int64_t takeID();
  void removeIfSame(int64_t id, const std::shared_ptr<Pending>& pending);

  int output_;
  int64_t maxBodyBytes_;
  FrameDecoder decoder_;  // used by the read loop only
  std::mutex lock_;
  std::mutex writeLock_;
  int64_t nextID_ = 1;
  std::shared_ptr<ChildProcess> process_;
  bool closed_ = false;
  std::map<int64_t, std::shared_ptr<Pending>> pending_;
  std::shared_ptr<Link> link_;
  SerialQueue queue_;
  ThreadPool warms_{queueLabel(".agent.warm"), kWarmsAtOnce, std::chrono::seconds(2)};
};

}  // namespace quarn
