#include "ui/Markdown/MarkdownAttributedBuilder.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextTable>
#include <QTextTableCell>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "Encoding/UnicodeCharacters.h"
#include "Markdown/MarkdownParser.h"

namespace quarn {

namespace {

// The code text sits this far inside its panel.
constexpr double kCodeInset = 10;

const char kBlockCut[] = " \u2026 (truncated \u2014 open in the text lens to see all)";
const char kCodeCut[] = "\n\u2026 (truncated \u2014 open in the text lens)";
const char kTableCut[] = "\u2026 table too large to render \u2014 switch to the text lens to view all of it.";

// Soft line breaks stay line breaks, inside their paragraph: a line feed is put in as a line
// separator (insertText).
QString lineText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The first UTF-8 bytes of `text` that hold at least `units` UTF-16 units, or all of it.
std::string_view prefixOfUnits(std::string_view text, int64_t units) {
  const size_t want = size_t(std::max<int64_t>(units, 0));
  if (text.size() / 3 <= want) return text;
  size_t bytes = 3 * want + 4;
  while (bytes < text.size() && (uint8_t(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

constexpr QChar kZeroWidthSpace(0x200B);

// Qt lays each line out by looking on to the next place where the text may break, through every
// change of format on the way; so each line of a long stretch without such a place that changes
// format often reads the rest of the stretch, and 20,000 characters changing format at every other
// one took seconds. Past its first kLongStretch characters, such a stretch gets a zero-width space
// between every two characters: it breaks where it reaches the edge, as Qt breaks a stretch longer
// than a line anyway, and a line reads on no further than the next character. A stretch with few
// changes of format costs Qt little and is left as it is. Where the spaces added stand in the runs'
// text, ascending.
constexpr qsizetype kLongStretch = 1024;
constexpr qsizetype kFewFormatChanges = 64;

std::vector<qsizetype> breakLongStretches(std::vector<MarkdownAttributedBuilder::Run>& runs) {
  if (runs.size() < 2) return {};
  // Where the format changes.
  std::vector<qsizetype> changes;
  qsizetype length = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (k > 0 && length > 0 && runs[k].format != runs[k - 1].format) changes.push_back(length);
    length += runs[k].text.size();
  }
  if (length <= kLongStretch) return {};
  QString text;
  text.reserve(length);
  for (const auto& run : runs) text += run.text;
  // Positions a zero-width space goes before, ascending.
  std::vector<qsizetype> breaks;
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
  std::optional<QTextBoundaryFinder> characters;
  qsizetype from = 0;
  while (from < length) {
    qsizetype to = lines.toNextBoundary();
    if (to < 0 || to > length) to = length;
    const auto within = std::lower_bound(changes.begin(), changes.end(), to) -
                        std::upper_bound(changes.begin(), changes.end(), from);
    if (to - from > kLongStretch && within > kFewFormatChanges) {
      if (!characters) characters.emplace(QTextBoundaryFinder::Grapheme, text);
      characters->setPosition(from + kLongStretch);
      if (!characters->isAtBoundary()) characters->toNextBoundary();
      for (qsizetype p = characters->position(); p > from && p < to; p = characters->toNextBoundary()) {
        breaks.push_back(p);
      }
    }
    from = to;
  }
  if (breaks.empty()) return {};
  size_t next = 0;
  qsizetype start = 0;
  for (auto& run : runs) {
    const qsizetype end = start + run.text.size();
    if (next < breaks.size() && breaks[next] < end) {
      QString broken;
      broken.reserve(run.text.size() * 2);
      qsizetype copied = start;
      for (; next < breaks.size() && breaks[next] < end; ++next) {
        broken += QStringView(run.text).mid(copied - start, breaks[next] - copied);
        broken += kZeroWidthSpace;
        copied = breaks[next];
      }
      broken += QStringView(run.text).mid(copied - start);
      run.text = std::move(broken);
    }
    start = end;
  }
  // Each space stands after the ones before it.
  for (size_t k = 0; k < breaks.size(); ++k) breaks[k] += qsizetype(k);
  return breaks;
}

}  // namespace

namespace {

// Characters of the text that Qt would read as the end of a block or a frame, or that a copy turns
// into a line feed: the document holds what shows them (a line separator, a replacement character)
// and the copy the character itself.
bool isOwnCharacterToKeep(char16_t c) { return c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

}  // namespace

void MarkdownAttributedBuilder::appendPlainText(QString& out, const QString& raw, const CopyMarks& marks, int from,
                                                int to) {
  to = std::min<int>(to, int(raw.size()));
  auto next = std::lower_bound(marks.inserted.begin(), marks.inserted.end(), from);
  auto own = std::lower_bound(marks.own.begin(), marks.own.end(), QPair<int, int>{from, 0});
  const QChar* text = raw.constData();
  // Runs without a character to change are appended whole.
  int run = from;
  for (int k = from; k < to; ++k) {
    const char16_t c = text[k].unicode();
    const bool inserted = next != marks.inserted.end() && *next == k;
    const bool kept = own != marks.own.end() && own->first == k;
    // Block and line ends, and a frame's (a table's) beginning and end.
    const bool lineEnd = c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == 0xFDD0 || c == 0xFDD1;
    if (!inserted && !kept && !lineEnd) continue;
    out.append(text + run, k - run);
    run = k + 1;
    if (inserted) {
      ++next;
    } else if (kept) {
      out.append(QChar(char16_t((own++)->second)));
    } else {
      out.append(QChar('\n'));
    }
  }
  if (to > run) out.append(text + run, to - run);
}

MarkdownAttributedBuilder::CopyMarks MarkdownAttributedBuilder::copyMarks(const QTextDocument& document) {
  return {document.property(kInsertedCharacters).value<QList<int>>(),
          document.property(kOwnCharacters).value<QList<QPair<int, int>>>()};
}

QString MarkdownAttributedBuilder::copiedText(const QTextDocument& document, const QTextCursor& selection) {
  if (!selection.hasSelection()) return {};
  const CopyMarks marks = copyMarks(document);
  // Read from the text itself: positions set on a cursor make Qt shape the line they are in.
  const QString raw = document.toRawText();
  QString text;
  if (!selection.hasComplexSelection()) {
    appendPlainText(text, raw, marks, selection.selectionStart(), selection.selectionEnd());
    return text;
  }
  // Cells of a table, row by row: each on a line of its own after the line the table begins.
  int firstRow = 0, rows = 0, firstColumn = 0, columns = 0;
  selection.selectedTableCells(&firstRow, &rows, &firstColumn, &columns);
  const QTextTable* table = selection.currentTable();
  text += QChar('\n');
  for (int r = firstRow; table && r < firstRow + rows; ++r) {
    for (int c = firstColumn; c < firstColumn + columns; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      appendPlainText(text, raw, marks, cell.firstPosition(), cell.lastPosition());
      text += QChar('\n');
    }
  }
  return text;
}

void MarkdownAttributedBuilder::Runs::add(QString text, const QTextCharFormat& format) {
  if (full() || text.isEmpty()) return;
  length_ += text.size();
  runs_.push_back({std::move(text), format});
}

void MarkdownAttributedBuilder::Runs::addEmpty() {
  if (full()) return;
  length_ += 1;
  runs_.push_back({});
}

MarkdownAttributedBuilder::MarkdownAttributedBuilder(QTextDocument& document,
                                                     std::optional<std::filesystem::path> baseURL,
                                                     int64_t maxBlockChars, MarkdownStyle style,
                                                     std::shared_ptr<MarkdownImages> images)
    : document_(document),
      cursor_(&document),
      baseURL_(std::move(baseURL)),
      maxBlockChars_(std::max<int64_t>(maxBlockChars, 0)),
      style_(std::move(style)),
      images_(images ? std::move(images) : std::make_shared<MarkdownImages>()) {
  cursor_.movePosition(QTextCursor::End);
  blockEnded_ = cursor_.block().length() > 1;
  // One edit for the whole text: the layout runs once, at the end.
  cursor_.beginEditBlock();
}

std::optional<std::filesystem::path> MarkdownAttributedBuilder::resolveLocal(
    const std::string& address, const std::optional<std::filesystem::path>& baseURL) {
  if (address.starts_with("http://") || address.starts_with("https://")) return std::nullopt;
  if (address.starts_with("/")) return std::filesystem::path(address);
  if (!baseURL) return std::nullopt;
  return *baseURL / address;
}

QTextCharFormat MarkdownAttributedBuilder::format(const QFont& font, const QColor& color) const {
  // A text of many spans asks for the same few formats again and again, and making one from a
  // font costs far more than finding it.
  for (const auto& made : formats_) {
    if (made.color == color && made.font == font) return made.format;
  }
  QTextCharFormat format;
  format.setFont(font);
  format.setForeground(color);
  if (formats_.size() >= kKeptFormats) formats_.erase(formats_.begin());
  formats_.push_back({font, color, format});
  return format;
}

void MarkdownAttributedBuilder::appendInline(std::span<const Inline> inlines, const QFont& font, const QColor& color,
                                             Runs& runs, int level) const {
  // Deeper trees never come from the parser.
  if (level > MarkdownParser::kMaxNestingLevels) return;
  // Only as much text as the cut can keep is converted.
  auto text = [&](std::string_view utf8) { return lineText(prefixOfUnits(utf8, maxBlockChars_ - runs.length() + 1)); };
  // A node that shows nothing costs a unit, as the parser counts it.
  auto holdsNothing = [](const Inline& node) {
    return std::visit(
        [](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Inline::Text>) {
            return false;
          } else if constexpr (std::is_same_v<T, Inline::Code>) {
            return v.code.empty();
          } else if constexpr (std::is_same_v<T, Inline::Link>) {
            return v.text.empty();
          } else if constexpr (std::is_same_v<T, Inline::Image>) {
            return v.alt.empty() && v.url.empty();
          } else {
            return v.children.empty();
          }
        },
        node.value);
  };
  for (const Inline& node : inlines) {
    if (runs.full()) return;
    if (holdsNothing(node)) {
      runs.addEmpty();
    } else if (auto* v = std::get_if<Inline::Text>(&node.value)) {
      runs.add(text(v->text), format(font, color));
    } else if (auto* v = std::get_if<Inline::Strong>(&node.value)) {
      QFont bold = font;
      bold.setBold(true);
      appendInline(v->children, bold, color, runs, level + 1);
    } else if (auto* v = std::get_if<Inline::Emphasis>(&node.value)) {
      QFont italic = font;
      italic.setItalic(true);
      appendInline(v->children, italic, color, runs, level + 1);
    } else if (auto* v = std::get_if<Inline::Strike>(&node.value)) {
      size_t from = runs.runs().size();
      appendInline(v->children, font, color, runs, level + 1);
      runs.change(from, [](QTextCharFormat& f) { f.setFontStrikeOut(true); });
    } else if (auto* v = std::get_if<Inline::Code>(&node.value)) {
      runs.add(text(v->code), format(style_.editor, style_.function));
    } else if (auto* v = std::get_if<Inline::Link>(&node.value)) {
      size_t from = runs.runs().size();
      appendInline(v->text, font, style_.link, runs, level + 1);
      QString href = QString::fromStdString(v->url);
      bool valid = !href.isEmpty() && QUrl(href, QUrl::StrictMode).isValid();
      runs.change(from, [&](QTextCharFormat& f) {
        if (valid) {
          f.setAnchor(true);
          f.setAnchorHref(href);
        }
        f.setFontUnderline(true);
      });
    } else if (auto* v = std::get_if<Inline::Image>(&node.value)) {
      runs.add(text(v->alt.empty() ? v->url.str() : v->alt.str()), format(font, color));
    }
  }
}

bool MarkdownAttributedBuilder::takeBlock() {
  if (document_.characterCount() > maxCharacters_) {
    cut_ = stoppedAtCharacters_ = true;
    return false;
  }
  if (blocksLeft_ <= 0) {
    cut_ = true;
    return false;
  }
  --blocksLeft_;
  return true;
}

void MarkdownAttributedBuilder::appendBlocks(std::span<const MarkdownBlock> blocks, const BlockContext& context) {
  int first = nextBlockNumber();
  for (const MarkdownBlock& block : blocks) {
    if (cut_) break;
    appendBlock(block, context, 1);
  }
  if (!context.decorations.empty()) applyDecorations(context.decorations, first, lastBlockNumber());
}

void MarkdownAttributedBuilder::appendBlock(const MarkdownBlock& block, const BlockContext& context, int level) {
  if (level > MarkdownParser::kMaxNestingLevels || cut_) return;
  // Lists and quotes count what they hold.
  const bool container = std::holds_alternative<MarkdownBlock::List>(block.value) ||
                         std::holds_alternative<MarkdownBlock::Blockquote>(block.value);
  if (!container && !takeBlock()) return;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MarkdownBlock::Heading>) {
          appendHeading(v, context);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::Paragraph>) {
          appendParagraph(v, context);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::CodeBlock>) {
          appendCodeBlock(v, context);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::List>) {
          appendList(v, context, level);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::Blockquote>) {
          appendBlockquote(v, context, level);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::Table>) {
          appendTable(v, context);
        } else if constexpr (std::is_same_v<T, MarkdownBlock::HTMLBlock>) {
          appendHTMLBlock(v, context);
        } else {
          appendThematicBreak(context);
        }
      },
      block.value);
}

QTextBlockFormat MarkdownAttributedBuilder::paragraphFormat(double firstIndent, double restIndent) const {
  QTextBlockFormat format;
  format.setLeftMargin(restIndent);
  format.setTextIndent(firstIndent - restIndent);
  return format;
}

double MarkdownAttributedBuilder::headingBefore(int level) const { return (level <= 2 ? 12 : 8) * style_.scale; }

void MarkdownAttributedBuilder::beginBlock(QTextBlockFormat format, double before, double after) {
  if (blockEnded_) startNextBlock();
  format.setTopMargin(spacingAbove_ + before);
  format.setBottomMargin(0);
  cursor_.setBlockFormat(format);
  spacingAfter_ = after;
}

void MarkdownAttributedBuilder::startNextBlock() {
  // The line feed takes the font of the text before it.
  QTextCharFormat lineFeed;
  lineFeed.setFont(cursor_.charFormat().font());
  QTextBlockFormat format;
  format.setTopMargin(spacingAfter_);
  cursor_.insertBlock(format, lineFeed);
  spacingAbove_ = spacingAfter_;
  spacingAfter_ = 0;
  blockEnded_ = false;
}

void MarkdownAttributedBuilder::endBlock() {
  if (blockEnded_) startNextBlock();
  blockEnded_ = true;
}

void MarkdownAttributedBuilder::breakStretches(std::vector<Run>& runs, int at) {
  for (qsizetype offset : breakLongStretches(runs)) inserted_.append(at + int(offset));
}

void MarkdownAttributedBuilder::insertText(QTextCursor& cursor, QString text, const QTextCharFormat& format) {
  const int at = cursor.position();
  QChar* units = text.data();
  for (qsizetype k = 0; k < text.size(); ++k) {
    const char16_t c = units[k].unicode();
    if (c == '\n') {
      units[k] = QChar::LineSeparator;
    } else if (isOwnCharacterToKeep(c)) {
      own_.append({at + int(k), int(c)});
      if (c == QChar::ParagraphSeparator) {
        units[k] = QChar::LineSeparator;
      } else if (c != QChar::LineSeparator) {
        units[k] = QChar::ReplacementCharacter;
      }
    }
  }
  cursor.insertText(text, format);
}

void MarkdownAttributedBuilder::insertPlaceHolder(const QString& text, const QTextCharFormat& format) {
  inserted_.append(cursor_.position());
  cursor_.insertText(text, format);
}

void MarkdownAttributedBuilder::insertRuns(std::vector<Run>& runs) {
  breakStretches(runs, cursor_.position());
  for (Run& run : runs) {
    if (!run.text.isEmpty()) insertText(cursor_, std::move(run.text), run.format);
  }
  // A later block starts afresh, as it would after a line feed of its own.
  blockEnded_ = false;
}

void MarkdownAttributedBuilder::cap(Runs& runs) {
  if (runs.length() <= maxBlockChars_) return;
  std::vector<Run>& list = runs.runs();
  int64_t kept = 0;
  size_t k = 0;
  for (; k < list.size(); ++k) {
    int64_t room = maxBlockChars_ - kept;
    // An empty run stands for a node that shows nothing and costs a unit.
    const int64_t units = list[k].text.isEmpty() ? 1 : list[k].text.size();
    if (units >= room) {
      qsizetype cut = qsizetype(room);
      // Half a surrogate pair would be no character at all.
      if (cut > 0 && cut <= list[k].text.size() && list[k].text.at(cut - 1).isHighSurrogate()) --cut;
      list[k].text.truncate(cut);
      ++k;
      break;
    }
    kept += units;
  }
  list.erase(list.begin() + qsizetype(k), list.end());
  list.push_back({QString::fromUtf8(kBlockCut), format(style_.body, style_.gutterText)});
}

int MarkdownAttributedBuilder::nextBlockNumber() const {
  return blockEnded_ ? cursor_.blockNumber() + 1 : cursor_.blockNumber();
}

int MarkdownAttributedBuilder::lastBlockNumber() const {
  return blockEnded_ || cursor_.block().length() > 1 ? cursor_.blockNumber() : cursor_.blockNumber() - 1;
}

void MarkdownAttributedBuilder::applyDecorations(const std::vector<std::pair<int, QVariant>>& decorations,
                                                 int firstBlock, int lastBlock) {
  for (QTextBlock block = document_.findBlockByNumber(firstBlock); block.isValid() && block.blockNumber() <= lastBlock;
       block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    for (const auto& [key, value] : decorations) {
      // Inner quotes were built first: their longer bar lists stay.
      if (key == MarkdownProperty::markdownBlockquoteBar &&
          format.property(key).value<QList<qreal>>().size() >= value.value<QList<qreal>>().size()) {
        continue;
      }
      format.setProperty(key, value);
    }
    QTextCursor(block).setBlockFormat(format);
  }
}

void MarkdownAttributedBuilder::appendHeading(const MarkdownBlock::Heading& heading, const BlockContext& context) {
  Runs runs(maxBlockChars_);
  appendInline(heading.content, style_.heading(heading.level), style_.text, runs);
  cap(runs);
  beginBlock(paragraphFormat(context.indent, context.indent), headingBefore(heading.level), 6 * style_.scale);
  insertRuns(runs.runs());
  endBlock();
}

void MarkdownAttributedBuilder::appendParagraph(const MarkdownBlock::Paragraph& paragraph,
                                                const BlockContext& context) {
  if (paragraph.content.size() == 1) {
    if (auto* image = std::get_if<Inline::Image>(&paragraph.content.front().value)) {
      appendImage(image->alt, image->url, context);
      return;
    }
  }
  Runs runs(maxBlockChars_);
  appendInline(paragraph.content, style_.body, context.color.value_or(style_.text), runs);
  cap(runs);
  beginBlock(paragraphFormat(context.indent, context.indent), 0, 8 * style_.scale);
  insertRuns(runs.runs());
  endBlock();
}

void MarkdownAttributedBuilder::appendImage(const std::string& alt, const std::string& url,
                                            const BlockContext& context) {
  QTextBlockFormat block = paragraphFormat(context.indent, context.indent);
  QImage image;
  if (auto file = resolveLocal(url, baseURL_)) image = images_->image(*file);
  if (!image.isNull()) {
    // The size the picture was decoded at may be smaller; its proportions are the same.
    QSizeF size = image.size();
    if (size.height() > kMaxImageHeight) size = QSizeF(size.width() * kMaxImageHeight / size.height(), kMaxImageHeight);
    QUrl name(QStringLiteral("quarn-markdown-image:%1").arg(++imageNames_));
    document_.addResource(QTextDocument::ImageResource, name, image);
    QTextImageFormat picture;
    picture.setName(name.toString());
    picture.setWidth(size.width());
    picture.setHeight(size.height());
    beginBlock(block, 0, 8 * style_.scale);
    inserted_.append(cursor_.position());
    cursor_.insertImage(picture);
    blockEnded_ = false;
    endBlock();
    return;
  }
  Runs runs(INT64_MAX);
  const std::string& text = alt.empty() ? url : alt;
  appendInline(std::vector<Inline>{Inline::link({Inline::text(text)}, url)}, style_.body, style_.text, runs);
  beginBlock(block, 0, 8 * style_.scale);
  insertRuns(runs.runs());
  endBlock();
}

void MarkdownAttributedBuilder::appendCodeBlock(const MarkdownBlock::CodeBlock& code, const BlockContext& context) {
  size_t keep = UnicodeCharacters::prefixLength(code.code, size_t(maxBlockChars_));
  QString text = lineText(std::string_view(code.code).substr(0, keep));
  if (keep < code.code.size()) text += lineText(kCodeCut);
  double indent = context.indent + kCodeInset * style_.scale;
  QTextBlockFormat block = paragraphFormat(indent, indent);
  if (text.isEmpty()) {
    // Nothing to put on a panel: an empty line.
    endBlock();
    return;
  }
  // One block: its first line takes the spacing before, its last the spacing after.
  QColor panel = style_.text;
  panel.setAlphaF(0.08f);
  block.setProperty(MarkdownProperty::markdownBlockBackground, panel);
  beginBlock(block, 4 * style_.scale, 8 * style_.scale);
  insertText(cursor_, std::move(text), format(style_.editor, style_.text));
  blockEnded_ = false;
  endBlock();
}

QTextBlockFormat MarkdownAttributedBuilder::markerFormat(const ListItemLayout& layout) const {
  QTextBlockFormat format = paragraphFormat(layout.markerIndent, layout.contentIndent);
  // Qt measures tab stops from where the line starts.
  format.setTabPositions({QTextOption::Tab(layout.contentIndent - layout.markerIndent, QTextOption::LeftTab)});
  return format;
}

void MarkdownAttributedBuilder::appendList(const MarkdownBlock::List& list, const BlockContext& context, int level) {
  auto markerOf = [&](size_t k) {
    return list.ordered ? QString::number(list.start + int64_t(k)) + "." : QString(QChar(0x2022));
  };
  double column = 22 * style_.scale;
  // Only the items the reader can show are measured: each takes a block from the budget.
  const size_t measured = size_t(std::min<int64_t>(int64_t(list.items.size()), std::max<int64_t>(blocksLeft_, 0)));
  for (size_t k = 0; k < measured; ++k) {
    const auto& item = list.items[k];
    const QFont* font = &style_.body;
    if (!item.empty()) {
      if (auto* heading = std::get_if<MarkdownBlock::Heading>(&item.front().value))
        font = &style_.heading(heading->level);
    }
    column = std::max(column, QFontMetricsF(*font).horizontalAdvance(markerOf(k)) + 8 * style_.scale);
  }
  for (size_t k = 0; k < list.items.size() && takeBlock(); ++k) {
    appendListItem(list.items[k], {markerOf(k) + "\t", context.indent, context.indent + column}, context, level);
  }
}

void MarkdownAttributedBuilder::appendListItem(std::span<const MarkdownBlock> blocks, const ListItemLayout& layout,
                                               const BlockContext& context, int level) {
  const QColor color = context.color.value_or(style_.text);
  const double rest = layout.contentIndent;
  auto markerRun = [&](Runs& runs, const QFont& font) { runs.add(layout.marker, format(font, style_.gutterText)); };
  auto markerLine = [&] {
    Runs runs(INT64_MAX);
    markerRun(runs, style_.body);
    beginBlock(markerFormat(layout), 0, 2 * style_.scale);
    insertRuns(runs.runs());
    endBlock();
  };
  if (blocks.empty()) {
    markerLine();
    return;
  }
  BlockContext inner{rest, context.color, context.decorations};
  for (size_t k = 0; k < blocks.size() && !cut_; ++k) {
    const bool first = k == 0;
    // The item paid for its marker's line, which its first heading or paragraph shares.
    const bool ownLine = std::holds_alternative<MarkdownBlock::Heading>(blocks[k].value) ||
                         std::holds_alternative<MarkdownBlock::Paragraph>(blocks[k].value);
    if (ownLine && !first && !takeBlock()) return;
    if (auto* heading = std::get_if<MarkdownBlock::Heading>(&blocks[k].value)) {
      const QFont& font = style_.heading(heading->level);
      Runs runs(maxBlockChars_);
      if (first) markerRun(runs, font);
      appendInline(heading->content, font, style_.text, runs);
      cap(runs);
      beginBlock(first ? markerFormat(layout) : paragraphFormat(rest, rest), headingBefore(heading->level),
                 6 * style_.scale);
      insertRuns(runs.runs());
      endBlock();
    } else if (auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&blocks[k].value)) {
      Runs runs(maxBlockChars_);
      if (first) markerRun(runs, style_.body);
      appendInline(paragraph->content, style_.body, color, runs);
      cap(runs);
      beginBlock(first ? markerFormat(layout) : paragraphFormat(rest, rest), 0, 2 * style_.scale);
      insertRuns(runs.runs());
      endBlock();
    } else {
      if (first) markerLine();
      appendBlock(blocks[k], inner, level + 1);
    }
  }
}

