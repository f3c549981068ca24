/*
 * Draws the pages of a DocumentPrintContent onto a QPrinter with one QPainter that stays open for
 * the whole job. Job::start settles the settings, the page count and the range before it opens the
 * painter; drawNextPage then draws one page per call and closes the painter after the last.
 * Lengths are kept in points and become dots only inside PagePainter. Once outcome_ is set the job
 * is over: drawNextPage and cancel return at once, so the destructor can call cancel
 * unconditionally.
 */
#include "ui/Print/DocumentPrintView.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Printer units (dots) per point.
double dotsPerPoint(const QPaintDevice& device) { return device.logicalDpiY() / 72.0; }

// Writes text whose top left is at the point (in points), as the editor's rows are laid out.
class PagePainter {
 public:
  // On a 600 dpi printer the scale is 600 / 72 = 8.33, so x = 72 points lands on dot 600.
  PagePainter(QPainter& painter, double scale) : painter_(painter), scale_(scale) {}

  double width(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, painter_.device()).horizontalAdvance(text) / scale_;
  }
  void text(const QString& text, double x, double y, const QFont& font, const QColor& color) {
    painter_.setFont(font);
    painter_.setPen(color);
    // drawText places the baseline, so the ascent is added to reach it from the row's top. It is
    // measured on the device and already in dots, which is why it is added after the scaling.
    const double ascent = QFontMetricsF(font, painter_.device()).ascent();
    painter_.drawText(QPointF(x * scale_, y * scale_ + ascent), text);
  }

 private:
  QPainter& painter_;
  double scale_;
};

QFont headerFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(DocumentPrintView::kHeaderPointSize);
  return font;
}

void drawPage(PagePainter& painter, QSizeF page, const DocumentPrintContent& content,
              const DocumentPrintContent::Page& printed, const PrintMetrics& metrics) {
  const QColor bandColor = QColor::fromRgbF(1 / 3.0, 1 / 3.0, 1 / 3.0);
  const QFont band = headerFont();
  painter.text(QString::fromStdString(content.documentName()), 0, DocumentPrintView::kBandInset, band, bandColor);
  const QString footer = QString::fromStdString(printed.footer);
  // Half of the space left over goes before the footer; a footer wider than the page starts at 0
  // instead of left of it.
  painter.text(footer, std::max(0.0, (page.width() - painter.width(footer, band)) * 0.5),
               page.height() - PrintPaginator::kFooterHeight + DocumentPrintView::kBandInset, band, bandColor);

  const double gutter = content.gutterWidth(metrics.charWidth);
  double y = PrintPaginator::kHeaderHeight;
  for (const DocumentPrintContent::Row& row : printed.rows) {
    if (!row.number.empty()) {
      const QString number = QString::fromStdString(row.number);
      // Numbers of any length share a right edge kNumberGap short of the text, unless one is too
      // wide and is held at 0.
      const double x = std::max(0.0, gutter - DocumentPrintContent::kNumberGap - painter.width(number, metrics.font));
      painter.text(number, x, y, metrics.font, QColor::fromRgbF(0.5, 0.5, 0.5));
    }
    painter.text(QString::fromStdString(row.text), gutter, y, metrics.font, Qt::black);
    y += metrics.lineHeight;
  }
}

}  // namespace

PrintMetrics PrintMetrics::measured(const QFont& font, QPaintDevice& device) {
  const QFontMetricsF measure(font, &device);
  const double scale = dotsPerPoint(device);
  PrintMetrics metrics;
  metrics.font = font;
  // Rounded up in points, not dots: 130 dots at 600 dpi are 15.6 points and give 16. The paginator
  // and drawPage both use this value, so rows are drawn at the height they were counted with.
  metrics.lineHeight = std::ceil((measure.ascent() + measure.descent() + measure.leading()) / scale);
  metrics.charWidth = measure.horizontalAdvance(QStringLiteral("0")) / scale;
  return metrics;
}

