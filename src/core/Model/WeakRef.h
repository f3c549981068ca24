#pragma once
// A weak box for callers that refer to windows, highlighters and sessions without owning them.
#include <memory>

namespace quarn {

template <class T>
class WeakRef {
 public:
  explicit WeakRef(const std::shared_ptr<T>& value = nullptr) : value(value) {}
  std::shared_ptr<T> lock() const { return value.lock(); }

  std::weak_ptr<T> value;
};

}  // namespace quarn
