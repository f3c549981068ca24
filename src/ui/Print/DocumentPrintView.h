#pragma once
// Prints a job's pages onto a printer, one page after another: the document name in small dark
// grey type at the top, the line numbers right-aligned in a grey gutter, each line on one row in
// the editor font (long lines end at the page's edge), and "Page X of Y" centred at the foot.
// Positions are points from the top left of the printer's page rectangle. Main thread.
#include <QFont>
#include <QSizeF>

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

enum class Outcome { printed, refused, failed };

// Takes the job's settings, asks whether the job may go on and prints its pages (those the
// printer's page range names, when it names any). Nothing is sent to the printer when the question
// was refused; a printer that cannot start or take a page fails the job.
Outcome print(DocumentPrintContent& content, const PrintSettings& settings, QPrinter& printer,
              const PrintMetrics& metrics);

}  // namespace DocumentPrintView

}  // namespace quarn
