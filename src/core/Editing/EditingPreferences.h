#pragma once
// How editing inserts indentation. The application settings implement it; the editor view holds
// the static defaults (tab width 4, tabs) until it is given the settings.
#include <cstdint>

namespace quarn {

class EditingPreferences {
 public:
  virtual ~EditingPreferences() = default;
  virtual int64_t tabWidth() const = 0;
  virtual bool insertSpaces() const = 0;
};

class StaticEditingPreferences final : public EditingPreferences {
 public:
  StaticEditingPreferences(int64_t tabWidth = 4, bool insertSpaces = false)
      : tabWidth_(tabWidth), insertSpaces_(insertSpaces) {}
  int64_t tabWidth() const override { return tabWidth_; }
  bool insertSpaces() const override { return insertSpaces_; }

 private:
  int64_t tabWidth_;
  bool insertSpaces_;
};

}  // namespace quarn
