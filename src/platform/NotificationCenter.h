#pragma once
// Application-wide announcements ("quarn.themeChanged" ...) between parts that do not know each
// other. A post reaches every observer of its name synchronously, on the posting thread, in the
// order they were added. Observers are held by tokens: destroying or resetting the token removes
// the observer, and an observer removed (on any thread) before its turn is no longer called.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct Notification {
  std::string name;
  // What the poster hands along (the update feed for "quarn.updateAvailable"); usually empty.
  std::any object;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  // Removes its observer when destroyed or reset; movable. Must not outlive its centre (the
  // default centre lives as long as the process).
  class Token {
   public:
    Token() = default;
    ~Token();
    Token(Token&& other) noexcept;
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    void reset();
    bool isActive() const;

   private:
    friend class NotificationCenter;
    struct Entry;
    explicit Token(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  // The process-wide centre, created on first use and never destroyed.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Observes every post of the name, from any sender.
  [[nodiscard]] Token addObserver(std::string name, Observer observer);
  void post(std::string_view name, std::any object = {});
  // Observers currently registered for the name.
  size_t observerCount(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Token::Entry>> entries_;
};

}  // namespace quarn
