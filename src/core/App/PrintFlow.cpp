/*
 * Carries one print job from request to last page, with job_ as the single record of what is
 * current. A job without pages is waiting and one with pages is drawing; indexDidProgress moves a
 * waiting job on, and afterwards each drawStep queues the next. Host calls and the start callback
 * can re-enter the flow, so callbacks hold the job weakly and compare it with job_ before acting.
 */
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
  // The last known line's start stands for the bytes reached: 425 of 1000 gives 42. The cap at 99
  // keeps an unfinished index from showing 100%.
  const int64_t reached = index->lineStart(std::max<int64_t>(index->lineCount() - 1, 0)).value_or(0);
  return int(std::clamp<int64_t>(reached * 100 / total, 0, 99));
}

}  // namespace

PrintFlow::~PrintFlow() {
  // Only the pages are ended; the host, which may itself be going away, is not called.
  if (job_ && job_->pages) job_->pages->cancel();
}

std::string PrintFlow::progressMessage(const std::string& name, int percent) {
  std::string message = "Indexing \u201C" + name + "\u201D before printing\u2026";
  if (percent > 0) message += " " + std::to_string(percent) + "%";
  return message;
}

std::string PrintFlow::drawingMessage(const std::string& name, int percent) {
  std::string message = "Printing \u201C" + name + "\u201D\u2026";
  if (percent > 0) message += " " + std::to_string(percent) + "%";
  return message;
}

void PrintFlow::printWhenIndexed(PrintScope scope, Start start) {
  cancel();
  std::shared_ptr<PieceTableBuffer> document = host_.shownDocument();
  if (!document) return;
  job_ = std::make_shared<Job>();
  job_->document = document;
  job_->start = std::move(start);
  // Drawing starts within this call here; otherwise the job stays without pages until
  // indexDidProgress finds the index complete.
  if (scope != PrintScope::wholeDocument || document->isFullyIndexed()) return startDrawing(job_);
  showProgress(*document);
}

void PrintFlow::indexDidProgress() {
  if (!isWaiting()) return;
  std::shared_ptr<PieceTableBuffer> document = job_->document.lock();
  // The job belongs to the document shown when it was requested, so a closed or replaced document
  // ends the wait.
  if (!document || document != host_.shownDocument()) return cancel();
  if (document->index() && document->index()->isFailed()) return cancel();
  if (!document->isFullyIndexed()) return showProgress(*document);
  host_.hidePrintProgress();
  startDrawing(job_);
}

void PrintFlow::cancel() {
  // job_ is emptied before anything is called, so a call back into the flow from the pages or the
  // host finds no job to end twice.
  std::shared_ptr<Job> job = std::exchange(job_, nullptr);
  if (!job) return;
  if (job->pages) job->pages->cancel();
  host_.hidePrintProgress();
}

std::function<void()> PrintFlow::cancelOf(const std::shared_ptr<Job>& job) {
  std::weak_ptr<const int> alive = lifetime_;
  std::weak_ptr<Job> shown = job;
  return [this, alive, shown] {
    // The Cancel of a job that has ended since does nothing.
    if (!alive.expired() && !shown.expired() && shown.lock() == job_) cancel();
  };
}

void PrintFlow::showProgress(const PieceTableBuffer& document) {
  host_.showPrintProgress(progressMessage(host_.printedName(), indexedPercent(document)), cancelOf(job_));
}

void PrintFlow::startDrawing(std::shared_ptr<Job> job) {
  // The start may ask a question, whose nested loop may start another job or end this one.
  std::shared_ptr<PagedPrintJob> pages = job->start();
  // The job was ended or replaced while start() ran, so the pages just returned have no owner in
  // the flow and are cancelled here.
  if (job_ != job) {
    if (pages) pages->cancel();
    return;
  }
  if (!pages) {
    job_.reset();
    return;
  }
  job->pages = std::move(pages);
  host_.showPrintProgress(drawingMessage(host_.printedName(), 0), cancelOf(job));
  scheduleStep(job);
}

void PrintFlow::scheduleStep(const std::weak_ptr<Job>& job) {
  std::weak_ptr<const int> alive = lifetime_;
  host_.schedulePrintStep([this, alive, job] {
    if (!alive.expired()) drawStep(job);
  });
}

void PrintFlow::drawStep(const std::weak_ptr<Job>& weak) {
  std::shared_ptr<Job> job = weak.lock();
  // A step queued before a cancel finds its job gone or replaced, and the chain of steps stops
  // here.
  if (!job || job != job_) return;
  if (!job->pages->drawNextPage()) {
    job_.reset();
    host_.hidePrintProgress();
    return;
  }
  ++job->drawn;
  const int64_t count = std::max<int64_t>(job->pages->pageCount(), 1);
  const int percent = int(std::clamp<int64_t>(job->drawn * 100 / count, 0, 99));
  // With 300 pages the figure is 0 after the first two and 1 after the third, so the banner is
  // updated only when the number moves, not on every page.
  if (percent != job->percent) {
    job->percent = percent;
    host_.showPrintProgress(drawingMessage(host_.printedName(), percent), cancelOf(job));
  }
  scheduleStep(weak);
}

}  // namespace quarn
