#pragma once
// The review of the changes against the saved file: one block per hunk with a "Revert" tick box,
// the saved and the current text side by side (line numbers, changed parts, syntax colours), and
// the buttons Revert None, Revert All, Cancel and Apply. Alt with Up or Down moves the selected
// hunk, marked by a tint, and scrolls to it. Built once from a finished list of hunks; Apply and
// Cancel only call the owner, who closes the window.
//
// A review may hold tens of thousands of hunks, so a block is made only once it comes near the
// visible part (or is asked for): until then its height is estimated from its line counts, and
// corrected when it is made, keeping what is on screen in place.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Edits/SelfDiffReview.h"
#include "platform/NotificationCenter.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QCheckBox;
class QScrollArea;

namespace quarn {

// The block of one hunk; tinted with the selection colour while it is the selected one.
class HunkAnchorView : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  explicit HunkAnchorView(QWidget* parent = nullptr);

  bool highlighted() const { return *highlighted_; }
  void setHighlighted(bool highlighted);

 private:
  HunkAnchorView(std::shared_ptr<bool> highlighted, QWidget* parent);

  std::shared_ptr<bool> highlighted_;
};

class SelfDiffReviewView : public QWidget {
  Q_OBJECT

 public:
  using Hunk = SelfDiffReview::Hunk;

  explicit SelfDiffReviewView(std::vector<Hunk> hunks, QWidget* parent = nullptr);

  const std::vector<Hunk>& hunks() const { return hunks_; }
  // Indices of the ticked hunks.
  const std::set<int64_t>& accepted() const { return accepted_; }
  // The "Revert" tick box and the block of a hunk, made now if they were not yet.
  QCheckBox* checkbox(int64_t index);
  HunkAnchorView* hunkAnchor(int64_t index);
  // Whether the block of the hunk has been made.
  bool isRealised(int64_t index) const { return anchors_[size_t(index)] != nullptr; }
  int64_t selectedIndex() const { return selectedIndex_; }
  QScrollArea* scrollArea() const { return scrollArea_; }

  void acceptAll();
  void rejectAll();
  // Selects the hunk (the index clamped) and scrolls its block into view.
  void scrollToHunk(int64_t index);

  static std::vector<std::string> splitLines(std::string_view text) { return SelfDiffReview::splitLines(text); }

  std::function<void(const std::set<int64_t>&)> onApply;
  std::function<void()> onCancel;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  // The block of the hunk, made and placed now if it was not yet.
  HunkAnchorView* realise(size_t index);
  // Makes the block without moving the others; true when it asks for another height than estimated.
  bool make(size_t index);
  // Makes the blocks that meet the visible part, or lie within half a screen of it.
  void realiseVisible();
  // Blocks at their heights one under the other, the column as tall as all of them; what is at
  // the top of the visible part stays there.
  void relayout();
  // Takes the heights the made blocks ask for; true when one changed.
  bool measure();
  bool measure(size_t index);
  int estimatedHeight(const Hunk& hunk) const;
  HunkAnchorView* hunkBlock(int64_t index, const Hunk& hunk);
  QWidget* hunkHeader(int64_t index, const Hunk& hunk);
  QWidget* hunkPanes(const Hunk& hunk);
  QWidget* pane(const QString& title, std::vector<DiffPaneRow> rows, const ThemeColor& tint);
  void updateSelectionHighlight();
  void applyBackground();
  // Alt+Up and Alt+Down, whatever else is held; false for every other key.
  bool moveSelection(const QKeyEvent* event);

  const std::vector<Hunk> hunks_;
  std::set<int64_t> accepted_;
  // By hunk; nothing for a block not made yet.
  std::vector<QCheckBox*> boxes_;
  std::vector<HunkAnchorView*> anchors_;
  std::vector<size_t> realised_;
  // By hunk: the block's height (estimated until it is made) and its top in the column; tops_ has
  // one more entry, the column's height.
  std::vector<int> heights_;
  std::vector<int64_t> tops_;
  // Parts of every block's height that do not depend on its lines.
  int headerHeight_ = 0;
  int titleHeight_ = 0;
  bool placing_ = false;
  int64_t selectedIndex_ = 0;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* column_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