void MarkdownAttributedBuilder::appendBlockquote(const MarkdownBlock::Blockquote& quote, const BlockContext& context,
                                                 int level) {
  QList<qreal> bars;
  BlockContext nested{context.indent + 14 * style_.scale, style_.gutterText, {}};
  bool sawBars = false;
  for (const auto& [key, value] : context.decorations) {
    if (key != MarkdownProperty::markdownBlockquoteBar) {
      nested.decorations.emplace_back(key, value);
    } else if (!sawBars) {
      sawBars = true;
      bars = value.value<QList<qreal>>();
    }
  }
  bars.append(context.indent);
  nested.decorations.emplace_back(MarkdownProperty::markdownBlockquoteBar, QVariant::fromValue(bars));
  if (quote.blocks.empty()) {
    if (takeBlock()) endBlock();
    return;
  }
  if (level + 1 > MarkdownParser::kMaxNestingLevels) return;
  int first = nextBlockNumber();
  for (const MarkdownBlock& block : quote.blocks) appendBlock(block, nested, level + 1);
  applyDecorations(nested.decorations, first, lastBlockNumber());
}

void MarkdownAttributedBuilder::appendTable(const MarkdownBlock::Table& table, const BlockContext& context) {
  std::vector<const std::vector<std::vector<Inline>>*> rows;
  if (!table.headers.empty()) rows.push_back(&table.headers);
  for (const auto& row : table.rows) rows.push_back(&row);
  size_t columns = 1;
  for (const auto* row : rows) columns = std::max(columns, row->size());
  if (rows.empty()) return;

  // A wider row shows its first columns; the table is no wider than what it shows, however wide
  // its header.
  const int64_t shownColumns = std::min(int64_t(columns), kMaxTableColumns);
  const int64_t cells = int64_t(rows.size()) * shownColumns;
  const int64_t shown = std::min(cells, tableCellsLeft_);
  tableCellsLeft_ -= shown;
  const int64_t gridColumns = std::min(shownColumns, std::max<int64_t>(shown, 1));
  const int shownRows = int((shown + gridColumns - 1) / gridColumns);
  auto notice = [&] {
    Runs runs(INT64_MAX);
    runs.add(QString::fromUtf8(kTableCut), format(style_.body, style_.gutterText));
    beginBlock(paragraphFormat(context.indent, context.indent), 0, 8 * style_.scale);
    insertRuns(runs.runs());
    endBlock();
  };
  // The text's tables used up every cell it may show.
  if (shown == 0) {
    notice();
    return;
  }

  QTextTableFormat tableFormat;
  tableFormat.setBorderCollapse(true);
  tableFormat.setBorder(1);
  tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  tableFormat.setBorderBrush(style_.gutterSeparator);
  tableFormat.setCellSpacing(0);
  tableFormat.setCellPadding(5 * style_.scale);
  tableFormat.setLeftMargin(context.indent);
  // Placed right after the text before it, so no empty line comes between; the spacing after
  // that text goes above the table.
  tableFormat.setTopMargin(blockEnded_ ? spacingAfter_ : 0);
  tableFormat.setBottomMargin(0);
  QTextTable* textTable = cursor_.insertTable(shownRows, int(gridColumns), tableFormat);

  for (int64_t index = 0; index < shown; ++index) {
    int r = int(index / gridColumns);
    int c = int(index % gridColumns);
    const QFont& font = r == 0 && !table.headers.empty() ? style_.bodyBold : style_.body;
    Runs runs(maxBlockChars_);
    if (size_t(c) < rows[size_t(r)]->size()) appendInline((*rows[size_t(r)])[size_t(c)], font, style_.text, runs);
    QTextCursor cell = textTable->cellAt(r, c).firstCursorPosition();
    cell.setBlockFormat(QTextBlockFormat());
    if (runs.length() == 0) {
      // An empty cell keeps its row's height.
      inserted_.append(cell.position());
      cell.insertText(QStringLiteral(" "), format(font, style_.text));
      continue;
    }
    cap(runs);
    breakStretches(runs.runs(), cell.position());
    for (Run& run : runs.runs()) {
      if (!run.text.isEmpty()) insertText(cell, std::move(run.text), run.format);
    }
  }
  cursor_ = textTable->lastCursorPosition();
  cursor_.movePosition(QTextCursor::NextBlock);
  blockEnded_ = false;
  spacingAbove_ = spacingAfter_ = 0;

  if (cells > shown || int64_t(columns) > shownColumns) notice();
}

