#pragma once
// Turns parsed Markdown into the text of a QTextDocument: fonts, colours, spacing and indents per
// block kind, list markers in a measured column, code on a tinted panel, quotes with bars, tables
// as text tables, local images, raw HTML as text and rules. Panels, bars and rules cannot be
// expressed as text formats; the builder marks their blocks with the three properties below and
// the reader view paints them (MarkdownDecorations).
//
// Every block is cut at a number of UTF-16 units and the tables of a text together at 2,000
// cells, each cut marked with a note, so one block never hands the layout an unbounded paragraph
// and many tables no unbounded grid; a table shows at most 1,000 columns, so a header of
// millions of cells makes no grid of millions of empty ones. Inline text is rendered only as far
// as the cut, so an 8 MiB paragraph costs no more than its first units. A budget of blocks (list
// items included) can stop the text early; pictures come from a MarkdownImages, which decodes
// each file once within its own budget of pixels. Nothing here needs the interface thread: a text
// can be built on a worker and its document handed over.
//
// Spacing: Qt collapses the margins of adjacent blocks and drops the first block's top margin,
// so the builder gives each block only a top margin holding the spacing after the block before
// plus its own spacing before; soft line breaks stay line breaks within their paragraph.
#include <QList>
#include <QPair>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QVariant>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownRenderPolicy.h"
#include "ui/Markdown/MarkdownImages.h"
#include "ui/Markdown/MarkdownStyle.h"

namespace quarn {

// Block-format properties painted by the reader view.
namespace MarkdownProperty {
// QColor: a rounded panel of this colour behind the block (a code block).
inline constexpr int markdownBlockBackground = QTextFormat::UserProperty + 0x4d01;
// QList<qreal>: one bar beside the block at each x (from the text's left edge), outermost first.
inline constexpr int markdownBlockquoteBar = QTextFormat::UserProperty + 0x4d02;
// QColor: a rule of this colour through the middle of the block's line.
inline constexpr int markdownRule = QTextFormat::UserProperty + 0x4d03;
}  // namespace MarkdownProperty

class MarkdownAttributedBuilder {
 public:
  struct BlockContext {
    // Where the block's text starts, from the text's left edge.
    double indent = 0;
    // Paragraph and list text colour; none means the palette's text colour.
    std::optional<QColor> color;
    // Laid over everything a nested list of blocks produces.
    std::vector<std::pair<int, QVariant>> decorations;
  };

  // Cells of all tables of one text together (laid out, on a worker, in about a tenth of a second).
  static constexpr int64_t kMaxTableCells = MarkdownRenderPolicy::kMaxTableCells;
  static constexpr int64_t kMaxTableColumns = MarkdownRenderPolicy::kMaxTableColumns;
  // Pictures taller than this are scaled down to it (not scaled with the font).
  static constexpr double kMaxImageHeight = 400;

  // Appends to the end of `document`; pictures come from `images` (a fresh set when none).
  MarkdownAttributedBuilder(QTextDocument& document, std::optional<std::filesystem::path> baseURL,
                            int64_t maxBlockChars, MarkdownStyle style,
                            std::shared_ptr<MarkdownImages> images = nullptr);

  // Stops appending after this many blocks, counted as MarkdownRenderPolicy::renderedBlockCount
  // counts them.
  void limitBlocks(int64_t maxBlocks) { blocksLeft_ = maxBlocks; }
  // Whether the block limit left some blocks out.
  bool cut() const { return cut_ && !stoppedAtCharacters_; }
  // Stops appending before a block once the text holds more than this many characters: a long
  // text's beginning, shown while the rest is built.
  void limitCharacters(int64_t characters) { maxCharacters_ = characters; }
  // Whether that left some blocks out.
  bool stoppedAtCharacters() const { return stoppedAtCharacters_; }

  void appendBlocks(std::span<const MarkdownBlock> blocks, const BlockContext& context);
  // Plain text in the notice style (body font, gutter text colour, no spacing).
  void appendNotice(const std::string& text);
  // Ends the last block; call once after appending.
  void finish();

  // Characters the builder put in that are not the text's: zero-width spaces in long unbroken
  // stretches (so that lines of them are laid out in time proportional to their length), the space
  // that keeps an empty cell's height, a rule's place holder and a picture's object character. A
  // document holds where they stand (QList<int> of positions, ascending) in this property.
  static constexpr char kInsertedCharacters[] = "quarnMarkdownInsertedCharacters";
  // The text's own line and paragraph separators and U+FDD0 and U+FDD1, which Qt reads as the ends
  // of blocks and frames: the document shows them as a line separator, a line separator and a
  // replacement character, and holds where they stand and what they are (QList<QPair<int, int>> of
  // positions, ascending, and UTF-16 units) in this property.
  static constexpr char kOwnCharacters[] = "quarnMarkdownOwnCharacters";
  struct CopyMarks {
    QList<int> inserted;
    QList<QPair<int, int>> own;
  };
  static CopyMarks copyMarks(const QTextDocument& document);
  // What a copy of the selection holds: the text's own characters, block, line and cell ends as line
  // feeds, and nothing the builder put in.
  static QString copiedText(const QTextDocument& document, const QTextCursor& selection);
  // Appends to `out`, as copiedText does, the text from `from` to `to` of a document whose raw text
  // (QTextDocument::toRawText) is `raw` and whose marks are `marks`. Any thread.
  static void appendPlainText(QString& out, const QString& raw, const CopyMarks& marks, int from, int to);

