#pragma once
// Tab width and whether Tab inserts spaces, read by the edit controller at each use.
#include <cstdint>

namespace quarn {

class EditingPreferences {
 public:
  virtual ~EditingPreferences() = default;
  virtual int64_t tabWidth() const = 0;
  virtual bool insertSpaces() const = 0;
};

// Fixed preferences, for a view that has not been given the application's settings yet.
struct StaticEditingPreferences final : EditingPreferences {
  StaticEditingPreferences(int64_t tabWidth = 4, bool insertSpaces = false)
      : tabWidth_(tabWidth), insertSpaces_(insertSpaces) {}
  int64_t tabWidth() const override { return tabWidth_; }
  bool insertSpaces() const override { return insertSpaces_; }

  int64_t tabWidth_;
  bool insertSpaces_;
};

}  // namespace quarn
