#include "Markdown/MarkdownPieces.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Markdown/MarkdownParser.h"

namespace quarn {

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool isBlank(std::string_view line) { return std::all_of(line.begin(), line.end(), isSpaceOrTab); }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && isSpaceOrTab(line.front())) line.remove_prefix(1);
  while (!line.empty() && isSpaceOrTab(line.back())) line.remove_suffix(1);
  return line;
}

// A run of three or more backticks or tildes opens a fence, as the parser reads one.
std::optional<std::pair<char, size_t>> fenceOpener(std::string_view line) {
  std::string_view t = trimmed(line);
  if (t.empty() || (t[0] != '`' && t[0] != '~')) return std::nullopt;
  size_t run = 0;
  while (run < t.size() && t[run] == t[0]) ++run;
  if (run < 3) return std::nullopt;
  return std::pair{t[0], run};
}

bool closesFence(std::string_view line, char marker, size_t length) {
  std::string_view t = trimmed(line);
  return t.size() >= length && std::all_of(t.begin(), t.end(), [&](char c) { return c == marker; });
}

// A fence line longer than this is not repeated after a cut (the rest then shows as text).
constexpr size_t kMaxReopenedFenceLine = 1024;

bool containsBar(std::string_view line) { return line.find('|') != std::string_view::npos; }

