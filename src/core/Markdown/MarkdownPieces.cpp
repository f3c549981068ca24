#include "Markdown/MarkdownPieces.h"

#include <algorithm>
#include <cstdint>
#include <utility>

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

MarkdownPieces::MarkdownPieces(size_t pieceBytes) : pieceBytes_(std::max<size_t>(pieceBytes, 1)) {}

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
    if (scanned_ > reopened_ && scanned_ != fenceBody_) {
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
    const bool closing = fence_ && closesFence(line, fence_->marker, fence_->length);
    // Too long without a blank line: cut before this line, unless it closes the open fence (a
    // rest of nothing but the fence lines would show an empty code block).
    if (!closing && scanned_ >= 2 * pieceBytes_ && scanned_ > reopened_ && scanned_ != fenceBody_) {
      seal(scanned_, Seam::Kind::lineEnd);
      continue;
    }
    bool boundary = false;
    if (fence_) {
      if (closing) {
        fence_.reset();
        fenceBody_.reset();
      }
    } else if (auto opener = fenceOpener(line)) {
      fence_ = OpenFence{opener->first, opener->second,
                         line.size() <= kMaxReopenedFenceLine ? std::string(line) : std::string()};
      fenceBody_ = end + 1;
    } else {
      boundary = isBlank(line);
    }
    scanned_ = end + 1;
    if (boundary && scanned_ >= pieceBytes_) seal(scanned_, Seam::Kind::block);
  }
}

void MarkdownPieces::seal(size_t end, Seam::Kind kind) {
  const Seam seam{kind, fence_.has_value()};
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
  sealed_.push_back(Piece{std::move(piece), seam});
  // A fence opened again begins the rest, which reopened_ keeps.
  fenceBody_.reset();
  tail_ = std::move(rest);
  scanned_ = restScanned;
}

std::vector<MarkdownPieces::Piece> MarkdownPieces::takeSealed() { return std::exchange(sealed_, {}); }

bool MarkdownPieces::joins(std::span<const MarkdownBlock> before, std::span<const MarkdownBlock> after, Seam seam) {
  if (seam.kind == Seam::Kind::block || before.empty() || after.empty()) return false;
  const MarkdownBlock* last = &before.back();
  const MarkdownBlock* first = &after.front();
  // Quoted lines go on in a quote as deep.
  for (;;) {
    const auto* outer = std::get_if<MarkdownBlock::Blockquote>(&last->value);
    const auto* inner = std::get_if<MarkdownBlock::Blockquote>(&first->value);
    if (!outer || !inner) break;
    if (outer->blocks.empty() || inner->blocks.empty()) return false;
    last = &outer->blocks.back();
    first = &inner->blocks.front();
  }
  if (seam.inFence) {
    return std::holds_alternative<MarkdownBlock::CodeBlock>(last->value) &&
           std::holds_alternative<MarkdownBlock::CodeBlock>(first->value);
  }
  return std::holds_alternative<MarkdownBlock::Paragraph>(last->value) &&
         std::holds_alternative<MarkdownBlock::Paragraph>(first->value);
}

}  // namespace quarn
