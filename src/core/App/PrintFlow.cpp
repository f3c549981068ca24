#include "App/PrintFlow.h"

#include <algorithm>
#include <utility>

#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"

namespace quarn {

namespace {

// How far the index has come: the start of the last line it knows, of the document's bytes.
int indexedPercent(const PieceTableBuffer& document) {
  const std::shared_ptr<LineIndex>& index = document.index();
  const int64_t total = document.byteCount();
  if (!index || total <= 0) return 0;
  const int64_t reached = index->lineStart(std::max<int64_t>(index->lineCount() - 1, 0)).value_or(0);
  return int(std::clamp<int64_t>(reached * 100 / total, 0, 99));
}

}  // namespace

std::string PrintFlow::progressMessage(const std::string& name, int percent) {
  std::string message = "Indexing \u201C" + name + "\u201D before printing\u2026";
  if (percent > 0) message += " " + std::to_string(percent) + "%";
  return message;
}

void PrintFlow::printWhenIndexed(PrintScope scope, std::function<void()> print) {
  cancel();
  std::shared_ptr<PieceTableBuffer> document = host_.shownDocument();
  if (!document) return;
  if (scope != PrintScope::wholeDocument || document->isFullyIndexed()) return print();
  job_ = std::make_shared<Job>(Job{document, std::move(print)});
  showProgress(*document);
}

void PrintFlow::indexDidProgress() {
  if (!job_) return;
  std::shared_ptr<PieceTableBuffer> document = job_->document.lock();
  if (!document || document != host_.shownDocument()) return cancel();
  if (document->index() && document->index()->isFailed()) return cancel();
  if (!document->isFullyIndexed()) return showProgress(*document);
  // The job may print another one when it is done: this one has ended first.
  std::shared_ptr<Job> done = std::exchange(job_, nullptr);
  host_.hidePrintProgress();
  done->print();
}

void PrintFlow::cancel() {
  if (!job_) return;
  job_.reset();
  host_.hidePrintProgress();
}

void PrintFlow::showProgress(const PieceTableBuffer& document) {
  std::weak_ptr<Job> shown = job_;
  host_.showPrintProgress(progressMessage(host_.printedName(), indexedPercent(document)), [this, shown] {
    // The Cancel of a job that has ended since does nothing.
    if (!shown.expired() && shown.lock() == job_) cancel();
  });
}

}  // namespace quarn
