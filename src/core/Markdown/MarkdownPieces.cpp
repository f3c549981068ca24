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
    if (scanned_ > reopened_) {
      seal(scanned_, true);
      continue;
    }
    if (tail_.size() - scanned_ < 2 * pieceBytes_) break;
    seal(characterBoundary(tail_, scanned_, scanned_ + pieceBytes_), false);
  }
}

void MarkdownPieces::scanLines() {
  for (size_t end; (end = tail_.find('\n', scanned_)) != std::string::npos;) {
    const std::string_view line(tail_.data() + scanned_, end - scanned_);
    const bool closing = fence_ && closesFence(line, fence_->marker, fence_->length);
    // Too long without a blank line: cut before this line, unless it closes the open fence (a
    // rest of nothing but the fence lines would show an empty code block).
    if (!closing && scanned_ >= 2 * pieceBytes_ && scanned_ > reopened_) {
      seal(scanned_, true);
      continue;
    }
    bool boundary = false;
    if (fence_) {
      if (closing) fence_.reset();
    } else if (auto opener = fenceOpener(line)) {
      fence_ = OpenFence{opener->first, opener->second,
                         line.size() <= kMaxReopenedFenceLine ? std::string(line) : std::string()};
    } else {
      boundary = isBlank(line);
    }
    scanned_ = end + 1;
    if (boundary && scanned_ >= pieceBytes_) seal(scanned_, true);
  }
}

void MarkdownPieces::seal(size_t end, bool endsLine) {
  std::string piece = tail_.substr(0, end);
  std::string rest = tail_.substr(end);
  size_t restScanned = end < scanned_ ? scanned_ - end : 0;
  reopened_ = 0;
  // A fence open at the cut: the piece closes it, the rest opens it again.
  if (fence_ && !fence_->line.empty()) {
    if (!endsLine) piece += '\n';
    piece.append(fence_->length, fence_->marker);
    piece += '\n';
    rest.insert(0, fence_->line + "\n");
    reopened_ = fence_->line.size() + 1;
    restScanned += reopened_;
  }
  sealed_.push_back(std::move(piece));
  tail_ = std::move(rest);
  scanned_ = restScanned;
}

std::vector<std::string> MarkdownPieces::takeSealed() { return std::exchange(sealed_, {}); }

}  // namespace quarn