// The cells of a table row: what lies between its bars, one leading and one trailing bar dropped,
// as the parser reads a row.
std::string_view tableRow(std::string_view line) {
  std::string_view t = trimmed(line);
  if (!t.empty() && t.front() == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  return t;
}

size_t cellCount(std::string_view line) {
  const std::string_view row = tableRow(line);
  return size_t(std::count(row.begin(), row.end(), '|')) + 1;
}

// Cells made only of "-" and ":", each with a "-".
bool isDelimiterRow(std::string_view line) {
  if (!containsBar(line)) return false;
  std::string_view row = tableRow(line);
  for (;;) {
    const size_t bar = row.find('|');
    const std::string_view cell = trimmed(row.substr(0, bar));
    if (cell.empty() || cell.find_first_not_of("-:") != std::string_view::npos ||
        cell.find('-') == std::string_view::npos) {
      return false;
    }
    if (bar == std::string_view::npos) return true;
    row.remove_prefix(bar + 1);
  }
}

// The line inside `depth` quote markers, as the parser takes them off (leading blanks, ">" and one
// space after it); nothing when it has fewer.
std::optional<std::string_view> insideQuotes(std::string_view line, size_t depth) {
  for (size_t k = 0; k < depth; ++k) {
    const size_t marker = line.find_first_not_of(" \t");
    if (marker == std::string_view::npos || line[marker] != '>') return std::nullopt;
    line.remove_prefix(marker + 1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  return line;
}

size_t quoteDepth(std::string_view line) {
  size_t depth = 0;
  while (auto inner = insideQuotes(line, 1)) {
    line = *inner;
    ++depth;
  }
  return depth;
}

// A heading or a rule, after which the next line begins a block.
bool endsItsBlock(std::string_view line) {
  const std::string_view t = trimmed(line);
  if (t.empty()) return false;
  if (t[0] == '#') {
    const size_t hashes = t.find_first_not_of('#');
    return hashes <= 6 && (hashes == std::string_view::npos || t[hashes] == ' ');
  }
  if (t[0] != '-' && t[0] != '*' && t[0] != '_') return false;
  size_t markers = 0;
  for (char c : t) {
    if (c == t[0]) {
      ++markers;
    } else if (c != ' ' && c != '\t') {
      return false;
    }
  }
  return markers >= 3;
}

// A line that heads a table when a delimiter row follows, at the start of a block: one with a bar,
// inside the quotes it opens, that no rule the parser tries first takes (a heading, a rule).
bool mayHeadTable(std::string_view line) {
  const size_t depth = quoteDepth(line);
  if (depth + 1 >= size_t(MarkdownParser::kMaxNestingLevels)) return false;
  const std::string_view t = trimmed(*insideQuotes(line, depth));
  return containsBar(t) && !endsItsBlock(t);
}

// The delimiter row of the table `head` heads, inside the same quotes.
bool delimits(std::string_view head, std::string_view line) {
  const std::optional<std::string_view> row = insideQuotes(line, quoteDepth(head));
  return row && isDelimiterRow(*row);
}

size_t headCells(std::string_view head) { return cellCount(*insideQuotes(head, quoteDepth(head))); }

// The length of the list marker the line begins with, as the parser reads one ("-", "*" or "+", or
// up to nine digits and "." or ")", then a space), its leading blanks included; 0 without one.
size_t listMarker(std::string_view line) {
  const size_t p = line.find_first_not_of(" \t");
  if (p == std::string_view::npos) return 0;
  if (line[p] == '-' || line[p] == '*' || line[p] == '+') return p + 1 < line.size() && line[p + 1] == ' ' ? p + 2 : 0;
  size_t q = p;
  while (q < line.size() && q - p < 10 && line[q] >= '0' && line[q] <= '9') ++q;
  if (q == p || q - p > 9 || q + 1 >= line.size() || (line[q] != '.' && line[q] != ')') || line[q + 1] != ' ') return 0;
  return q + 2;
}

// A line that begins an HTML block where a block begins, inside its list markers.
bool beginsHTML(std::string_view line) {
  for (size_t marker; (marker = listMarker(line)) > 0;) line.remove_prefix(marker);
  const std::string_view t = trimmed(line);
  if (t.size() < 2 || t[0] != '<') return false;
  const auto next = uint8_t(t[1]);
  return t[1] == '/' || t.starts_with("<!--") || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
         next >= 0xC0;
}

// The largest cut after `from` and at or before `at` that does not fall inside a UTF-8 sequence
// (or `at` when the bytes are no UTF-8).
size_t characterBoundary(std::string_view text, size_t from, size_t at) {
  size_t cut = at;
  while (cut > from + 1 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
  return (uint8_t(text[cut]) & 0xC0) == 0x80 ? at : cut;
}

// A character the rest of a line may begin with and still be read as the text it was: a letter,
// or a character of more than one byte. No block begins with one, and the first line of a
// paragraph keeps it.
bool beginsPlainText(char c) {
  const auto byte = uint8_t(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0xC0;
}

// Where to cut a line that runs on, after `from` and at or before `at`: after a space or tab and
// before plain text, as a line would wrap there, the latest such place in the later half; else
// before any plain text; else at a character boundary.
size_t lineCut(std::string_view text, size_t from, size_t at) {
  const size_t earliest = from + (at - from) / 2 + 1;
  for (size_t cut = at; cut >= earliest; --cut) {
    if ((text[cut - 1] == ' ' || text[cut - 1] == '\t') && beginsPlainText(text[cut])) return cut;
  }
  for (size_t cut = at; cut >= earliest; --cut) {
    if (beginsPlainText(text[cut])) return cut;
  }
  return characterBoundary(text, from, at);
}

}  // namespace

MarkdownPieces::MarkdownPieces(size_t pieceBytes, int64_t maxTableCells)
    : pieceBytes_(std::max<size_t>(pieceBytes, 1)), maxTableCells_(maxTableCells) {}

void MarkdownPieces::append(std::string_view text) {
  // In slices, so that no piece grows past its bound before the rules look at it.
  while (!text.empty()) {
    const size_t slice = std::min(text.size(), pieceBytes_);
    appendSlice(text.substr(0, slice));
    text.remove_prefix(slice);
  }
}

void MarkdownPieces::appendSlice(std::string_view text) {
  tail_.reserve(tail_.size() + text.size());
  for (char c : text) {
    if (std::exchange(pendingCR_, false) && c == '\n') continue;
    if (c == '\r') {
      tail_ += '\n';
      pendingCR_ = true;
    } else {
      tail_ += c;
    }
  }
  scanLines();
  // A line that runs on and on: cut before it, then inside it.
  while (tail_.size() >= 2 * pieceBytes_ && tail_.size() - scanned_ >= pieceBytes_) {
    if (scanned_ > reopened_ && scanned_ != fenceBody_ && scanned_ != tableBody_) {
      seal(scanned_, Seam::Kind::lineEnd);
      continue;
    }
    if (tail_.size() - scanned_ < 2 * pieceBytes_) break;
    seal(lineCut(tail_, scanned_, scanned_ + pieceBytes_), Seam::Kind::inLine);
  }
}

void MarkdownPieces::scanLines() {
  for (size_t end; (end = tail_.find('\n', scanned_)) != std::string::npos;) {
    const std::string_view line(tail_.data() + scanned_, end - scanned_);
    const size_t depth = quoteDepth(line);
    const bool closing = fence_ && closesFence(line, fence_->marker, fence_->length);
    // Too long without a blank line: cut before this line, unless it closes the open fence (a
    // rest of nothing but the fence lines would show an empty code block).
    if (!closing && scanned_ >= 2 * pieceBytes_ && scanned_ > reopened_ && scanned_ != fenceBody_ &&
        scanned_ != tableBody_) {
      seal(scanned_, Seam::Kind::lineEnd);
      continue;
    }
    if (!fence_ && sealForTableCells(line)) continue;
    bool boundary = false;
    bool startsBlock = false;
    const std::optional<size_t> head = std::exchange(tableHead_, std::nullopt);
    if (fence_) {
      if (closing) {
        fence_.reset();
        fenceBody_.reset();
        startsBlock = true;
      }
    } else if (const std::optional<std::string_view> row = rowOfTable(line)) {
      table_->columns = std::max(table_->columns, cellCount(*row));
      ++table_->rows;
    } else {
      // A line that ends a table begins a block, a table's head too when it has fewer quotes.
      const bool tableEnded = table_.has_value();
      if (table_) {
        closedTableCells_ = tableCells(0, 0);
        table_.reset();
        tableBody_.reset();
      }
      // Inside its quotes too: a quoted table may follow a quoted blank line.
      const std::string_view inside = *insideQuotes(line, depth);
      const std::optional<std::string_view> headLine =
          head ? std::optional(std::string_view(tail_).substr(*head, scanned_ - *head)) : std::nullopt;
      const bool delimited = headLine && delimits(*headLine, line);
      // A head that no delimiter row follows is an HTML block's first line when it reads as one.
      if (headLine && !delimited && beginsHTML(*insideQuotes(*headLine, quoteDepth(*headLine)))) {
        html_ = quoteDepth(*headLine);
      }
      // An HTML block takes every line up to a blank one or the end of its quotes.
      if (html_ && (isBlank(inside) || depth < *html_)) html_.reset();
      if (auto opener = html_ ? std::nullopt : fenceOpener(line)) {
        fence_ = OpenFence{opener->first, opener->second,
                           line.size() <= kMaxReopenedFenceLine ? std::string(line) : std::string()};
        fenceBody_ = end + 1;
      } else if (delimited) {
        const size_t headBytes = end + 1 - *head;
        const size_t cells = headCells(*headLine);
        table_ = OpenTable{headBytes <= pieceBytes_ / 2 ? tail_.substr(*head, headBytes) : std::string(),
                           *head,
                           quoteDepth(*headLine),
                           cells,
                           cells,
                           1};
        tableBody_ = end + 1;
      } else {
        boundary = isBlank(line);
        // Besides where the text before ended a block, a block begins inside a quote opened or
        // closed here, and after a list marker, which ends a paragraph as a quote does.
        const bool begins = !html_ && (blockStart_ || tableEnded || depth != lineDepth_ || listMarker(inside) > 0);
        startsBlock = isBlank(inside) || (!html_ && endsItsBlock(inside));
        if (begins && mayHeadTable(line)) {
          tableHead_ = scanned_;
        } else if (begins && beginsHTML(inside)) {
          html_ = depth;
        }
      }
    }
    blockStart_ = startsBlock;
    lineDepth_ = depth;
    scanned_ = end + 1;
    if (boundary && scanned_ >= pieceBytes_) seal(scanned_, Seam::Kind::block);
  }
}

int64_t MarkdownPieces::tableCells(size_t rows, size_t columns) const {
  int64_t cells = closedTableCells_;
  if (table_) {
    const size_t widest = std::max(table_->columns, columns);
    cells += int64_t(table_->rows + rows) * std::min<int64_t>(int64_t(widest), MarkdownRenderPolicy::kMaxTableColumns);
  } else if (rows > 0) {
    cells += int64_t(rows) * std::min<int64_t>(int64_t(columns), MarkdownRenderPolicy::kMaxTableColumns);
  }
  return cells;
}

std::optional<std::string_view> MarkdownPieces::rowOfTable(std::string_view line) const {
  if (!table_) return std::nullopt;
  const std::optional<std::string_view> row = insideQuotes(line, table_->depth);
  return row && containsBar(*row) && !isBlank(*row) ? row : std::nullopt;
}

bool MarkdownPieces::sealForTableCells(std::string_view line) {
  if (const std::optional<std::string_view> row = rowOfTable(line)) {
    if (tableCells(1, cellCount(*row)) <= maxTableCells_) return false;
    // A row that would take the table past the budget begins the next piece, the table's header
    // repeated before it; where only the header is in the tail, the table begins the next piece.
    if (table_->rows > 1 && scanned_ > reopened_) {
      seal(scanned_, Seam::Kind::lineEnd);
      return true;
    }
    if (closedTableCells_ > 0 && table_->headAt > 0) {
      seal(table_->headAt, Seam::Kind::block);
      return true;
    }
    // A table too wide for any piece: the reader cuts it.
    return false;
  }
  if (table_ || !tableHead_) return false;
  const std::string_view headLine(tail_.data() + *tableHead_, scanned_ - *tableHead_ - 1);
  if (!delimits(headLine, line) || tableCells(1, headCells(headLine)) <= maxTableCells_ || closedTableCells_ == 0 ||
      *tableHead_ == 0) {
    return false;
  }
  seal(*tableHead_, Seam::Kind::block);
  return true;
}

void MarkdownPieces::seal(size_t end, Seam::Kind kind) {
  // A cut between the rows of a table whose header rows the rest can repeat.
  const bool inTable = table_ && end > table_->headAt && kind == Seam::Kind::lineEnd && !table_->head.empty();
  const Seam seam{kind, fence_.has_value(), inTable};
  std::string piece = tail_.substr(0, end);
  std::string rest = tail_.substr(end);
  size_t restScanned = end < scanned_ ? scanned_ - end : 0;
  reopened_ = 0;
  // A fence open at the cut: the piece closes it, the rest opens it again.
  if (fence_ && !fence_->line.empty()) {
    if (kind == Seam::Kind::inLine) piece += '\n';
    piece.append(fence_->length, fence_->marker);
    piece += '\n';
    rest.insert(0, fence_->line + "\n");
    reopened_ = fence_->line.size() + 1;
    restScanned += reopened_;
  }
  // A table cut between its rows goes on in the rest under its header again; cut elsewhere, the
  // rest is no table (a row cut inside itself, a header too long to repeat).
  if (inTable) {
    rest.insert(0, table_->head);
    reopened_ = table_->head.size();
    restScanned += reopened_;
    table_->headAt = 0;
    table_->rows = 1;
    // A wide row before the cut widens only its own piece.
    table_->columns = table_->headColumns;
    tableBody_ = reopened_;
  } else if (table_ && end <= table_->headAt) {
    table_->headAt -= end;
    *tableBody_ -= end;
  } else {
    table_.reset();
    tableBody_.reset();
  }
  if (tableHead_) tableHead_ = *tableHead_ >= end ? std::optional(*tableHead_ - end) : std::nullopt;
  closedTableCells_ = 0;
  sealed_.push_back(Piece{std::move(piece), seam});
  // A fence opened again begins the rest, which reopened_ keeps.
  fenceBody_.reset();
  tail_ = std::move(rest);
  scanned_ = restScanned;
}

std::vector<MarkdownPieces::Piece> MarkdownPieces::takeSealed() { return std::exchange(sealed_, {}); }

void MarkdownPieces::continuesTable(std::vector<MarkdownBlock>& blocks, Seam seamBefore) {
  if (!seamBefore.inTable || blocks.empty()) return;
  // The table goes on inside the quotes and the list item it was cut in.
  MarkdownBlock* first = &blocks.front();
  for (;;) {
    std::vector<MarkdownBlock>* inner = nullptr;
    if (auto* quote = std::get_if<MarkdownBlock::Blockquote>(&first->value)) {
      inner = &quote->blocks;
    } else if (auto* list = std::get_if<MarkdownBlock::List>(&first->value); list && !list->items.empty()) {
      inner = &list->items.front();
    } else {
      break;
    }
    if (inner->empty()) return;
    first = &inner->front();
  }
  if (auto* table = std::get_if<MarkdownBlock::Table>(&first->value)) table->headers.clear();
}

bool MarkdownPieces::joins(std::span<const MarkdownBlock> before, std::span<const MarkdownBlock> after, Seam seam) {
  if (seam.kind == Seam::Kind::block || before.empty() || after.empty()) return false;
  const MarkdownBlock* last = &before.back();
  const MarkdownBlock* first = &after.front();
  // Quoted lines go on in a quote as deep, and a table's rows in the list item it was cut in.
  for (;;) {
    const auto* outer = std::get_if<MarkdownBlock::Blockquote>(&last->value);
    const auto* inner = std::get_if<MarkdownBlock::Blockquote>(&first->value);
    if (outer && inner) {
      if (outer->blocks.empty() || inner->blocks.empty()) return false;
      last = &outer->blocks.back();
      first = &inner->blocks.front();
      continue;
    }
    const auto* before = std::get_if<MarkdownBlock::List>(&last->value);
    const auto* after = std::get_if<MarkdownBlock::List>(&first->value);
    if (!seam.inTable || !before || !after) break;
    if (before->items.empty() || after->items.empty() || before->items.back().empty() ||
        after->items.front().empty()) {
      return false;
    }
    last = &before->items.back().back();
    first = &after->items.front().front();
  }
  if (seam.inFence) {
    return std::holds_alternative<MarkdownBlock::CodeBlock>(last->value) &&
           std::holds_alternative<MarkdownBlock::CodeBlock>(first->value);
  }
  if (seam.inTable) {
    return std::holds_alternative<MarkdownBlock::Table>(last->value) &&
           std::holds_alternative<MarkdownBlock::Table>(first->value);
  }
  return std::holds_alternative<MarkdownBlock::Paragraph>(last->value) &&
         std::holds_alternative<MarkdownBlock::Paragraph>(first->value);
}

}  // namespace quarn
