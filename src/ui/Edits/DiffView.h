#pragma once
// The review of an edit proposal: one row per hunk with a tick box, the removed and the added
// text, and the buttons Reject All, Accept All, Cancel and Apply. At most kMaxShownHunks rows and
// kMaxShownCharacters characters per text are placed, however large the proposal; hunks beyond
// the rows are not shown but stay ticked with the rest, so Apply still includes them. The host
// reads only the accepted positions handed to onApply.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Edits/DiffHunk.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTextLayout;

namespace quarn {

// A removed or added text on its colour, in the editor font, wrapped at word boundaries (and
// inside a word too long for the width).
class DiffCodeLine : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  DiffCodeLine(QString text, std::function<ThemeColor()> color, QWidget* parent = nullptr);
  ~DiffCodeLine() override;

  const QString& text() const { return text_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Lays the text out for the width, once per width.
  QTextLayout& layoutFor(int width) const;

  QString text_;
  mutable std::unique_ptr<QTextLayout> layout_;
  mutable int layoutWidth_ = -1;
  mutable int layoutHeight_ = 0;
};

class DiffView : public QWidget {
  Q_OBJECT

 public:
  static constexpr size_t kMaxShownHunks = 500;
  static constexpr int64_t kMaxShownCharacters = 2000;

  explicit DiffView(std::vector<DiffHunk> hunks, QWidget* parent = nullptr);

  const std::vector<DiffHunk>& hunks() const { return hunks_; }
  // Positions in hunks() that are ticked, shown or not.
  const std::set<size_t>& accepted() const { return accepted_; }
  // The tick boxes of the shown hunks, in order: box k belongs to hunk k.
  const std::vector<QCheckBox*>& checkboxes() const { return checkboxes_; }
  // The note about hunks not shown; nothing when every hunk is shown.
  QLabel* moreLabel() const { return moreLabel_; }

  void acceptAll();
  void rejectAll();

  // "… N more change(s) not shown — too large to preview. Apply still affects all."
  static std::string moreChangesText(size_t hidden);

  std::function<void(const std::set<size_t>&)> onApply;
  std::function<void()> onCancel;

 private:
  QWidget* hunkRow(size_t position, const DiffHunk& hunk);

  const std::vector<DiffHunk> hunks_;
  std::set<size_t> accepted_;
  std::vector<QCheckBox*> checkboxes_;
  QLabel* moreLabel_ = nullptr;
};

}  // namespace quarn
