/*
 * Carries at most one waiting request from goToLine to the caret. goToLine and indexDidProgress
 * both push it through advance, which drops it, leaves it waiting, or shows the line once and then
 * waits until the caret can be placed. Every ending goes through giveUp, which also clears the
 * host's progress.
 */
#include "App/GoToLineFlow.h"

#include <algorithm>

#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"

namespace quarn {

void GoToLineFlow::goToLine(int64_t line) {
  giveUp();
  std::shared_ptr<PieceTableBuffer> document = host_.shownDocument();
  if (!document) return;
  pending_ = Pending{document, std::max<int64_t>(line, 0), host_.viewTop(), false};
  advance();
  if (pending_) host_.showGoingToLine(pending_->line);
}

void GoToLineFlow::indexDidProgress() {
  if (pending_) advance();
}

void GoToLineFlow::giveUp() {
  if (!pending_) return;
  pending_.reset();
  host_.showGoingToLine(std::nullopt);
}

std::optional<int64_t> GoToLineFlow::waitingLine() const {
  return pending_ ? std::optional<int64_t>(pending_->line) : std::nullopt;
}

void GoToLineFlow::advance() {
  Pending& pending = *pending_;
  std::shared_ptr<PieceTableBuffer> document = pending.document.lock();
  if (!document || document != host_.shownDocument() || host_.viewTop() != pending.top) return giveUp();
  if (document->index() && document->index()->isFailed()) return giveUp();
  const bool complete = document->isFullyIndexed();
  if (!complete && pending.line >= document->lineCount()) return;
  const int64_t line = complete ? std::min(pending.line, std::max<int64_t>(document->lineCount() - 1, 0)) : pending.line;
  if (!pending.shown) {
    host_.showLine(line);
    pending.shown = true;
    // The flow's own scroll becomes the new reference; otherwise the next advance would take it
    // for the user's move.
    pending.top = host_.viewTop();
  }
  if (!host_.canPlaceCaret()) return;
  giveUp();
  host_.placeCaret(line);
}

}  // namespace quarn
