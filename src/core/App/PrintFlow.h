#pragma once
// Printing the whole document waits for its line index: the pages are counted, and each footer's
// "Page n of m" written, only once every line is known. Meanwhile the window shows the wait with
// the share of the document indexed and a Cancel button. Cancel, another document in the window
// or an index that fails ends the wait with nothing printed. The selection and the current page
// print at once, their lines being on screen. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Print/PrintSettings.h"

namespace quarn {

class PieceTableBuffer;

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
};

class PrintFlow {
 public:
  explicit PrintFlow(PrintFlowHost& host) : host_(host) {}
  PrintFlow(const PrintFlow&) = delete;
  PrintFlow& operator=(const PrintFlow&) = delete;

  // "Indexing “name” before printing…", then with the share indexed (" 42%").
  static std::string progressMessage(const std::string& name, int percent);

  // Runs `print` now, or for the whole document of an index still being built once the index is
  // complete. A job still waiting is given up for this one.
  void printWhenIndexed(PrintScope scope, std::function<void()> print);
  // The index reported progress: the wait shows it, and the job prints once the index is complete.
  void indexDidProgress();
  // Ends a waiting job without printing it.
  void cancel();
  bool isWaiting() const { return job_ != nullptr; }

 private:
  struct Job {
    std::weak_ptr<PieceTableBuffer> document;
    std::function<void()> print;
  };
  void showProgress(const PieceTableBuffer& document);

  PrintFlowHost& host_;
  std::shared_ptr<Job> job_;
};

}  // namespace quarn
