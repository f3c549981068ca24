#pragma once
// Printing the whole document waits for its line index: the pages are counted, and each footer's
// "Page n of m" written, only once every line is known. Meanwhile the window shows the wait with
// the share of the document indexed and a Cancel button. Cancel, another document in the window
// or an index that fails ends the wait with nothing printed. The selection and the current page
// start at once, their lines being on screen. Pages are then drawn one per turn of the window's
// event loop, so that a job of millions of pages never freezes the window: the banner shows the
// share drawn with the same Cancel, which ends the job between two pages. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Print/PrintSettings.h"

namespace quarn {

class PieceTableBuffer;

// A started job whose pages are drawn one at a time.
class PagedPrintJob {
 public:
  virtual ~PagedPrintJob() = default;
  virtual int64_t pageCount() const = 0;
  // Draws the next page, and sends the job after the last. False once the job has ended.
  virtual bool drawNextPage() = 0;
  // Ends the job before its last page.
  virtual void cancel() = 0;
};

// What the flow needs from its window.
class PrintFlowHost {
 public:
  virtual ~PrintFlowHost() = default;
  // The document the window shows; nothing without one.
  virtual std::shared_ptr<PieceTableBuffer> shownDocument() const = 0;
  // The name the job prints in its header.
  virtual std::string printedName() const = 0;
  // The wait: the message (updated as the index goes on) with a Cancel button, until hidden.
  virtual void showPrintProgress(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hidePrintProgress() = 0;
  // Runs the step on a later turn of the event loop, after the events already waiting (a click on
  // Cancel among them).
  virtual void schedulePrintStep(std::function<void()> step) = 0;
};

class PrintFlow {
 public:
  // Starts a job: nothing when it ended at once (refused, or failed and said so).
  using Start = std::function<std::shared_ptr<PagedPrintJob>()>;

  explicit PrintFlow(PrintFlowHost& host) : host_(host) {}
  // A job still drawing is cancelled.
  ~PrintFlow();
  PrintFlow(const PrintFlow&) = delete;
  PrintFlow& operator=(const PrintFlow&) = delete;

  // "Indexing “name” before printing…", then with the share indexed (" 42%").
  static std::string progressMessage(const std::string& name, int percent);
  // "Printing “name”…", then with the share of pages drawn (" 42%").
  static std::string drawingMessage(const std::string& name, int percent);

  // Starts the job now, or for the whole document of an index still being built once the index
  // is complete, then draws its pages. A job still waiting or drawing is given up for this one.
  void printWhenIndexed(PrintScope scope, Start start);
  // The index reported progress: the wait shows it, and the job starts once the index is complete.
  void indexDidProgress();
  // Ends a waiting job without printing it, or a drawing one before its next page.
  void cancel();
  bool isWaiting() const { return job_ && !job_->pages; }
  bool isDrawing() const { return job_ && job_->pages; }
  // Pages the job drawing has drawn.
  int64_t pagesDrawn() const { return job_ ? job_->drawn : 0; }

 private:
  struct Job {
    std::weak_ptr<PieceTableBuffer> document;
    Start start;
    std::shared_ptr<PagedPrintJob> pages;
    int64_t drawn = 0;
    int percent = 0;
  };
  void showProgress(const PieceTableBuffer& document);
  // Takes its own reference: starting may end the job or put another in its place.
  void startDrawing(std::shared_ptr<Job> job);
  void scheduleStep(const std::weak_ptr<Job>& job);
  void drawStep(const std::weak_ptr<Job>& job);
  std::function<void()> cancelOf(const std::shared_ptr<Job>& job);

  PrintFlowHost& host_;
  std::shared_ptr<Job> job_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
