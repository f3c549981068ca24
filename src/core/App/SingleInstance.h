#pragma once
// One application process per user session and display. The first application started in a
// session listens on a local socket in the user's private runtime folder, named after its display;
// a later start hands that process the absolute paths of its files, waits until they are open and
// ends, so the one process finds a file that is already open and keeps one journal per document.
// The decision is made by the program before it loads the application library, so a later start
// costs milliseconds and `--agent` never comes near it. Both ends check that the other is the same
// user (SO_PEERCRED); the folder and the socket are the user's alone. An election lock beside the
// socket orders two starts that race, and a socket nobody listens on any more is removed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::SingleInstance {

using Variable = std::function<const char*(const char*)>;

// The display the application's windows would go to: "wayland:<WAYLAND_DISPLAY>", else
// "x11:<DISPLAY>". Nothing without one, or when QT_QPA_PLATFORM names a platform other than
// wayland or xcb (offscreen windows belong to nobody's session).
std::optional<std::string> displayKey(const Variable& variable);

// What a later start sends: a header line, then each path followed by a NUL byte. No path asks the
// running application to come forward. Requests are at most kRequestLimit bytes.
inline constexpr size_t kRequestLimit = size_t(1) << 20;
inline constexpr std::string_view kAccepted = "OK\n";
std::string encodeRequest(const std::vector<std::filesystem::path>& files);
// Nothing for a request that is not one: another header, a path that is not absolute or is cut.
std::optional<std::vector<std::filesystem::path>> decodeRequest(std::string_view bytes);

// The listening socket of the first application process. Closing it removes the socket's name,
// unless another process has put its own there since.
class Listener {
 public:
  Listener(int descriptor, std::filesystem::path socketPath, std::filesystem::path lockPath);
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Non-blocking and close-on-exec.
  int descriptor() const { return descriptor_; }
  // A connection waiting to be accepted, non-blocking and close-on-exec; -1 when none waits.
  // Connections of another user are closed at once.
  int accept();
  // Stops listening: later starts find nobody and become the first themselves.
  void close();

 private:
  int descriptor_ = -1;
  std::filesystem::path socketPath_;
  std::filesystem::path lockPath_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

struct Place {
  // Where the socket and its election lock live; the private runtime folder by default.
  std::optional<std::filesystem::path> folder;
  // The display; the environment's (displayKey) by default.
  std::optional<std::string> display;
  // How long a later start waits for the running application to say the files are open. After
  // that the later start runs on its own: a process that does not answer must not block it.
  std::chrono::milliseconds answerTimeout{30000};
};

struct Outcome {
  enum class Kind {
    handedOver,  // the running application has the files: this start ends with status 0
    first,       // this start is the first: `listener` is its socket
    alone,       // no display: this start runs on its own, as it should
    // An application runs but did not take the files (it did not answer, or its socket could not
    // be reached): this start runs on its own and says so in its window.
    notHandedOver,
    // No private folder or socket could be had, so this start can neither find the running
    // application nor be found: it runs on its own and says so, with `problem`, in its window.
    unreachable,
  };
  Kind kind = Kind::alone;
  std::optional<Listener> listener;
  std::string problem;
};

// Hands the files to the running application of this session and display, or becomes it. In the
// private folder, a socket path that holds anything but a socket of this user (a file, a link,
// a folder) is removed and made anew, never followed, and so is the election lock's path when it
// holds anything but a plain file of this user.
Outcome start(const std::vector<std::filesystem::path>& files, const Place& place = {});

// What the window of a start that runs on its own, though it should not, says; nothing for the
// other outcomes.
std::optional<std::string> separateProcessMessage(const Outcome& outcome);
inline constexpr const char* kNotHandedOverMessage =
    "Quarn is already running in this session but did not take these files, so this window is a "
    "separate Quarn process. A file open in both is not protected from being edited twice.";

// The program keeps the first process's listener here for the application library, which takes
// it once.
void keepListener(Listener listener);
std::optional<Listener> takeListener();
// And what the window of a separate process says, for the library to show once.
void keepSeparateProcessMessage(std::string message);
std::optional<std::string> takeSeparateProcessMessage();

// A request coming in on an accepted connection, read as it arrives, never past kRequestLimit.
class Connection {
 public:
  explicit Connection(int descriptor) : descriptor_(descriptor) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  enum class State { reading, complete, failed };
  // Reads what has arrived; complete once the sender has finished.
  State read();
  const std::string& bytes() const { return bytes_; }
  int descriptor() const { return descriptor_; }
  // The sender still waits for the answer: it has not given up and gone on as a process of its own,
  // having closed its end.
  bool senderWaits() const;
  // Tells the sender its files are open, then closes.
  void accept();

 private:
  int descriptor_ = -1;
  std::string bytes_;
};

}  // namespace quarn::SingleInstance
