/*
 * Delivers named notifications through one list of shared entries guarded by a mutex, where the
 * list and a token hold the same entry. Adding appends an entry; posting copies the matching
 * entries under the lock and calls them after releasing it. Resetting a token marks its entry
 * inactive and then erases it from the list.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace quarn {

struct NotificationCenter::Token::Entry {
  NotificationCenter* center = nullptr;
  std::string name;
  Observer observer;
  std::atomic<bool> active{true};
};

NotificationCenter::Token::~Token() { reset(); }

NotificationCenter::Token::Token(Token&& other) noexcept : entry_(std::move(other.entry_)) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    reset();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void NotificationCenter::Token::reset() {
  if (!entry_) return;
  std::shared_ptr<Entry> entry = std::move(entry_);
  // Cleared before the lock is taken, so a post that already copied this entry skips it if its
  // turn has not come. A call already running is not waited for.
  entry->active.store(false);
  NotificationCenter* center = entry->center;
  std::lock_guard lock(center->mutex_);
  std::erase(center->entries_, entry);
}

bool NotificationCenter::Token::isActive() const { return entry_ && entry_->active.load(); }

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // observers may outlive static destruction
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
  auto entry = std::make_shared<Token::Entry>();
  entry->center = this;
  entry->name = std::move(name);
  entry->observer = std::move(observer);
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  return Token(std::move(entry));
}

void NotificationCenter::post(std::string_view name, std::any object) {
  // The copied pointers keep entries alive while observers run unlocked, so an observer may add,
  // reset or post without deadlocking on mutex_. One added meanwhile misses this post.
  std::vector<std::shared_ptr<Token::Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry->name == name) targets.push_back(entry);
    }
  }
  Notification notification{std::string(name), std::move(object)};
  for (const auto& entry : targets) {
    if (entry->active.load()) entry->observer(notification);
  }
}

size_t NotificationCenter::observerCount(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return size_t(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->name == name; }));
}

}  // namespace quarn
