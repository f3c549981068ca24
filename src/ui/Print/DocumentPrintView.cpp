#include "ui/Print/DocumentPrintView.h"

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
  PagePainter(QPainter& painter, double scale) : painter_(painter), scale_(scale) {}

  double width(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, painter_.device()).horizontalAdvance(text) / scale_;
  }
  void text(const QString& text, double x, double y, const QFont& font, const QColor& color) {
    painter_.setFont(font);
    painter_.setPen(color);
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
  painter.text(footer, std::max(0.0, (page.width() - painter.width(footer, band)) * 0.5),
               page.height() - PrintPaginator::kFooterHeight + DocumentPrintView::kBandInset, band, bandColor);

  const double gutter = content.gutterWidth(metrics.charWidth);
  double y = PrintPaginator::kHeaderHeight;
  for (const DocumentPrintContent::Row& row : printed.rows) {
    if (!row.number.empty()) {
      const QString number = QString::fromStdString(row.number);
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
  metrics.lineHeight = std::ceil((measure.ascent() + measure.descent() + measure.leading()) / scale);
  metrics.charWidth = measure.horizontalAdvance(QStringLiteral("0")) / scale;
  return metrics;
}

QSizeF DocumentPrintView::pageSize(const QPrinter& printer) {
  const QSizeF size = printer.pageRect(QPrinter::Point).size();
  return {size.width() > 0 ? size.width() : PrintPaginator::kLetterWidth,
          size.height() > 0 ? size.height() : PrintPaginator::kLetterHeight};
}

DocumentPrintView::Outcome DocumentPrintView::print(DocumentPrintContent& content, const PrintSettings& settings,
                                                    QPrinter& printer, const PrintMetrics& metrics) {
  content.syncFromPrintSettings(settings);
  const QSizeF page = pageSize(printer);
  // Asked before the printer starts, so a refusal sends nothing at all.
  const std::optional<int64_t> pages = content.pagesToPrint(page.height(), metrics.lineHeight);
  if (!pages) return Outcome::refused;
  const PrintPaginator paginator = content.paginator(page.height(), metrics.lineHeight);
  int64_t first = 0;
  int64_t last = *pages - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    first = std::min<int64_t>(printer.fromPage() - 1, last);
    if (printer.toPage() > 0) last = std::clamp<int64_t>(printer.toPage() - 1, first, last);
  }
  QPainter painter;
  if (!painter.begin(&printer)) return Outcome::failed;
  PagePainter pagePainter(painter, dotsPerPoint(printer));
  for (int64_t index = first; index <= last; ++index) {
    if (index > first && !printer.newPage()) {
      printer.abort();
      return Outcome::failed;
    }
    if (auto printed = content.page(index, paginator)) drawPage(pagePainter, page, content, *printed, metrics);
  }
  return painter.end() ? Outcome::printed : Outcome::failed;
}

}  // namespace quarn