  // A file for an image address: "http://" and "https://" are never local, "/" starts a path,
  // anything else is relative to the base folder (and nothing without one).
  static std::optional<std::filesystem::path> resolveLocal(const std::string& address,
                                                           const std::optional<std::filesystem::path>& baseURL);

  struct Run {
    QString text;
    QTextCharFormat format;
  };
  // Inline runs in a font and colour, rendered until they pass `limit` UTF-16 units.
  class Runs {
   public:
    explicit Runs(int64_t limit) : limit_(limit) {}
    void add(QString text, const QTextCharFormat& format);
    // A node that shows nothing: an empty run that costs one unit.
    void addEmpty();
    bool full() const { return length_ > limit_; }
    int64_t length() const { return length_; }
    std::vector<Run>& runs() { return runs_; }
    // Applies `change` to every run from `from` on.
    template <typename Change>
    void change(size_t from, Change change) {
      for (size_t k = from; k < runs_.size(); ++k) change(runs_[k].format);
    }

   private:
    std::vector<Run> runs_;
    int64_t length_ = 0;
    int64_t limit_;
  };
  void appendInline(std::span<const Inline> inlines, const QFont& font, const QColor& color, Runs& runs,
                    int level = 1) const;

 private:
  struct ListItemLayout {
    QString marker;  // with its tab
    double markerIndent;
    double contentIndent;
  };

  void appendBlock(const MarkdownBlock& block, const BlockContext& context, int level);
  void appendHeading(const MarkdownBlock::Heading& heading, const BlockContext& context);
  void appendParagraph(const MarkdownBlock::Paragraph& paragraph, const BlockContext& context);
  void appendImage(const std::string& alt, const std::string& url, const BlockContext& context);
  void appendCodeBlock(const MarkdownBlock::CodeBlock& code, const BlockContext& context);
  void appendList(const MarkdownBlock::List& list, const BlockContext& context, int level);
  void appendListItem(std::span<const MarkdownBlock> blocks, const ListItemLayout& layout, const BlockContext& context,
                      int level);
  void appendBlockquote(const MarkdownBlock::Blockquote& quote, const BlockContext& context, int level);
  void appendTable(const MarkdownBlock::Table& table, const BlockContext& context);
  void appendHTMLBlock(const MarkdownBlock::HTMLBlock& html, const BlockContext& context);
  void appendThematicBreak(const BlockContext& context);

  QTextBlockFormat paragraphFormat(double firstIndent, double restIndent) const;
  QTextBlockFormat markerFormat(const ListItemLayout& layout) const;
  double headingBefore(int level) const;
  // Starts a block of the given format; `before` and `after` are its spacing.
  void beginBlock(QTextBlockFormat format, double before, double after);
  // Gives long stretches without a place to break some (see kInsertedCharacters); the runs go in at
  // the position `at`.
  void breakStretches(std::vector<Run>& runs, int at);
  // Puts the text's own text in at the cursor: line feeds as line separators, characters Qt would
  // read otherwise as what shows them (see kOwnCharacters).
  void insertText(QTextCursor& cursor, QString text, const QTextCharFormat& format);
  // Puts in text that stands for something the text shows otherwise (see kInsertedCharacters).
  void insertPlaceHolder(const QString& text, const QTextCharFormat& format);
  void insertRuns(std::vector<Run>& runs);
  // The runs cut at the block limit, with the cut marked.
  void cap(Runs& runs);
  // Ends the current block: the next text starts a new one.
  void endBlock();
  // Puts the line feed that ended the current block and starts the next.
  void startNextBlock();
  void applyDecorations(const std::vector<std::pair<int, QVariant>>& decorations, int firstBlock, int lastBlock);
  // The block the next text goes into, and the last block that holds appended text.
  int nextBlockNumber() const;
  int lastBlockNumber() const;
  QTextCharFormat format(const QFont& font, const QColor& color) const;
  // Takes one block from the budget; false, marking the cut, when it is spent.
  bool takeBlock();

  QTextDocument& document_;
  QTextCursor cursor_;
  std::optional<std::filesystem::path> baseURL_;
  int64_t maxBlockChars_;
  MarkdownStyle style_;
  // The current block is complete; the next text starts a new one.
  bool blockEnded_ = false;
  // Spacing after the current block, owed to the block that follows.
  double spacingAfter_ = 0;
  // Spacing owed above the current (empty) block.
  double spacingAbove_ = 0;
  int imageNames_ = 0;
  std::shared_ptr<MarkdownImages> images_;
  int64_t blocksLeft_ = INT64_MAX;
  // Set once appending stopped, at the block limit or the character limit.
  bool cut_ = false;
  int64_t maxCharacters_ = INT64_MAX;
  bool stoppedAtCharacters_ = false;
  int64_t tableCellsLeft_ = kMaxTableCells;
  // Where the characters the builder put in went, and the text's own kept, ascending.
  QList<int> inserted_;
  QList<QPair<int, int>> own_;
  // The formats made last, newest at the end.
  struct MadeFormat {
    QFont font;
    QColor color;
    QTextCharFormat format;
  };
  static constexpr size_t kKeptFormats = 16;
  mutable std::vector<MadeFormat> formats_;
};

}  // namespace quarn
