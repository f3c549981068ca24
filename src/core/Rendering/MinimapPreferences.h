#pragma once
// The one switch that shows or hides the editor's minimap.
namespace quarn {

class MinimapPreferences {
 public:
  virtual ~MinimapPreferences() = default;
  virtual bool minimapEnabled() const = 0;
  virtual void setMinimapEnabled(bool enabled) = 0;
};

}  // namespace quarn
