#pragma once
// Parsed Markdown as formatted, read-only text: the reading lens shows documents in it and the
// assistant's replies are shown in one view each. It renders blocks through the builder, paints
// code panels, quote bars and rules under the text, follows the theme (keeping the reader's place
// when it redraws) and reports the height its content needs.
//
// Every margin, spacing and indent is scaled by the editor font's point size / 13. The text view
// scrolls by itself; a host that wants the view to grow with its content instead reads sizeHint(),
// whose height is the measured content height.
//
// A large text is parsed, built and laid out on a worker (renderInBackground), pictures decoded
// there too, and the finished document handed to the text view, which never lays text out itself;
// a theme change or a new width builds the same blocks again that way, with the same pictures. The
// view shows what it showed until the new text is ready; a view that shows beginnings first shows
// the first screens of a long new text as soon as they are laid out, then the whole text, at the
// same place. Text given to render() is small (a test,
// a notice) and is built and laid out again where it is asked for. A view whose text comes from a
// worker never lays it out on the interface thread, not even to measure its height: until the text
// for a new width arrives it reports the height of what it shows.
//
// A view may show one piece of a longer text among others stacked edge to edge (a reply of the
// chat): it is as tall as its text, which keeps the spacing of its first and last block as its
// margins, so that pieces placed one under another are spaced as the whole text would be (a code
// panel at a piece's top keeps room above it); where a paragraph or code block runs on from one
// piece into the next, the views hide the margins between them and the block reads as one.
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownParser.h"
#include "Markdown/MarkdownRenderPolicy.h"
#include "platform/NotificationCenter.h"

class QTextDocument;
class QTimer;

namespace quarn {

class MarkdownImages;
class MarkdownTextView;
struct MarkdownStyle;

class MarkdownView : public QWidget {
  Q_OBJECT

 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  ~MarkdownView() override;

  // The folder relative image addresses are resolved against; takes effect at the next render.
  std::optional<std::filesystem::path> baseURL;
  // The limits of rendering; takes effect at the next render.
  MarkdownRenderPolicy policy;

  // Shows the blocks, built on the calling thread: as many as policy.maxRenderedBlocks allows
  // (MarkdownRenderPolicy::renderedBlockCount), then the policy's truncation notice.
  void render(MarkdownReading blocks);
  // The same for the blocks `parse` returns, parsed and built on a worker; shown when ready,
  // unless a later rendering or notice came first.
  void renderInBackground(std::function<MarkdownReading()> parse);
  // The same, for a parse that tells the text's first blocks while it goes on: a view that shows
  // beginnings first shows them then.
  void renderInBackground(std::function<MarkdownReading(const MarkdownParser::Beginning&)> parse);
  // Shows a plain notice instead of rendered Markdown.
  void setNotice(std::string text);
  // Whether a rendering on a worker is under way (also while a text's beginning is shown).
  bool isRendering() const { return building_; }
  // Whether a long text rendered in the background first shows its beginning, about
  // kBeginningCharacters of it, while the rest is built (off by default).
  void setShowsBeginningFirst(bool shows) { showsBeginningFirst_ = shows; }
  static constexpr int64_t kBeginningCharacters = 20'000;

  // Whether sizeHint() measures the content (on by default). A host whose view scrolls by itself
  // turns it off, so that no layout pass asks for the height of a whole long text.
  void setMeasuresHeight(bool measures) { measuresHeight_ = measures; }

  // Makes the view show a piece of a longer text (see above), from the next rendering on; the first
  // piece (`startsText`) has the text's own top margin.
  void setPiece(bool startsText);
  // The piece's first block goes on from the piece above, its last into the piece below: the
  // margins there are hidden. Changes what the view shows at once, without laying text out.
  void setJoins(bool above, bool below);
  bool joinsAbove() const { return joinsAbove_; }
  bool joinsBelow() const { return joinsBelow_; }
  // The blocks shown (none while a notice shows).
  std::shared_ptr<const MarkdownReading> blocks() const { return lastBlocks_; }
  // A piece's document holds its raw text (QTextDocument::toRawText, a QString) in this property,
  // read where it was built: copying a long reply reads its pieces' text without going through
  // their documents on the interface thread.
  static constexpr char kPieceRawText[] = "quarnMarkdownPieceRawText";

