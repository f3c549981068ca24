#pragma once
// The view commands of one window: each toggle writes the view preferences, whose change every
// window applies through its one applyViewPreferences path; outline mode and the review of changes
// are the text lens binding's. Owned by the window. Main thread.
#include "Commands/CommandScope.h"

namespace quarn {

class TextLensBinding;
class ViewPreferences;

class ViewCommandFamily final : public ViewCommandActions {
 public:
  // Both are the window's and outlive the family.
  ViewCommandFamily(ViewPreferences& preferences, TextLensBinding& text);
  ViewCommandFamily(const ViewCommandFamily&) = delete;
  ViewCommandFamily& operator=(const ViewCommandFamily&) = delete;

  void toggleWrap() override;
  bool valueDecorationsEnabled() const override;
  void toggleValueDecorations() override;
  bool allowsOutlineMode() const override;
  bool isOutlineModeOn() const override;
  void toggleOutlineMode() override;
  bool rainbowEnabled() const override;
  void toggleRainbow() override;
  bool stickyScrollEnabled() const override;
  void toggleStickyScroll() override;
  bool isMinimapEnabled() const override;
  void toggleMinimap() override;
  bool ribbonEnabled() const override;
  void toggleRibbon() override;
  bool changeBarsEnabled() const override;
  void toggleChangeBars() override;
  bool hasChangesAgainstSavedFile() const override;
  void showChangesWindow() override;

 private:
  ViewPreferences& preferences_;
  TextLensBinding& text_;
};

}  // namespace quarn
