#pragma once
// The one switch that shows or hides the editor's minimap.
namespace quarn {

class MinimapPreferences {
 public:
  virtual ~MinimapPreferences() = default;
  virtual bool minimapEnabled() const = 0;
  virtual void setMinimapEnabled(bool enabled) = 0;
};

// A switch of its own, not backed by settings: what an editor holds until its window hands it the
// application's.
class StaticMinimapPreferences final : public MinimapPreferences {
 public:
  explicit StaticMinimapPreferences(bool enabled = false) : enabled_(enabled) {}
  bool minimapEnabled() const override { return enabled_; }
  void setMinimapEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  bool enabled_;
};

}  // namespace quarn
