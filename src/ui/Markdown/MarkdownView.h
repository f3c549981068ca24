#pragma once
// Parsed Markdown as formatted, read-only text: the reading lens shows documents in it and the
// assistant's replies are shown in one view each. It renders blocks through the builder, paints
// code panels, quote bars and rules under the text, follows the theme (keeping the reader's place
// when it redraws) and reports the height its content needs.
//
// Every margin, spacing and indent is scaled by the editor font's point size / 13. The text view
// scrolls by itself; a host that wants the view to grow with its content instead reads sizeHint(),
// whose height is the measured content height.
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownRenderPolicy.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class MarkdownTextView;

class MarkdownView : public QWidget {
  Q_OBJECT

 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  ~MarkdownView() override;

  // The folder relative image addresses are resolved against; takes effect at the next render.
  std::optional<std::filesystem::path> baseURL;
  // The limits of rendering; takes effect at the next render.
  MarkdownRenderPolicy policy;

  // Shows the blocks: the first policy.maxRenderedBlocks of them, then the policy's truncation
  // notice when there were more.
  void render(std::vector<MarkdownBlock> blocks);
  // Shows a plain notice instead of rendered Markdown.
  void setNotice(std::string text);

  // The height the content needs at the view's width, or at 400 before the view has a width.
  // Measured again only after new content or a width change of more than half a point.
  double intrinsicHeight() const;
  QSize sizeHint() const override;
  // What a change of the view's width does (resizes call it): a change of more than half a point
  // invalidates the measured height.
  void layoutWidthChanged(double width);
  // How many times the height was measured.
  int measurementCount() const { return measurements_; }

  MarkdownTextView* textView() const { return textView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ReadingAnchor {
    // The first character of the line at the top of the visible area.
    int characterIndex;
    // How far down that line the top of the visible area lies, 0...1.
    double fraction;
  };

  void applyBackground();
  // Re-renders the current content with fresh colours and scale, keeping the reading position.
  void themeChanged();
  void rebuild();
  std::optional<ReadingAnchor> readingAnchor() const;
  void restore(const ReadingAnchor& anchor);
  double measuredHeight(double width) const;

  MarkdownTextView* textView_ = nullptr;
  std::vector<MarkdownBlock> lastBlocks_;
  std::optional<std::string> notice_;
  double lastLaidOutWidth_ = -1;
  mutable std::optional<double> intrinsicHeight_;
  mutable int measurements_ = 0;
  bool applyingBackground_ = false;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
