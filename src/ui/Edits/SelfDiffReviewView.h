#pragma once
// The review of the changes against the saved file: one block per hunk with a "Revert" tick box,
// the saved and the current text side by side (line numbers, changed parts, syntax colours), and
// the buttons Revert None, Revert All, Cancel and Apply. Alt with Up or Down moves the selected
// hunk, marked by a tint, and scrolls to it. Built once from a finished list of hunks; Apply and
// Cancel only call the owner, who closes the window.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Edits/SelfDiffReview.h"
#include "platform/NotificationCenter.h"
#include "ui/UI/ThemedLayerBackground.h"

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
  const std::vector<QCheckBox*>& checkboxes() const { return checkboxes_; }
  const std::vector<HunkAnchorView*>& hunkAnchors() const { return hunkAnchors_; }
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

 private:
  void build();
  QWidget* hunkBlock(int64_t index, const Hunk& hunk);
  QWidget* hunkHeader(int64_t index, const Hunk& hunk);
  QWidget* hunkPanes(const Hunk& hunk);
  QWidget* pane(const QString& title, std::vector<DiffPaneRow> rows, const ThemeColor& tint);
  void updateSelectionHighlight();
  void applyBackground();
  // Alt+Up and Alt+Down, whatever else is held; false for every other key.
  bool moveSelection(const QKeyEvent* event);

  const std::vector<Hunk> hunks_;
  std::set<int64_t> accepted_;
  std::vector<QCheckBox*> checkboxes_;
  std::vector<HunkAnchorView*> hunkAnchors_;
  int64_t selectedIndex_ = 0;
  QScrollArea* scrollArea_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