void MarkdownAttributedBuilder::appendHTMLBlock(const MarkdownBlock::HTMLBlock& html, const BlockContext& context) {
  Runs runs(maxBlockChars_);
  // Only as much as the cut can keep is converted.
  runs.add(lineText(prefixOfUnits(html.html, maxBlockChars_ + 1)), format(style_.editor, style_.gutterText));
  cap(runs);
  beginBlock(paragraphFormat(context.indent, context.indent), 0, runs.length() > 0 ? 8 * style_.scale : 0);
  insertRuns(runs.runs());
  endBlock();
}

void MarkdownAttributedBuilder::appendThematicBreak(const BlockContext& context) {
  QTextBlockFormat block = paragraphFormat(context.indent, context.indent);
  block.setProperty(MarkdownProperty::markdownRule, style_.gutterSeparator);
  beginBlock(block, 6 * style_.scale, 6 * style_.scale);
  insertPlaceHolder(QStringLiteral(" "), format(style_.body, style_.text));
  blockEnded_ = false;
  endBlock();
}

void MarkdownAttributedBuilder::appendNotice(const std::string& text) {
  QTextCharFormat notice = format(style_.body, style_.gutterText);
  QTextBlockFormat plain;
  if (blockEnded_) startNextBlock();
  plain.setTopMargin(spacingAbove_);
  cursor_.setBlockFormat(plain);
  QStringList lines = QString::fromStdString(text).split(QChar('\n'));
  for (qsizetype k = 0; k < lines.size(); ++k) {
    if (k > 0) cursor_.insertBlock(QTextBlockFormat(), notice);
    cursor_.insertText(lines[k], notice);
  }
  spacingAbove_ = spacingAfter_ = 0;
  blockEnded_ = false;
}

void MarkdownAttributedBuilder::finish() {
  if (blockEnded_) startNextBlock();
  cursor_.endEditBlock();
  // Text appended earlier by another builder comes first.
  if (!inserted_.isEmpty()) {
    QList<int> inserted = document_.property(kInsertedCharacters).value<QList<int>>();
    inserted.append(inserted_);
    document_.setProperty(kInsertedCharacters, QVariant::fromValue(inserted));
  }
  if (!own_.isEmpty()) {
    QList<QPair<int, int>> own = document_.property(kOwnCharacters).value<QList<QPair<int, int>>>();
    own.append(own_);
    document_.setProperty(kOwnCharacters, QVariant::fromValue(own));
  }
}

}  // namespace quarn
