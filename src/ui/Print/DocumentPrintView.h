#pragma once
// Prints a job's pages onto a printer, one page after another: the document name in small dark
// grey type at the top, the line numbers right-aligned in a grey gutter, each line on one row in
// the editor font (long lines end at the page's edge), and "Page X of Y" centred at the foot.
// Positions are points from the top left of the printer's page rectangle. Main thread.
#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <memory>
#include <optional>

#include "Print/DocumentPrintContent.h"
#include "Print/PrintSettings.h"

class QPaintDevice;
class QPrinter;

namespace quarn {

// The font the lines are printed in, measured on the printer in points the way the editor
// measures it on screen (a line is the ceiling of ascent, descent and leading; a cell the advance
// of "0").
struct PrintMetrics {
  QFont font;
  double lineHeight = 0;
  double charWidth = 0;

  static PrintMetrics measured(const QFont& font, QPaintDevice& device);
};

namespace DocumentPrintView {

// The header's and footer's band; the name starts this far below the page's top, the footer this
// far below the footer band's top.
inline constexpr double kBandInset = 4;
inline constexpr double kHeaderPointSize = 9;

// The printer's page rectangle in points; a US Letter page when it has none.
QSizeF pageSize(const QPrinter& printer);

enum class Outcome { printed, refused, failed, cancelled };

// One job's pages (those the printer's page range names, when it names any), drawn one at a time
// so that the caller can return to its event loop between two pages.
class Job {
 public:
  // Takes the job's settings, asks whether the job may go on and starts the printer. Nothing, with
  // the reason in `ended`, when the question was refused (nothing is sent to the printer) or the
  // printer cannot start. The job keeps references to its arguments.
  static std::unique_ptr<Job> start(DocumentPrintContent& content, const PrintSettings& settings, QPrinter& printer,
                                    const PrintMetrics& metrics, Outcome& ended);
  // Cancels a job still running.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  int64_t pageCount() const { return last_ - first_ + 1; }
  int64_t pagesDrawn() const { return next_ - first_; }
  // Draws the next page; after the last one the job is sent. False once the job has ended:
  // outcome() then says how.
  bool drawNextPage();
  // Ends the job before its last page. The printer is asked to drop it; a job written to a file
  // that the printing system cannot drop is removed.
  void cancel();
  std::optional<Outcome> outcome() const { return outcome_; }

 private:
  Job(DocumentPrintContent& content, QPrinter& printer, const PrintMetrics& metrics, QSizeF page,
      PrintPaginator paginator, int64_t first, int64_t last);

  DocumentPrintContent& content_;
  QPrinter& printer_;
  const PrintMetrics& metrics_;
  QSizeF page_;
  PrintPaginator paginator_;
  int64_t first_;
  int64_t last_;
  int64_t next_;
  QPainter painter_;
  std::optional<Outcome> outcome_;
};

// The whole job at once: start, then every page.
Outcome print(DocumentPrintContent& content, const PrintSettings& settings, QPrinter& printer,
              const PrintMetrics& metrics);

}  // namespace DocumentPrintView

}  // namespace quarn