  // The height the content needs at the view's width, or at 400 before the view has a width.
  // Measured again only after new content or a width change of more than half a point; a text
  // already laid out at that width is not laid out again to measure it.
  double intrinsicHeight() const;
  QSize sizeHint() const override;
  // What a change of the view's width does (resizes call it): a change of more than half a point
  // invalidates the measured height.
  void layoutWidthChanged(double width);
  // How many times the height was measured.
  int measurementCount() const { return measurements_; }

  MarkdownTextView* textView() const { return textView_; }

  // Characters of text laid out by every view so far, on the interface thread and on workers (a
  // text laid out twice counts twice). Tests read it to see where the work went.
  struct LayoutCounts {
    int64_t interfaceThread = 0;
    int64_t workers = 0;
  };
  static LayoutCounts layoutCounts();

 Q_SIGNALS:
  // The text view shows a new document (the rendering asked for, or the same text in a new width
  // or theme).
  void documentShown();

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

  using Blocks = std::shared_ptr<const MarkdownReading>;

  void applyBackground();
  // Re-renders the current content with fresh colours and scale, keeping the reading position.
  void themeChanged();
  // What a document is built from: a notice, or blocks and what all of the text's blocks count
  // (for the truncation notice). A beginning holds the blocks up to the one that takes the text
  // past kBeginningCharacters, and no notice.
  struct Source {
    const std::string* notice = nullptr;
    std::span<const MarkdownBlock> blocks;
    int64_t blockCount = 0;
    bool beginning = false;

    static Source of(const Blocks& blocks, bool beginning);
  };
  // Builds a new document laid out at `width`, on any thread; `*partial` says whether a beginning
  // left blocks out.
  // `piece` says whether the text is a piece (see setPiece) and whether it starts its text.
  static std::unique_ptr<QTextDocument> build(const Source& source, const std::optional<std::filesystem::path>& baseURL,
                                              const MarkdownRenderPolicy& policy, const MarkdownStyle& style,
                                              const std::shared_ptr<MarkdownImages>& images, double width,
                                              std::optional<bool> piece, bool* partial = nullptr);
  // The margins a piece hides where it joins the pieces around it, in whole pixels.
  int hiddenAbove() const;
  int hiddenBelow() const;
  // Places the text of a piece so that only what it shows is inside the view (PieceLayout).
  void placePieceText();
  // Builds the current content here and now.
  void rebuild();
  // Builds `blocks` (made by `parse` when there are none yet) on a worker.
  void rebuildInBackground(Blocks blocks, std::function<MarkdownReading(const MarkdownParser::Beginning&)> parse,
                           std::optional<ReadingAnchor> anchor);
  // Puts a built document in the text view, at the reading place when there is one.
  void adopt(std::unique_ptr<QTextDocument> document, double scale, const std::optional<ReadingAnchor>& anchor);
  // The text view has a new width: the text is laid out again for it.
  void textWidthChanged();
  std::optional<ReadingAnchor> readingAnchor() const;
  void restore(const ReadingAnchor& anchor);
  double measuredHeight(double width) const;

  MarkdownTextView* textView_ = nullptr;
  Blocks lastBlocks_;
  // The pictures of lastBlocks_, kept for the next rendering of the same blocks.
  std::shared_ptr<MarkdownImages> images_;
  std::optional<std::string> notice_;
  // Counts renderings; a worker's result is shown only while its number is the latest.
  uint64_t generation_ = 0;
  bool building_ = false;
  // Counts theme changes, so that a text built in an old theme is built again before it is shown.
  uint64_t themeChanges_ = 0;
  // The content came through renderInBackground and is rebuilt there.
  bool inBackground_ = false;
  // Waits for a resize to end before laying a large text out again.
  QTimer* relayout_ = nullptr;
  bool measuresHeight_ = true;
  // A piece of a longer text, and whether it starts it; its joins with the pieces around it.
  std::optional<bool> piece_;
  bool joinsAbove_ = false;
  bool joinsBelow_ = false;
  bool showsBeginningFirst_ = false;
  // The text shown is the beginning of the one being built.
  bool showingBeginning_ = false;
  double lastLaidOutWidth_ = -1;
  mutable std::optional<double> intrinsicHeight_;
  mutable int measurements_ = 0;
  bool applyingBackground_ = false;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