QSizeF DocumentPrintView::pageSize(const QPrinter& printer) {
  const QSizeF size = printer.pageRect(QPrinter::Point).size();
  return {size.width() > 0 ? size.width() : PrintPaginator::kLetterWidth,
          size.height() > 0 ? size.height() : PrintPaginator::kLetterHeight};
}

std::unique_ptr<DocumentPrintView::Job> DocumentPrintView::Job::start(DocumentPrintContent& content,
                                                                     const PrintSettings& settings, QPrinter& printer,
                                                                     const PrintMetrics& metrics, Outcome& ended) {
  content.syncFromPrintSettings(settings);
  const QSizeF page = pageSize(printer);
  // Asked before the printer starts, so a refusal sends nothing at all.
  const std::optional<int64_t> pages = content.pagesToPrint(page.height(), metrics.lineHeight);
  if (!pages) {
    ended = Outcome::refused;
    return nullptr;
  }
  int64_t first = 0;
  int64_t last = *pages - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    // The printer counts pages from 1, the job from 0. With 5 pages, a range of 3 to 9 gives first
    // = 2 and last = clamp(8, 2, 4) = 4; a range that starts at 9 prints page 5 alone.
    first = std::min<int64_t>(printer.fromPage() - 1, last);
    if (printer.toPage() > 0) last = std::clamp<int64_t>(printer.toPage() - 1, first, last);
  }
  std::unique_ptr<Job> job(
      new Job(content, printer, metrics, page, content.paginator(page.height(), metrics.lineHeight), first, last));
  if (!job->painter_.begin(&printer)) {
    ended = Outcome::failed;
    // Makes the destructor's cancel() do nothing here; otherwise it would abort the printer and
    // could delete the output file of a job that never began.
    job->outcome_ = Outcome::failed;
    return nullptr;
  }
  return job;
}

DocumentPrintView::Job::Job(DocumentPrintContent& content, QPrinter& printer, const PrintMetrics& metrics,
                            QSizeF page, PrintPaginator paginator, int64_t first, int64_t last)
    : content_(content),
      printer_(printer),
      metrics_(metrics),
      page_(page),
      paginator_(paginator),
      first_(first),
      last_(last),
      next_(first) {}

DocumentPrintView::Job::~Job() { cancel(); }

bool DocumentPrintView::Job::drawNextPage() {
  if (outcome_) return false;
  // begin() has already opened the first page, so a new one is asked for only from the second page
  // on.
  if (next_ > first_ && !printer_.newPage()) {
    printer_.abort();
    painter_.end();
    outcome_ = Outcome::failed;
    return false;
  }
  PagePainter pagePainter(painter_, dotsPerPoint(printer_));
  if (auto printed = content_.page(next_, paginator_)) drawPage(pagePainter, page_, content_, *printed, metrics_);
  if (++next_ <= last_) return true;
  // The job is completed by ending the painter, so the result of end() decides between printed and
  // failed.
  outcome_ = painter_.end() ? Outcome::printed : Outcome::failed;
  return false;
}

void DocumentPrintView::Job::cancel() {
  if (outcome_) return;
  outcome_ = Outcome::cancelled;
  // The PDF and CUPS engines cannot drop a job: a file is ended and removed; a queue gets what was
  // drawn so far.
  const bool dropped = printer_.abort();
  // Must follow abort(): ending the painter first would complete the job.
  painter_.end();
  if (!dropped && printer_.outputFormat() == QPrinter::PdfFormat && !printer_.outputFileName().isEmpty())
    QFile::remove(printer_.outputFileName());
}

DocumentPrintView::Outcome DocumentPrintView::print(DocumentPrintContent& content, const PrintSettings& settings,
                                                    QPrinter& printer, const PrintMetrics& metrics) {
  Outcome ended = Outcome::failed;
  std::unique_ptr<Job> job = Job::start(content, settings, printer, metrics, ended);
  if (!job) return ended;
  while (job->drawNextPage()) {
  }
  return job->outcome().value_or(Outcome::failed);
}

}  // namespace quarn
